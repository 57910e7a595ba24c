// Unicode mode (kSfxUnicode) on the host platform: names are UTF-8 and land
// as they are whatever the machine's code page, a character is a UTF-8
// sequence for every rule that steps through a path, and a name that is no
// UTF-8 is refused as unsafe. Also the own file's name, which is never taken
// for a search pattern.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/resource_ids.h"
#include "common/text.h"
#include "container/installer_config.h"
#include "container/startup.h"
#include "platform/platform.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"
#include "ui/default_folder.h"

namespace fs = std::filesystem;
using namespace extract_test;

namespace {

// "ā" (U+0101) is 0xC4 0x81: 0x81 is a lead byte of code page 932.
const std::string kMacronA = "\xC4\x81";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP

std::string UnsafeText(const std::string& name) {
    return "Zip contains an unsafe file name: " + name + ".  Marlup Self-Extractor cannot process this Zip file.";
}

TEST(UnicodeMode, TheStepTakesOneUtf8SequenceAndNeverASeparator) {
    struct Case {
        std::string text;
        size_t step;
    } cases[] = {
        {"a\\", 1},
        {kMacronA + "\\x", 2},              // 0x81 is a continuation byte here, never a lead
        {"\xE6\x97\xA5/", 3},               // 日
        {kEmoji + "\\", 4},
        {"\xC3(", 1},                       // a lead without its continuation
        {"\x81\\", 1},                      // a continuation byte on its own
        {"\xE6\x97", 2},                    // cut short by the terminator, which stays
        {"\xF0\x9F\\", 2},                  // cut short by a separator, which stays
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(size_t(Utf8Next(c.text.c_str()) - c.text.c_str()), c.step) << c.text;
    }
}

TEST(UnicodeMode, ValidUtf8IsWhatWideNamesCanHold) {
    struct Case {
        std::string text;
        int valid;
    } cases[] = {
        {"plain.txt", 1},
        {"\xCE\x95\xCE\xBB.txt", 1},           // Greek
        {kMacronA + "/" + kEmoji, 1},
        {"\xF4\x8F\xBF\xBF", 1},               // U+10FFFF, the last character
        {"e\xCC\x81", 1},                      // a combining accent
        {"\xC3(", 0},                          // missing continuation
        {"\x81", 0},                           // stray continuation
        {"\xC0\xAF", 0},                       // an overlong '/'
        {"\xE0\x80\xAF", 0},                   // another
        {"\xF0\x80\x80\xAF", 0},               // and another
        {"\xED\xA0\x80", 0},                   // a surrogate half
        {"\xF4\x90\x80\x80", 0},               // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xFF", 0},
        {"\xE6\x97", 0},                       // cut short by the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text.data(), uint32_t(c.text.size())), c.valid) << c.text;
    }
}

// The same archive on a Western and on a Japanese machine: every name is
// written with its own bytes, and the folder with "ā" before a separator is
// one folder, not swallowed into its neighbour.
TEST(UnicodeMode, NamesInEveryScriptLandAsTheyAreOnEveryCodePage) {
    const std::string folder = "\xCE\xA6\xCE\xAC\xCE\xBA-" + kMacronA + "/";  // "Φάκ-ā/"
    const std::vector<std::string> names = {
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",  // Ελληνικά
        "\xD0\xA0\xD1\x83\xD1\x81.txt",                                          // Рус
        "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x82\xBD\xE8\xA1\xA8.txt",                  // 日本ソ表
        "\xD7\xA2\xD7\x91.txt",                                                  // עב
        "e\xCC\x81te.txt",
        "smile " + kEmoji + ".txt",
        folder + kMacronA + "/inner.txt",
    };
    std::vector<Member> members;
    std::map<std::string, std::string> expected;
    for (const std::string& name : names) {
        members.push_back({.name = name, .data = "is " + name});
        expected[name] = "is " + name;
    }
    expected[folder.substr(0, folder.size() - 1)] = "d";
    expected[folder + kMacronA] = "d";
    for (uint32_t codePage : {1252u, 932u}) {
        Extraction e = Extract(MakeZip(members), {.unicode = true, .codePage = codePage});
        EXPECT_EQ(e.code, 0) << codePage;
        EXPECT_TRUE(e.boxes.empty()) << codePage << ": " << (e.boxes.empty() ? "" : e.boxes[0].text);
        EXPECT_EQ(Tree(e.host("out")), expected) << codePage;
    }
}

TEST(UnicodeMode, ANameThatIsNoUtf8IsRefusedAsUnsafe) {
    for (const std::string name : {"b\xC3(.txt", "d/\x81.txt", "\xC0\xAF" "x", "\xED\xA0\x80.txt"}) {
        Extraction e = Extract(MakeZip({{.name = "first.txt", .data = "first"}, {.name = name, .data = "evil"}}),
                               {.unicode = true});
        ASSERT_EQ(e.boxes.size(), 1u) << name;
        EXPECT_EQ(e.boxes[0].text, UnsafeText(name));
        EXPECT_FALSE(Exists(e.host("out/" + name))) << name;
    }
    // The rule is the mode's: on a code page the same bytes are characters.
    Extraction e = Extract(MakeZip({{.name = "b\xC3(.txt", .data = "cp"}}));
    EXPECT_TRUE(e.boxes.empty());
}

// The folder check and a Japanese machine: a code-page step takes 0x81 and
// the backslash after it for one character and refuses the folder; a UTF-8
// step does not.
TEST(UnicodeMode, TheFolderCheckStepsOverUtf8OnADoubleByteCodePage) {
    const std::string folder = "C:\\ja-" + kMacronA + "\\" + kMacronA + "\\x";
    for (bool unicode : {false, true}) {
        PrepareCore();
        Host().process.codePage = 932;
        Host().process.unicode = unicode;
        EXPECT_EQ(HasUnsupportedCharacters(folder.c_str()), unicode ? 0 : 1) << unicode;
    }
}

// The whole program on the host, its mode taken from the block as the
// stub's entry point takes it, on a Japanese machine: the default folder
// with "ā" before a separator is refused by the code-page step and taken in
// Unicode mode, where the names land as they are.
TEST(UnicodeMode, TheRunTakesItsModeFromTheBlock) {
    const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB";  // Ελλ
    const std::string drive = FreshFolder();
    for (bool unicode : {false, true}) {
        SfxImageRecipe recipe;
        recipe.flags = unicode ? uint32_t(kSfxUnicode) : 0u;
        recipe.strings = {"C:\\" + kMacronA + "\\" + kMacronA, "", "", "", ""};
        recipe.archive = MakeZip({{.name = greek + "/" + kEmoji + ".txt", .data = "x"}});
        RunOutcome outcome = RunImage(MakeSfxImage(recipe).bytes, "", nullptr, [&](HostMachine& m) {
            m.files.driveRoots['C'] = drive;
            m.process.codePage = 932;
            auto pressed = std::make_shared<bool>(false);
            m.windows.idleHook = [pressed](HostWindow* d) {
                HostClick(d, *pressed ? int(Id::Cancel) : int(kIdUnzip));
                *pressed = true;
            };
        });
        ASSERT_EQ(outcome.boxes.size(), 1u) << unicode;
        EXPECT_EQ(outcome.boxes[0].text, unicode ? "1 file(s) unzipped successfully"
                                                 : "The selected folder contains unsupported\ncharacters, please "
                                                   "choose a different folder.");
        EXPECT_EQ(Exists(drive + "/" + kMacronA + "/" + kMacronA + "/" + greek + "/" + kEmoji + ".txt"), unicode);
    }
}

// The own file's long name is looked up by its name; a name with '?' in it
// (what the narrow call gives for a character the code page lacks) is never
// taken for a pattern that finds a neighbour.
TEST(OwnFile, AModuleNameWithAWildcardIsNeverSearched) {
    PrepareCore();
    const std::string folder = FreshFolder();
    WriteFile(folder + "/abc.exe", "neighbour");
    Host().files.driveRoots['C'] = folder;
    char name[64] = "unchanged";
    EXPECT_EQ(PlatLongFileName("C:\\???.exe", name, sizeof name), 0);
    EXPECT_EQ(PlatLongFileName("C:\\a*.exe", name, sizeof name), 0);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(PlatLongFileName("C:\\ABC.EXE", name, sizeof name), 1);
    EXPECT_STREQ(name, "abc.exe");
    char path[kModulePathSize] = "C:\\???.exe";
    UseLongFileName(path, sizeof path);
    EXPECT_STREQ(path, "C:\\???.exe");
}

}  // namespace

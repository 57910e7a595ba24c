// info, list, verify and run read a self-extractor as Windows will: the
// configuration block where the loader maps it (a decoy is refused), only
// regular files, member names under Windows' rules, and every text from the
// file escaped before a terminal sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/config_block.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kReaders[] = {{"info"}, {"list"}, {"verify"}, {"run"}};

// A self-extractor from a zip of the named files.
fs::path Built(const fs::path& dir, const std::vector<std::string>& names, std::vector<std::string> options = {}) {
    fs::create_directories(dir / "in");
    std::string list;
    for (const std::string& name : names) {
        fs::create_directories((dir / "in" / name).parent_path());
        WriteText(dir / "in" / name, "content\n");
        list += " '" + name + "'";
    }
    EXPECT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q ../in.zip" + list}).status, 0);
    std::vector<std::string> args = {"build", "--zip", dir / "in.zip", "-o", dir / "sfx.exe"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "sfx.exe";
}

uint32_t ArchiveOffset(const std::string& bytes) {
    return ReadLe32(&bytes[bytes.find("VQD\x01sfx\x02") + kCfgArchiveOffset]);
}

// Every copy of `from` in the archive becomes `to` (of the same length): the
// local header and the central directory name a member alike.
void Rename(const fs::path& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadText(file);
    int count = 0;
    for (size_t at = ArchiveOffset(bytes); (at = bytes.find(from, at)) != std::string::npos; at += to.size(), ++count)
        bytes.replace(at, from.size(), to);
    ASSERT_GE(count, 2);
    WriteText(file, bytes);
}

TEST(TerminalText, EscapesEveryControlAndNothingElse) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80", "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
        {"a\nforged line\r", "a\\nforged line\\r"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\t"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x9B" "31m \xC2\x85", "c1 \\xC2\\x9B31m \\xC2\\x85"},  // CSI and NEL as UTF-8
        {"lone \x9B" "31m", "lone \\x9B31m"},                       // 8-bit CSI
        {"cp1252 caf\xE9", "cp1252 caf\\xE9"},                       // not UTF-8
        {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_text::Escape(c.in), c.out) << c.in;
    EXPECT_EQ(terminal_text::Escape("two\nlines", {.keepLineFeeds = true}), "two\nlines");
    EXPECT_EQ(terminal_text::Escape("say \"\\\"", {.quoteMarks = true}), "say \\\"\\\\\\\"");
}

TEST(ToolReading, ShowsWhereItUnpacksAndRefusesADecoyBlock) {
    const fs::path dir = FreshFolder("decoy");
    const fs::path sfx =
        Built(dir, {"a.txt"}, {"--folder", ".", "--unattended", "--no-crc", "--info", std::string(kConfigBlockSize, 'i')});
    const ToolRun info = RunTool({"info", sfx});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("in section .data"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("unpacks into    the folder the self-extractor itself is in\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("unattended      YES: opening it unpacks every file at once, without asking"),
              std::string::npos)
        << info.out;

    // A harmless block in the ConfigStrings, which the header region takes
    // in but the loader does not map (the stub's own headers leave no unused
    // stretch long enough): readers that take another marker than the
    // loader's would show it, while Windows uses the unattended block in the
    // stub's data.
    std::string bytes = ReadText(sfx);
    const size_t real = bytes.find("VQD\x01sfx\x02");
    ASSERT_NE(real, std::string::npos);
    const size_t at = bytes.find(std::string(kConfigBlockSize, 'i'));
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, ArchiveOffset(bytes));
    std::string decoy = bytes.substr(real, kConfigBlockSize);
    WriteLe32(&decoy[kCfgFlags], 0);
    bytes.replace(at, kConfigBlockSize, decoy);
    WriteText(sfx, bytes);
    auto Place = [](size_t offset) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%zX", offset);
        return std::to_string(offset) + " (0x" + hex + ")";
    };
    for (const std::vector<std::string>& reader : kReaders) {
        std::vector<std::string> args = reader;
        args.push_back(sfx);
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 1) << reader[0];
        EXPECT_EQ(r.out, "") << reader[0];
        EXPECT_EQ(r.err, "marlup-sfx: " + sfx.string() + ": refused: a second configuration block stands at " + Place(at) +
                             ", besides the one Windows uses at " + Place(real) +
                             " in section '.data'; readers that take the first one would show another archive "
                             "than the one it unpacks\n")
            << reader[0];
    }
}

TEST(ToolReading, RefusesWhatIsNoRegularFile) {
    const fs::path dir = FreshFolder("special");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {fs::path("/dev/zero"), dir, dir / "fifo"}) {
        for (const std::vector<std::string>& reader : kReaders) {
            std::vector<std::string> args = reader;
            args.push_back(path);
            const ToolRun r = RunTool(args);
            EXPECT_EQ(r.status, 1) << reader[0] << " " << path;
            EXPECT_EQ(r.err, "marlup-sfx: " + path.string() + ": not a regular file\n") << reader[0];
        }
    }
}

// verify's "sound" means Windows unpacks it without a question or an error.
// A name the self-extractor refuses itself gets its own message; what only
// Windows would stop at gets the reason.
TEST(ToolReading, VerifyKeepsWindowsRules) {
    struct Case {
        const char* name;
        std::string to;  // the second member's new name
        const char* says;  // "": any message that names the member
    } cases[] = {
        {"a name Windows forbids", "wh?.txt", ""},
        {"a device name", "CON.txt", ""},
        {"a name differing only in case", "AAA.txt", ": not sound on Windows: AAA.txt: it differs only in case from 'aaa.txt'"},
        {"a duplicate, which asks to overwrite", "aaa.txt", ": not sound on Windows: aaa.txt: it comes twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("rules");
        const fs::path sfx = Built(dir, {"aaa.txt", "zzz.txt"});
        Rename(sfx, "zzz.txt", c.to);
        const ToolRun r = RunTool({"verify", sfx});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(*c.says ? c.says : c.to), std::string::npos) << r.err;
    }
}

// A folder entry that carries data has that data walked as records: a member
// hidden there is unpacked, while ZIP tools list only the folder.
TEST(ToolReading, ListSaysWhereZipToolsShowOtherMembers) {
    const fs::path dir = FreshFolder("hidden");
    fs::create_directories(dir / "in");
    std::string hidden;
    const std::string data = "pwned\n";
    auto put16 = [&](uint16_t v) { hidden += char(v & 0xFF), hidden += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    put32(0x04034B50), put16(10), put16(0), put16(0), put16(0), put16(0);
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    put32(6), put32(6), put16(10), put16(0);
    hidden += "hidden.txt" + data;
    WriteText(dir / "in" / "hiddenfolder", hidden);
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q0 ../in.zip hiddenfolder"}).status, 0);
    ASSERT_EQ(RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "sfx.exe"}).status, 0);
    // The file becomes the folder entry "hiddenfolde/" with a size, whose
    // data the walk does not pass over.
    const fs::path sfx = dir / "sfx.exe";
    Rename(sfx, "hiddenfolder", "hiddenfolde/");
    std::string bytes = ReadText(sfx);
    WriteLe32(&bytes[ArchiveOffset(bytes) + 22], 1);
    WriteText(sfx, bytes);

    EXPECT_EQ(RunProgram({"zipinfo", "-1", sfx}).out, "hiddenfolde/\n");
    const ToolRun list = RunTool({"list", sfx});
    EXPECT_NE(list.out.find(" hidden.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("differs from ZIP tools: 'hidden.txt' (local header at "), std::string::npos) << list.out;
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 1) << verify.out;
}

TEST(ToolReading, TextsFromTheFileReachTheTerminalEscaped) {
    const fs::path dir = FreshFolder("escape");
    const fs::path sfx = Built(dir, {"xxxxxxxxxxxx.txt"}, {"--info", "I"});
    const std::string evil = "\x1B]0;pwned\x07\n\x9B.txt";
    Rename(sfx, "xxxxxxxxxxxx.txt", evil + std::string(16 - evil.size(), 'y'));
    // 0x9B is a character of code page 1252, shown in UTF-8 by list and verify.
    const std::string shown = "\\x1B]0;pwned\\x07\\n\xE2\x80\xBA.txt";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"list", sfx}, {"verify", sfx}, {"run", sfx, "/AUTO", dir / "out"}}) {
        const ToolRun r = RunTool(command);
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find('\x1B'), std::string::npos) << command[0] << ": " << all;
        EXPECT_EQ(all.find('\x9B'), std::string::npos) << command[0];
        EXPECT_EQ(all.find('\x07'), std::string::npos) << command[0];
        if (command[0] != "run") {
            EXPECT_NE(all.find(shown), std::string::npos) << command[0] << ": " << all;
        }
    }
}

}  // namespace

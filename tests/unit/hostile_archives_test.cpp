// Self-extractors made to hurt: names that climb out of the target folder,
// drive letters and streams, the longest names, sizes that lie, folders
// over files, Deflate streams that reach back before their own start, an
// end record whose comment runs off the file, configuration strings longer
// than the stub reads, and a changed entry point. Each runs as a whole
// program: it shows exactly its message, ends with exit code 0, writes
// nothing outside the target folder and keeps every member written before
// the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "container/config_block.h"
#include "unit/extract_fixture.h"
#include "unit/sfx_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

const char kCaption[] = "Marlup Self-Extractor";
const char kNameTooLong[] =
    "Zip contains filenames longer than are allowed by\nWindows. Marlup Self-Extractor cannot "
    "process this\nZip file.";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";

std::string Unsafe(const std::string& name) {
    return "Zip contains an unsafe file name: " + name +
           ".  Marlup Self-Extractor cannot process this Zip file.";
}

std::string BadCrc(const std::string& path, uint32_t got, uint32_t expected) {
    char text[64];
    std::snprintf(text, sizeof text, ": Bad CRC %08x (should be %08x).", got, expected);
    return "ZIP damaged: file " + path + text + "  Possible cause: file transfer error.";
}

uint32_t Crc(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

using Files = std::map<std::string, std::string>;

struct Hostile {
    RunOutcome outcome;
    std::string drive;    // the host folder of C:
    std::string home;     // the host folder the self-extractor runs from
    std::string modulePath;
    Files target() const { return Tree(drive + "/target"); }
};

// The self-extractor in a folder of its own, run with the tail; C: is a
// fresh folder that should end up holding the target folder alone.
Hostile RunHostile(const SfxImageRecipe& recipe, const std::string& tail) {
    static int counter = 0;
    Hostile h;
    h.drive = FreshFolder();
    std::string folder = "hostile" + std::to_string(++counter);
    h.home = TempDir() + "/" + folder;
    fs::remove_all(h.home);
    fs::create_directories(h.home);
    std::string drive = h.drive;
    h.outcome = RunImage(MakeSfxImage(recipe).bytes, tail, nullptr,
                         [&](HostMachine& m) { m.driveRoots['C'] = drive; }, folder + "/setup.exe");
    h.modulePath = WindowsPathFromHost(h.home + "/setup.exe");
    // Nothing beside the target folder, nothing beside the self-extractor.
    for (const auto& entry : fs::directory_iterator(h.drive))
        EXPECT_EQ(entry.path().filename(), "target");
    for (const auto& entry : fs::directory_iterator(h.home))
        EXPECT_EQ(entry.path().filename(), "setup.exe");
    EXPECT_EQ(h.outcome.exitCode, 0);
    return h;
}

Hostile RunArchive(const std::vector<uint8_t>& archive, const std::string& folder = "C:\\target") {
    SfxImageRecipe recipe;
    recipe.archive = archive;
    return RunHostile(recipe, " /AUTO " + folder);
}

// The one box of a run that ended in a fatal error, or none at all.
void ExpectMessage(const Hostile& h, const std::string& message) {
    if (message.empty()) {
        EXPECT_TRUE(h.outcome.boxes.empty()) << h.outcome.boxes[0].text;
        ASSERT_FALSE(h.outcome.statusTexts.empty());
        EXPECT_NE(h.outcome.statusTexts.back(), "Unzip Aborted");
        return;
    }
    ASSERT_EQ(h.outcome.boxes.size(), 1u);
    EXPECT_EQ(h.outcome.boxes[0].text, message);
    EXPECT_EQ(h.outcome.boxes[0].caption, kCaption);
    EXPECT_EQ(h.outcome.boxes[0].flags, uint32_t(MB_OK | MB_ICONERROR));
}

// A Deflate stream of one fixed-code block holding a single match, written
// bit by bit: lengths 3..10 have codes 257..264 and no extra bits.
std::string FixedMatch(uint32_t length, uint32_t distance) {
    std::vector<bool> bits;
    auto lsb = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bits.push_back((value >> i) & 1);
    };
    auto msb = [&](uint32_t code, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back((code >> i) & 1);
    };
    lsb(1, 1);                  // last block
    lsb(1, 2);                  // fixed codes
    msb(length - 3 + 1, 7);     // codes 257..279 are 7 bits, 0000001 upwards
    // Distance codes are 5 bits; 0..3 are distances 1..4, 29 covers
    // 24577..32768 with 13 extra bits.
    if (distance <= 4) {
        msb(distance - 1, 5);
    } else {
        msb(29, 5);
        lsb(distance - 24577, 13);
    }
    msb(0, 7);  // end of block
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] = char(out[i / 8] | (1 << (i % 8)));
    return out;
}

const Member kFirst{.name = "first.txt", .data = "written before the fault"};
const Files kOnlyFirst{{"first.txt", "written before the fault"}};

}  // namespace

TEST(HostileArchives, NamesThatLeaveTheTargetFolderAreRefusedBeforeAnythingOfThem) {
    const char* names[] = {
        "../evil.txt",         "a/../../evil.txt",  "..\\evil.txt", "a\\..\\..\\..\\evil.txt",
        "../",                 "sub/../../",        "/etc/evil",   "\\evil.txt",
        "C:evil.txt",          "C:\\Windows\\evil", "C:/evil/",    "\\\\server\\share\\evil",
        "a.txt:hidden",        "a.txt::$DATA",      "dir:stream/x",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Hostile h = RunArchive(MakeZip({kFirst, {.name = name, .data = "evil"}, {.name = "after.txt", .data = "x"}}));
        ExpectMessage(h, Unsafe(name));
        EXPECT_EQ(h.target(), kOnlyFirst);
    }
}

// A zero byte ends a name as a text: the member is whatever that text names,
// and its kind is decided by the text too. (Taken by the last byte of the
// stored name instead, "dir/x" would be a folder entry whose folders are
// made as the name stands, beside the self-extractor.)
TEST(HostileArchives, NamesWithAZeroByteAreTakenUpToIt) {
    struct Case {
        const char* what;
        std::string name;
        std::string data;
        Files left;
    } cases[] = {
        {"a file whose stored name ends in a separator", std::string("dir/x\0/", 7), "data",
         {{"first.txt", kFirst.data}, {"dir", "d"}, {"dir/x", "data"}}},
        {"a folder whose stored name goes on", std::string("dir/\0x.txt", 10), "",
         {{"first.txt", kFirst.data}, {"dir", "d"}}},
        {"nothing before the zero byte", std::string("\0x.txt", 6), "lost", {{"first.txt", kFirst.data}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hostile h = RunArchive(MakeZip({kFirst, {.name = c.name, .data = c.data, .method = 0}}));
        ExpectMessage(h, "");
        EXPECT_EQ(h.target(), c.left);
    }
}

TEST(HostileArchives, NamesOfTwoHundredBytesAreTheLimitEvenUnderTheLongestFolder) {
    // 260 characters in steps the host's file system can hold.
    const std::string folder = "C:\\target\\" + std::string(80, 'a') + "\\" + std::string(80, 'b') + "\\" +
                               std::string(88, 'c');
    ASSERT_EQ(folder.size(), 260u);
    const std::string relative = std::string(80, 'a') + "/" + std::string(80, 'b') + "/" + std::string(88, 'c');
    const std::string name200 = std::string(99, 'n') + "/" + std::string(100, 'm');
    const std::string name201 = name200 + "x";
    const std::string path461 = folder + "\\" + std::string(99, 'n') + "\\" + std::string(100, 'm');
    ASSERT_EQ(path461.size(), 461u);
    struct Case {
        const char* what;
        std::vector<Member> members;
        std::string message;
        Files left;  // under the folder
    } cases[] = {
        {"200 bytes", {kFirst, {.name = name200, .data = "long"}}, "",
         {{"first.txt", kFirst.data}, {name200.substr(0, 99), "d"}, {name200, "long"}}},
        {"201 bytes", {kFirst, {.name = name201, .data = "long"}}, kNameTooLong, {{"first.txt", kFirst.data}}},
        // The message quotes the whole 461-character path.
        {"200 bytes, damaged", {kFirst, {.name = name200, .data = "long", .crc = 0x12345678u}},
         BadCrc(path461, Crc("long"), 0x12345678u),
         {{"first.txt", kFirst.data}, {name200.substr(0, 99), "d"}, {name200, "long"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hostile h = RunArchive(MakeZip(c.members), folder);
        ExpectMessage(h, c.message);
        EXPECT_EQ(Tree(h.drive + "/target/" + relative), c.left);
    }
}

TEST(HostileArchives, SizesThatLieEndInTheReadErrorWithWhatCameBefore) {
    const std::string data(5000, 'd');
    struct Case {
        const char* what;
        Member liar;
        std::string partial;  // what the liar's file holds afterwards
    } cases[] = {
        // The first piece already comes short: nothing of it is written.
        {"deflated, claiming 4 GiB", {.name = "liar.bin", .data = data, .compressedSize = 0xFFFFFFF0u}, ""},
        // Two whole pieces are written before the file runs out.
        {"stored, claiming more than the file holds",
         {.name = "liar.bin", .data = data, .method = 0, .compressedSize = 200000}, std::string(4096, 'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hostile h = RunArchive(MakeZip({kFirst, c.liar, {.name = "after.txt", .data = "x"}}));
        ExpectMessage(h, ReadErrorText(h.modulePath, 2));
        EXPECT_EQ(h.target(), (Files{{"first.txt", kFirst.data}, {"liar.bin", c.partial}}));
    }
}

TEST(HostileArchives, FolderEntriesOverAnExistingFileStopTheRun) {
    struct Case {
        const char* what;
        Member nested;
        std::string message;
    } cases[] = {
        {"a folder entry", {.name = "a/b/", .method = 0},
         "Could not create \"C:\\target\\a\\b\" - unzip operation cancelled."},
        {"a deeper folder entry", {.name = "a/b/c/", .method = 0},
         "Could not create \"C:\\target\\a\\b\" - unzip operation cancelled."},
        {"a file in it", {.name = "a/c.txt", .data = "c"}, "Can't create output file: C:\\target\\a\\c.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hostile h = RunArchive(MakeZip({{.name = "a", .data = "a file"}, c.nested}));
        ExpectMessage(h, c.message);
        EXPECT_EQ(h.target(), (Files{{"a", "a file"}}));
    }
}

// History before a stream's start is the window as it stands: never memory
// outside it. The first deflated member fills the window from its start.
TEST(HostileArchives, DeflateStreamsReferringBackBeforeTheirStartReadTheWindow) {
    const std::string digits = "0123456789";
    const Member before{.name = "before.txt", .data = digits};
    struct Case {
        const char* what;
        std::string stream;
        std::string output;  // what the window gives
    } cases[] = {
        // The last window byte, never written: zero, repeated.
        {"one byte back", FixedMatch(10, 1), std::string(10, '\0')},
        // The whole window back: where the earlier member's stream began.
        {"32768 bytes back", FixedMatch(10, 32768), digits},
        {"32763 bytes back", FixedMatch(5, 32763), "56789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool claimed : {true, false}) {
            // The header's CRC either matches what the window gives or not.
            uint32_t crc = claimed ? Crc(c.output) : Crc("intended");
            Member echo{.name = "echo.bin", .data = c.output, .crc = crc, .body = c.stream};
            Hostile h = RunArchive(MakeZip({before, echo}));
            ExpectMessage(h, claimed ? "" : BadCrc("C:\\target\\echo.bin", Crc(c.output), crc));
            EXPECT_EQ(h.target(), (Files{{"before.txt", digits}, {"echo.bin", c.output}}));
        }
    }
}

TEST(HostileArchives, AnEndRecordWhoseCommentRunsOffTheFileEndsTheWalk) {
    auto archive = MakeZip({kFirst, {.name = "second.txt", .data = "second"}});
    archive[archive.size() - 2] = 0xFF;  // comment length 65535, no comment
    archive[archive.size() - 1] = 0xFF;
    Hostile h = RunArchive(archive);
    ExpectMessage(h, "");
    EXPECT_EQ(h.outcome.statusTexts.back(), "2 file(s) unzipped successfully");
    EXPECT_EQ(h.target(), (Files{{"first.txt", kFirst.data}, {"second.txt", "second"}}));
}

TEST(HostileArchives, ConfigurationStringsBeyondTheReadBufferAreCut) {
    // Each string longer than its destination; the stretch is read up to
    // 1256 bytes and whatever lies beyond is never seen.
    struct Case {
        const char* what;
        std::string raw;
        std::string folder, notice, caption, info;
    } cases[] = {
        {"exactly 1256 bytes",
         std::string(300, 'f') + '\0' + '\0' + std::string(600, 'n') + '\0' + std::string(100, 'c') + '\0' +
             std::string(251, 'i') + '\0',
         std::string(260, 'f'), std::string(513, 'n'), std::string(64, 'c'), std::string(251, 'i')},
        // The info text starts at byte 1039 and runs past byte 1256: only
        // what lies before that is read.
        {"1330 bytes",
         std::string(10, 'f') + '\0' + std::string(1000, 'u') + '\0' + std::string(20, 'n') + '\0' +
             std::string(5, 'c') + '\0' + std::string(300, 'i') + '\0',
         std::string(10, 'f'), std::string(20, 'n'), std::string(5, 'c'), std::string(1256 - 1039, 'i')},
        // No terminator at all: the first string takes the whole stretch.
        {"4000 bytes without a terminator", std::string(4000, 'x'), std::string(260, 'x'), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfxImageRecipe recipe;
        recipe.flags = kSfxCustomCaption;
        recipe.rawStrings = c.raw;
        Hostile shown = RunHostile(recipe, "");
        EXPECT_EQ(shown.outcome.targetFolder, c.folder);
        if (c.notice.empty()) {
            EXPECT_TRUE(shown.outcome.boxes.empty());
        } else {
            ASSERT_EQ(shown.outcome.boxes.size(), 1u);
            EXPECT_EQ(shown.outcome.boxes[0].text, c.notice);
            EXPECT_EQ(shown.outcome.boxes[0].caption, c.caption);
            EXPECT_EQ(shown.outcome.boxes[0].flags, uint32_t(MB_OK | MB_TASKMODAL));
        }
        Hostile info = RunHostile(recipe, " -info");
        ASSERT_EQ(info.outcome.boxes.size(), 1u);
        EXPECT_EQ(info.outcome.boxes[0].text, c.info);
        EXPECT_EQ(info.outcome.dialogsRun, 0);
    }
}

TEST(HostileArchives, AChangedEntryPointRefusesTheFileBeforeAnythingIsWritten) {
    SfxImageRecipe recipe;
    recipe.archive = MakeZip({kFirst});
    recipe.entryPointDelta = 0x10;
    Hostile h = RunHostile(recipe, " /AUTO C:\\target");
    ASSERT_EQ(h.outcome.boxes.size(), 1u);
    EXPECT_EQ(h.outcome.boxes[0].text, kDamaged);
    EXPECT_EQ(h.outcome.boxes[0].caption, kCaption);
    EXPECT_EQ(h.outcome.boxes[0].owner, nullptr);
    EXPECT_EQ(h.outcome.boxes[0].flags, uint32_t(MB_OK | MB_ICONERROR));
    EXPECT_EQ(h.outcome.dialogsRun, 0);
    EXPECT_FALSE(fs::exists(h.drive + "/target"));
}

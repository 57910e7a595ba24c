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
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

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
                         [&](HostMachine& m) { m.files.driveRoots['C'] = drive; }, folder + "/setup.exe");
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
    EXPECT_EQ(h.outcome.boxes[0].flags, uint32_t(Mb::Ok | Mb::IconError));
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
        "../",                 "sub/../../",        "/../evil",    "\\..\\evil.txt",
        "C:evil.txt",          "C:\\Windows\\evil", "C:/evil/",    "\\\\..\\share\\evil",
        "a.txt:hidden",        "a.txt::$DATA",      "dir:stream/x", "//../x",
        // Devices: Windows opens them whatever folder stands before them.
        "CON",                 "nul.txt",           "a/COM1",      "LPT\xb9.log",
        "CONIN$",              "conout$.txt",       "aux/x.txt",   "PRN ",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Hostile h = RunArchive(MakeZip({kFirst, {.name = name, .data = "evil"}, {.name = "after.txt", .data = "x"}}));
        ExpectMessage(h, Unsafe(name));
        EXPECT_EQ(h.target(), kOnlyFirst);
    }
}

// Under the join, leading separators stay inside the target folder: one is
// dropped from a file's name, a folder entry keeps its name whole (a doubled
// separator is an empty step). Every name accepted lands under the target;
// every '..' step is still refused, wherever the separators stand.
// A target folder of separators alone would join //host/share/f into
// \\host\share\f, a network path (and the machine's credentials offered
// to the host): the folder is refused before anything is written.
TEST(HostileArchives, ATargetOfSeparatorsAloneIsRefused) {
    const std::string share = FreshFolder();
    for (const char* target : {"\\", "/", "\\\\", "/\\"}) {
        SCOPED_TRACE(target);
        SfxImageRecipe recipe;
        recipe.archive = MakeZip({{.name = "//host/share/f", .data = "to the network"}});
        std::string drive = FreshFolder();
        const RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, std::string(" /AUTO ") + target, nullptr,
                                        [&](HostMachine& m) {
                                            m.files.driveRoots['C'] = drive;
                                            m.files.uncRoots["\\\\host\\share"] = share;
                                        });
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text,
                  "The selected folder contains unsupported\ncharacters, please choose a different folder.");
        EXPECT_EQ(Tree(share), Files{});
        EXPECT_EQ(Tree(drive), Files{});
    }
}

TEST(HostileArchives, LeadingSeparatorsLandInsideTheTargetFolder) {
    struct Case {
        std::string name;
        std::string lands;  // under the target folder; empty: refused
    } cases[] = {
        {"/docs/a.txt", "docs/a.txt"}, {"\\x.txt", "x.txt"},    {"//two.txt", "two.txt"},
        {"\\\\srv\\share.txt", "srv/share.txt"}, {"/\\mixed.txt", "mixed.txt"},
        {"/d/", "d"}, {"\\e\\", "e"}, {"//f//", "f"}, {"\\/g/h/", "g/h"},
        {"/../x", ""}, {"//../x", ""}, {"\\..\\x", ""}, {"\\\\..\\x", ""}, {"/a/../../x", ""},
        {"/..", ""}, {"//../", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hostile h = RunArchive(MakeZip({kFirst, {.name = c.name, .data = c.lands.empty() ? "evil" : ""}}));
        if (c.lands.empty()) {
            ExpectMessage(h, Unsafe(c.name));
            EXPECT_EQ(h.target(), kOnlyFirst);
            continue;
        }
        ExpectMessage(h, "");
        Files files = h.target();
        ASSERT_EQ(files.count(c.lands), 1u);
        EXPECT_EQ(files[c.lands], c.name.back() == '/' || c.name.back() == '\\' ? "d" : "");
    }
    // The three of one archive, as a user meets them.
    Hostile h = RunArchive(MakeZip({{.name = "/docs/a.txt", .data = "a"},
                                    {.name = "\\x.txt", .data = "x"},
                                    {.name = "/d/", .method = 0}}));
    ExpectMessage(h, "");
    EXPECT_EQ(h.target(), (Files{{"docs", "d"}, {"docs/a.txt", "a"}, {"x.txt", "x"}, {"d", "d"}}));
}

// A zero byte inside a stored name makes it another name as a text than the
// one other readers of the archive show (a folder here, a file there): such
// a name is refused before anything of it is made.
TEST(HostileArchives, NamesWithAZeroByteAreRefused) {
    const std::string names[] = {std::string("dir/x\0/", 7), std::string("dir/\0x.txt", 10),
                                 std::string("\0x.txt", 6)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        Hostile h = RunArchive(MakeZip({kFirst, {.name = name, .data = "data", .method = 0}}));
        ExpectMessage(h, Unsafe(name.c_str()));
        EXPECT_EQ(h.target(), kOnlyFirst);
    }
}

// Records hidden where other readers see member data: after a Deflate
// stream that ends before its compressed size (the walk used to go on where
// its last 2048-byte read stopped), or in a folder entry's data. Each would
// have written a member that unzip, 7z and bsdtar do not list.
TEST(HostileArchives, RecordsHiddenInMemberDataAreNeverWalked) {
    const std::string hidden(reinterpret_cast<const char*>(LocalRecords({{.name = "hidden.bat", .data = "evil"}}).data()),
                             LocalRecords({{.name = "hidden.bat", .data = "evil"}}).size());
    const std::string stream = RawDeflate("shown");
    struct Case {
        const char* what;
        Member member;
        Files left;
    } cases[] = {
        {"a record after the stream's first 2048 bytes",
         {.name = "a.txt", .data = "shown", .body = stream + std::string(2048 - stream.size(), 'p') + hidden},
         {{"first.txt", kFirst.data}, {"a.txt", "shown"}}},
        {"a record right after the stream",
         {.name = "a.txt", .data = "shown", .body = stream + hidden},
         {{"first.txt", kFirst.data}, {"a.txt", "shown"}}},
        {"one byte after the stream", {.name = "a.txt", .data = "shown", .body = stream + "P"},
         {{"first.txt", kFirst.data}, {"a.txt", "shown"}}},
        // The stream needs more than its size holds; what came out (nothing:
        // the window is never handed over) has the header's CRC.
        {"a stream cut short",
         {.name = "a.txt", .data = "", .crc = 0, .body = RawDeflate(std::string(5000, 'z') + "tail").substr(0, 8),
          .uncompressedSize = 5004},
         {{"first.txt", kFirst.data}, {"a.txt", ""}}},
        {"a folder entry with data", {.name = "dir/", .data = hidden, .method = 0}, kOnlyFirst},
        {"a folder entry claiming data", {.name = "dir/", .data = "", .method = 0, .uncompressedSize = 7},
         kOnlyFirst},
        // Its encryption header would be read from the next record.
        {"an encrypted member shorter than its encryption header",
         {.name = "short.bin", .data = "", .method = 0, .flags = 1, .body = "", .compressedSize = 5}, kOnlyFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hostile h = RunArchive(MakeZip({kFirst, c.member, {.name = "after.txt", .data = "after"}}));
        ExpectMessage(h, kDamaged);
        EXPECT_EQ(h.target(), c.left);
    }
}

// A header that says 10 bytes, and a stream that says 100 MiB: nothing past
// the header's size is written.
TEST(HostileArchives, OutputPastTheHeadersSizeIsDamage) {
    const std::string big(1 << 20, 'b');
    const Member bombs[] = {
        {.name = "bomb.bin", .data = big, .uncompressedSize = 10},
        {.name = "bomb.bin", .data = big, .method = 0, .uncompressedSize = 2048},
        {.name = "bomb.bin", .data = std::string(2049, 's'), .method = 0, .uncompressedSize = 2048},
    };
    for (const Member& bomb : bombs) {
        SCOPED_TRACE(bomb.method);
        Hostile h = RunArchive(MakeZip({kFirst, bomb, {.name = "after.txt", .data = "after"}}));
        ExpectMessage(h, kDamaged);
        Files files = h.target();
        ASSERT_EQ(files.count("bomb.bin"), 1u);
        EXPECT_LE(files["bomb.bin"].size(), *bomb.uncompressedSize);
        EXPECT_EQ(files.count("after.txt"), 0u);
    }
    // Exactly the header's size is sound.
    Hostile h = RunArchive(MakeZip({{.name = "fits.bin", .data = std::string(4096, 'f'), .method = 0}}));
    ExpectMessage(h, "");
    EXPECT_EQ(h.target(), (Files{{"fits.bin", std::string(4096, 'f')}}));
}

// A method the stub cannot decode stops the run before the member's file,
// or any folder of it, exists; the message names the member.
TEST(HostileArchives, MethodsThatCannotBeDecodedLeaveNothingBehind) {
    struct Case {
        Member member;
        std::string message;
    } cases[] = {
        {{.name = "sub/b.bz2", .data = "BZh91AY", .method = 12},
         "Cannot unzip sub/b.bz2: compression method 12 is not supported."},
        {{.name = "sub/d64.bin", .data = "deflate64", .method = 9},
         "Cannot unzip sub/d64.bin: compression method 9 is not supported."},
        {{.name = "sub/aes.bin", .data = std::string(40, 'a'), .method = 99, .flags = 1},
         "Cannot unzip sub/aes.bin: it is encrypted with AES, which Marlup Self-Extractor cannot decrypt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member.name);
        Hostile h = RunArchive(MakeZip({kFirst, c.member}));
        ExpectMessage(h, c.message);
        EXPECT_EQ(h.target(), kOnlyFirst);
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
            EXPECT_EQ(shown.outcome.boxes[0].flags, uint32_t(Mb::Ok | Mb::TaskModal));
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
    EXPECT_EQ(h.outcome.boxes[0].flags, uint32_t(Mb::Ok | Mb::IconError));
    EXPECT_EQ(h.outcome.dialogsRun, 0);
    EXPECT_FALSE(fs::exists(h.drive + "/target"));
}

// marlup-sfx verify and list: a self-extractor checked and listed as it
// will meet itself. Each damage is made to a sound file built by the tool,
// and the verdict must be the self-extractor's own message.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

// Expected when the damage falls on bytes the stub checks before it reaches the archive: the
// section table, the stub's data, the texts, or the DOS program when the CRC starts at offset 0.
// Verdicts are matched as substrings, so this must be a part of verify's error line.
const char kHeaderCorrupt[] = "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
// Expected when the damage falls on the entry point, the compressed data, the end record's place
// or the file's length.
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try "
    "downloading again.";

// Numbered lines, so the expected byte count can be computed: Lines(50) holds ten 7-byte lines and
// forty 8-byte lines, 390 bytes.
std::string Lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// Offsets in a built file, read the plain way.
struct Layout {
    // Offset of the first match of the configuration block's signature.
    size_t block;
    // Where the first local header stands; LocalHeader starts its walk here.
    uint32_t archiveOffset;
    uint32_t endRecord;
    // The NT headers' offset, the 32-bit value at 0x3C of the DOS header.
    uint32_t lfanew;
};

// Reads the three offsets through the config_block constants, so the tests follow the block's
// layout rather than fixed numbers.
Layout LayoutOf(const std::string& file) {
    Layout l{};
    l.block = file.find("VQD\x01sfx\x02");
    EXPECT_NE(l.block, std::string::npos);
    l.archiveOffset = ReadLe32(&file[l.block + kCfgArchiveOffset]);
    l.endRecord = ReadLe32(&file[l.block + kCfgEndRecordOffset]);
    l.lfanew = ReadLe32(&file[0x3C]);
    return l;
}

// The local header of the member with that name.
size_t LocalHeader(const std::string& file, const std::string& name) {
    // Walks the local headers from the archive's start while each one begins with the local
    // signature; the central directory's signature ends the walk.
    const Layout l = LayoutOf(file);
    for (size_t at = l.archiveOffset; at + 30 < file.size() && ReadLe32(&file[at]) == 0x04034B50;) {
        const uint16_t n = ReadLe16(&file[at + 26]), x = ReadLe16(&file[at + 28]);
        // This compares the n name bytes at the header with name, so it matches only a name of
        // exactly that length.
        if (file.compare(at + 30, n, name) == 0) return at;
        // Next header: the 30 fixed bytes, the name, the extra field and the compressed size at
        // +18; readme.txt with no extra field and 100 packed bytes moves the walk 140 bytes on.
        at += 30 + n + x + ReadLe32(&file[at + 18]);
    }
    // Non-fatal, so the case goes on, and its damage then lands near offset 0.
    ADD_FAILURE() << "no member " << name;
    return 0;
}

// A folder with three files and a subfolder, built into a self-extractor.
fs::path SoundFile(const fs::path& dir, std::vector<std::string> options = {}) {
    // Three files (one empty) and one folder, docs; options go after -o so a case can add build
    // flags.
    fs::create_directories(dir / "in" / "docs");
    WriteText(dir / "in" / "readme.txt", Lines(50));
    WriteText(dir / "in" / "docs" / "guide.txt", Lines(3000));
    WriteText(dir / "in" / "docs" / "empty.txt", "");
    const fs::path out = dir / "sound.exe";
    std::vector<std::string> args = {"build", "--from", dir / "in", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    // Not fatal: the path is returned even if the build failed, and the verdicts that follow show
    // it.
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

TEST(VerifyCommand, SoundFileGetsItsLineAndNothingIsWritten) {
    const fs::path dir = FreshFolder("sound");
    const fs::path sfx = SoundFile(dir);
    // Taken after the build, so only what verify does to the folder is compared.
    const auto before = TreeOf(dir);
    const ToolRun r = RunTool({"verify", sfx});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The line, then what Windows will see (windows_check_test.cpp).
    const std::string line = sfx.string() + ": sound: 3 files, 1 folder, " +
                             std::to_string(Lines(50).size() + Lines(3000).size()) + " bytes\n";
    // The byte count is 390 + 28890 = 29280; the empty file adds nothing.
    EXPECT_EQ(r.out.substr(0, line.size()), line);
    // Nine bytes: the length of "Windows:\n".
    EXPECT_EQ(r.out.substr(line.size(), 9), "Windows:\n") << r.out;
    EXPECT_EQ(TreeOf(dir), before) << "verify wrote something";
}

// Folders are counted as Windows makes them: a "." step names the folder it
// stands in, so ./a/./b.txt makes one folder, a.
TEST(VerifyCommand, CountsTheFoldersThatAreMade) {
    const fs::path dir = FreshFolder("dots");
    // The two members name a twice, once behind a "./" step and once plainly, and each name has
    // "." steps inside it.
    ASSERT_EQ(RunProgram({"python3", "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    z.writestr('./a/./b.txt', 'b')\n"
                          "    z.writestr('a/./c.txt', 'c')\n",
                          dir / "in.zip"})
                  .status,
              0);
    const ToolRun build = RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "dots.exe"});
    ASSERT_EQ(build.status, 0) << build.err;
    const ToolRun r = RunTool({"verify", dir / "dots.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The line, then what Windows will see (windows_check_test.cpp).
    const std::string line = (dir / "dots.exe").string() + ": sound: 2 files, 1 folder, 2 bytes\n";
    EXPECT_EQ(r.out.substr(0, line.size()), line);
    EXPECT_EQ(r.out.substr(line.size(), 9), "Windows:\n") << r.out;
    // What run makes from it, for comparison.
    ASSERT_EQ(RunTool({"run", dir / "dots.exe", "/AUTO", (dir / "out").string()}).status, 0);
    // The tree run writes backs the count: one folder, a, holding both files.
    EXPECT_EQ(TreeOf(dir / "out"), (std::vector<std::pair<std::string, std::string>>{
                                       {"a/", ""}, {"a/b.txt", "b"}, {"a/c.txt", "c"}}));
}

// One damage case: a trace label, options for SoundFile, a change made to the file's bytes in
// memory, and a part of the verdict expected.
struct Damage {
    const char* name;
    std::vector<std::string> buildOptions;
    std::function<void(std::string& file)> damage;
    std::string says;
};

TEST(VerifyCommand, DamageGetsTheSelfExtractorsOwnMessage) {
    // The offsets follow the PE format: lfanew + 248 passes the 4-byte signature, the 20-byte file
    // header and a 224-byte optional header, reaching the section table; +40 is the second 40-byte
    // section entry. lfanew + 24 + 16 is AddressOfEntryPoint in the optional header. In the data
    // case, 14 is the length of "docs/guide.txt", so the byte flipped is 100 bytes into its data.
    // The two name cases replace bytes with a string of the same length, so no other offset moves.
    const Damage cases[] = {
        {"a byte of the section table", {}, [](std::string& f) { f[LayoutOf(f).lfanew + 248 + 40 + 1] ^= 1; }, kHeaderCorrupt},
        {"a byte of the stub's data", {}, [](std::string& f) { f[LayoutOf(f).block - 1] ^= 1; }, kHeaderCorrupt},
        {"a byte of the texts", {"--info", "hello"}, [](std::string& f) { f[LayoutOf(f).archiveOffset - 2] ^= 1; },
         kHeaderCorrupt},
        {"the DOS program, CRC from offset 0", {"--crc-from-start"}, [](std::string& f) { f[0x50] ^= 1; }, kHeaderCorrupt},
        {"the entry point in the NT headers", {},
         [](std::string& f) { f[LayoutOf(f).lfanew + 24 + 16] ^= 0x10; }, kDamaged},
        // The damaged stream gives more than the header's size: nothing past
        // it is written.
        {"a member's compressed data", {},
         [](std::string& f) { f[LocalHeader(f, "docs/guide.txt") + 30 + 14 + 100] ^= 0x40; }, kDamaged},
        {"a member's CRC", {},
         [](std::string& f) { f[LocalHeader(f, "readme.txt") + 14] ^= 1; }, "ZIP damaged: file V:\\readme.txt: Bad CRC "},
        {"a local header's signature", {},
         [](std::string& f) { f[LocalHeader(f, "docs/guide.txt") + 3] = 9; },
         "Invalid ZIP header.  Possible cause: file transfer error."},
        {"a member's method", {},
         [](std::string& f) { WriteLe16(&f[LocalHeader(f, "docs/guide.txt") + 8], 12); }, "Cannot unzip docs/guide.txt: compression method 12 is not supported."},
        {"a name that leaves the folder", {},
         [](std::string& f) { f.replace(LocalHeader(f, "readme.txt") + 30, 3, "../"); },
         "Zip contains an unsafe file name: ../dme.txt."},
        {"a name that names no file, but the folder it stands in", {},
         [](std::string& f) { f.replace(LocalHeader(f, "docs/empty.txt") + 30, 14, "docs/empty.t/."); },
         "Zip contains an unsafe file name: docs/empty.t/..  "},
        {"the end record's place", {"--no-crc"},
         [](std::string& f) { WriteLe32(&f[LayoutOf(f).block + kCfgEndRecordOffset], LayoutOf(f).endRecord + 1); },
         kDamaged},
        {"cut before the end record", {}, [](std::string& f) { f.resize(LayoutOf(f).endRecord + 2); }, kDamaged},
        {"completeness word", {"--no-crc"}, [](std::string& f) { WriteLe16(&f[LayoutOf(f).block + kCfgCompleteness], 0); },
         "This is an incomplete self-extractor; please re-create the file and try again."},
    };
    // Each case builds its own sound file in a fresh folder, so one case's damage never reaches
    // the next.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("damage");
        const fs::path sfx = SoundFile(dir, c.buildOptions);
        std::string file = ReadText(sfx);
        c.damage(file);
        // The damaged bytes replace the built file, which is what verify reads.
        WriteText(sfx, file);
        const ToolRun r = RunTool({"verify", sfx});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The last line naming the file is the verdict; earlier stderr lines are not judged.
        const std::string verdict = r.err.substr(r.err.rfind("marlup-sfx: " + sfx.string() + ": "));
        // Exactly one newline: the verdict is a single line ending the output.
        EXPECT_EQ(std::count(verdict.begin(), verdict.end(), '\n'), 1) << r.err;
        EXPECT_NE(verdict.find(c.says), std::string::npos) << r.err;
    }
}

// ------------------------------------------------------------ hand-made archives

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
// Little-endian, low half first, as every ZIP field is.
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

// The flags are written as the general purpose flags in both headers; 1 sets bit 0, the encryption
// bit, on data that is stored as given.
struct Member {
    std::string name;
    std::string data;
    uint16_t flags = 0;
};

// Stored members; the central directory lists them in reverse order, as
// nothing forbids, so that walk order and directory order differ.
std::string MakeZip(const std::vector<Member>& members) {
    // Each member is written as stored data, and its central entry is kept aside until every local
    // record is in place.
    std::string archive, central;
    std::vector<std::string> entries;
    for (const Member& m : members) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())));
        // The fields local and central headers share: flags, method 0, time 0x6000 (12:00) and
        // date 0x5A21 (1980 + 45, month 1, day 1), which are the "2025-01-01 12:00" that list
        // shows.
        std::string common;
        Put16(common, m.flags);
        Put16(common, 0);
        Put16(common, 0x6000);
        Put16(common, 0x5A21);
        Put32(common, crc);
        Put32(common, uint32_t(m.data.size()));
        Put32(common, uint32_t(m.data.size()));
        Put16(common, uint16_t(m.name.size()));
        Put16(common, 0);
        std::string entry;
        Put32(entry, 0x02014B50);
        // Made by version 20 on system 0, needing version 10.
        Put16(entry, 20);
        Put16(entry, 10);
        entry += common;
        // Comment length, disk, internal and external attributes, all zero.
        Put16(entry, 0), Put16(entry, 0), Put16(entry, 0), Put32(entry, 0);
        // The local header's offset is the archive's size before this member is appended below, so
        // this line must come first.
        Put32(entry, uint32_t(archive.size()));
        entries.push_back(entry + m.name);
        Put32(archive, 0x04034B50);
        Put16(archive, 10);
        archive += common + m.name + m.data;
    }
    // Reversed, so the directory's order is the opposite of the order in which the walk meets
    // them.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) central += *it;
    const uint32_t centralOffset = uint32_t(archive.size());
    archive += central;
    Put32(archive, 0x06054B50);
    Put16(archive, 0), Put16(archive, 0);
    // Entries on this disk and in all, the same since there is one disk.
    Put16(archive, uint16_t(members.size())), Put16(archive, uint16_t(members.size()));
    Put32(archive, uint32_t(central.size()));
    Put32(archive, centralOffset);
    Put16(archive, 0);
    return archive;
}

// The zip and the built file share the folder; the path is returned even when the build fails.
fs::path BuildFromZip(const fs::path& dir, const std::string& zip, std::vector<std::string> options = {}) {
    WriteText(dir / "in.zip", zip);
    std::vector<std::string> args = {"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "out.exe";
}

// Verdicts that depend on how the self-extractor meets the archive, not on
// damage: a notice is answered to go on; an encrypted archive built without
// the prompt gets it, so verify needs the password.
TEST(VerifyCommand, RunsAsAPersonWhoWantsTheFiles) {
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {"a yes/no notice", {{"a.txt", "a"}}, {"--notice", "Go on?", "--notice-buttons", "yesno"}, 0, "sound: 1 file"},
        {"an OK/Cancel notice", {{"a.txt", "a"}}, {"--notice", "Go on?", "--notice-buttons", "okcancel"}, 0,
         "sound: 1 file"},
        {"encrypted without the prompt flag", {{"a.txt", std::string(20, 'x'), 1}}, {}, 1, "give --password-file"},
        {"a disk set", {{"a.txt", "a"}}, {"--flags", "1000"}, 1, "disk set"},
    };
    // A zero status means the expected text is looked for in standard output, otherwise in
    // standard error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("person");
        const fs::path sfx = BuildFromZip(dir, MakeZip(c.members), c.options);
        const ToolRun r = RunTool({"verify", sfx});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status ? r.err : r.out).find(c.says), std::string::npos) << r.out << r.err;
    }
}

TEST(VerifyCommand, PasswordComesFromAFileOrATerminalOnly) {
    const fs::path dir = FreshFolder("password");
    WriteText(dir / "right", "open sesame\n");
    WriteText(dir / "wrong", "close sesame\n");
    // Built with the right password, so only the cases below decide what verify accepts.
    const fs::path sfx = SoundFile(dir, {"--encrypt", "--password-file", dir / "right"});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--password-file", dir / "right"}, 0, "sound: 3 files"},
        {{"--password-file", dir / "wrong"}, 1, "Incorrect password specified"},
        {{}, 1, "give --password-file"},
        {{"--password-file", dir / "missing"}, 1, "cannot read the password file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(sfx);
        // A password in the environment or on standard input is not taken.
        const ToolRun r = RunTool(args, "open sesame\n", {"MARLUP_PASSWORD=open sesame"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status ? r.err : r.out).find(c.says), std::string::npos) << r.out << r.err;
        // Neither password, from the file nor from the environment or standard input, may appear
        // in any output.
        EXPECT_EQ((r.out + r.err).find("sesame"), std::string::npos) << "the password was shown";
    }
}

TEST(VerifyCommand, RefusesWhatIsNoSelfExtractor) {
    const fs::path dir = FreshFolder("notsfx");
    WriteText(dir / "plain.zip", MakeZip({{"a.txt", "a"}}));
    for (const fs::path& path : {dir / "plain.zip", dir / "missing.exe"}) {
        const ToolRun r = RunTool({"verify", path});
        EXPECT_EQ(r.status, 1);
        // rfind from position 0 equals 0 only when the error begins with the program's and the
        // path's prefix.
        EXPECT_EQ(r.err.rfind("marlup-sfx: " + path.string() + ": ", 0), 0u) << r.err;
    }
}

// ------------------------------------------------------------ list

TEST(ListCommand, ShowsTheLocalHeadersInWalkOrder) {
    const fs::path dir = FreshFolder("list");
    // Member 3 carries the encryption bit, shown as E; "caf\xE9.txt" is a single 1252 byte, kept
    // as-is by --keep-names.
    const fs::path sfx = BuildFromZip(dir, MakeZip({{"first.txt", "1111"},
                                                    {"folder/", ""},
                                                    {"folder/secret.bin", std::string(30, 's'), 1},
                                                    {"caf\xE9.txt", "22"}}),
                                       {"--keep-names"});
    // The directory lists them the other way round; the walk does not use it.
    EXPECT_EQ(RunProgram({"zipinfo", "-1", sfx}).out.substr(0, 3), "caf");
    const ToolRun r = RunTool({"list", sfx});
    ASSERT_EQ(r.status, 0) << r.err;
    // The total 36 is 4 + 0 + 30 + 2, and the last name is shown with its 1252 byte as UTF-8.
    EXPECT_EQ(r.out,
              "      Size     Packed Method   Date       Time  E Name\n"
              "         4          4 stored   2025-01-01 12:00   first.txt\n"
              "         0          0 stored   2025-01-01 12:00   folder/\n"
              "        30         30 stored   2025-01-01 12:00 E folder/secret.bin\n"
              "         2          2 stored   2025-01-01 12:00   caf\xC3\xA9.txt\n"
              "        36         36 4 members\n"
              // --keep-names made it for code page 1252, which the file records.
              "names: code page 1252, as the file records\n");
}

TEST(ListCommand, StopsWhereTheSelfExtractorWouldAndSaysWhere) {
    const fs::path dir = FreshFolder("liststop");
    const fs::path sfx = BuildFromZip(dir, MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}}));
    std::string file = ReadText(sfx);
    // Found before the signature below is spoiled, since LocalHeader walks by signatures.
    const size_t second = LocalHeader(file, "b.txt");
    // Method 12 is not supported but leaves the walk's step unchanged: a.txt is still listed, with
    // method 12.
    WriteLe16(&file[LocalHeader(file, "a.txt") + 8], 12);
    // The second signature byte of b.txt's header is replaced, so the walk stops there with one
    // member listed.
    file[second + 2] = 'X';
    WriteText(sfx, file);
    const ToolRun r = RunTool({"list", sfx});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" method 12 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 1 member\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "marlup-sfx: " + sfx.string() + ": the walk stops at offset " + std::to_string(second) +
                         ": an unknown record stands where the next one should be\n");
}

// A member whose data would run past the end of the file is where the walk
// stops: no offset past the end is ever named.
TEST(ListCommand, AMemberRunningPastTheEndIsWhereItStops) {
    const fs::path dir = FreshFolder("listpast");
    const fs::path sfx = BuildFromZip(dir, MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}}));
    std::string file = ReadText(sfx);
    const size_t second = LocalHeader(file, "b.txt");
    // b.txt's compressed size now runs far past the file's end.
    WriteLe32(&file[second + 18], 0x7FFFFFF0);
    WriteText(sfx, file);
    const ToolRun r = RunTool({"list", sfx});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" 2 members\n"), std::string::npos) << r.out;
    // b.txt's data starts 35 bytes after its header (30 fixed plus the 5-byte name); the overrun
    // is that start plus the size, less the file's length.
    const uint64_t past = second + 30 + 5 + 0x7FFFFFF0ull - file.size();
    EXPECT_EQ(r.err, "marlup-sfx: " + sfx.string() + ": the walk stops at offset " + std::to_string(second) +
                         ": the data of the member whose local header stands here runs " + std::to_string(past) +
                         " bytes past the end of the file\n");
}

}  // namespace

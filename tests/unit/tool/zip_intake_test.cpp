// build --zip as its front door: archives from the writers people use are
// taken in with their names in the target's code page and unpack to the same
// tree; archives the self-extractor would mishandle on Windows are refused,
// one line per member naming it and the reason, with nothing written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/codepage.h"
#include "support/extract_fixture.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

using extract_test::RawDeflate;

uint32_t Crc(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// One member of a hand-made archive. `data` is what is stored (packed);
// `plain` what it unpacks to, for the CRC and size, when it differs.
struct Member {
    std::string name;
    std::string data;
    uint16_t method = 0;
    uint16_t flags = 0;
    std::string plain = "\x01";  // "\x01": the same as data
    std::string localName{};     // when set, the local header's name differs
    uint16_t madeBy = 20;
    uint32_t external = 0;
    std::string gapAfter{};      // bytes between this member and the next
    int64_t sizeOverride = -1;   // the unpacked size both headers give
};

std::string MakeZip(const std::vector<Member>& members) {
    std::string archive, central;
    for (const Member& m : members) {
        const std::string& plain = m.plain == "\x01" ? m.data : m.plain;
        const uint32_t size = m.sizeOverride >= 0 ? uint32_t(m.sizeOverride) : uint32_t(plain.size());
        auto common = [&](const std::string& name) {
            std::string c;
            Put16(c, m.flags), Put16(c, m.method), Put16(c, 0x6000), Put16(c, 0x5A21);
            Put32(c, Crc(plain)), Put32(c, uint32_t(m.data.size())), Put32(c, size);
            Put16(c, uint16_t(name.size())), Put16(c, 0);
            return c;
        };
        std::string entry;
        Put32(entry, 0x02014B50), Put16(entry, m.madeBy), Put16(entry, 20);
        entry += common(m.name);
        Put16(entry, 0), Put16(entry, 0), Put16(entry, 0), Put32(entry, m.external);
        Put32(entry, uint32_t(archive.size()));
        central += entry + m.name;
        const std::string local = m.localName.empty() ? m.name : m.localName;
        Put32(archive, 0x04034B50), Put16(archive, 20);
        archive += common(local) + local + m.data + m.gapAfter;
    }
    const uint32_t centralOffset = uint32_t(archive.size());
    archive += central;
    Put32(archive, 0x06054B50), Put16(archive, 0), Put16(archive, 0);
    Put16(archive, uint16_t(members.size())), Put16(archive, uint16_t(members.size()));
    Put32(archive, uint32_t(central.size())), Put32(archive, centralOffset), Put16(archive, 0);
    return archive;
}

// A whole local record, as a crafted archive could hide it.
std::string LocalRecord(const std::string& name, const std::string& data) {
    std::string r;
    Put32(r, 0x04034B50), Put16(r, 10), Put16(r, 0), Put16(r, 0), Put16(r, 0), Put16(r, 0);
    Put32(r, Crc(data)), Put32(r, uint32_t(data.size())), Put32(r, uint32_t(data.size()));
    Put16(r, uint16_t(name.size())), Put16(r, 0);
    return r + name + data;
}

int Shell(const std::string& command) { return RunProgram({"sh", "-c", command}).status; }

// The member names of a self-extractor as `list` prints them.
std::vector<std::string> ListedNames(const std::string& listing) {
    std::vector<std::string> names;
    size_t at = listing.find('\n') + 1;
    for (size_t end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = listing.substr(at, end - at);
        if (line.size() < 50) break;  // the totals
        names.push_back(line.substr(50));
    }
    return names;
}

// A tree with UTF-8 names, an empty file, an empty folder and a file that
// deflates well.
void SourceTree(const fs::path& src) {
    fs::create_directories(src / "sub");
    fs::create_directories(src / "empty");
    WriteText(src / "r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9\n");
    WriteText(src / "readme.txt", "read me\n");
    WriteText(src / "sub" / "empty.txt", "");
    std::string numbers;
    for (int i = 0; i < 3000; ++i) numbers += std::to_string(i) + "\n";
    WriteText(src / "sub" / "n.txt", numbers);
}

// Extracted names come out as the host keeps them: the code page's bytes, or
// UTF-8 again. Either way they must be the source's names.
std::vector<std::pair<std::string, std::string>> TreeInUtf8(const fs::path& root) {
    sfxtool::CodePage page;
    std::string error;
    EXPECT_TRUE(page.Open(1252, &error)) << error;
    auto tree = TreeOf(root);
    for (auto& [name, data] : tree) {
        std::string bytes;
        std::string why;
        if (!page.FromUtf8(name, &bytes, &why)) name = page.ToUtf8(name);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

TEST(ZipIntake, ArchivesFromDebiansWritersUnpackToTheSameTree) {
    struct Writer {
        const char* name;
        const char* command;  // run in the source folder, writes ../w.zip
    } writers[] = {
        {"zip", "zip -qr ../w.zip ."},
        {"zip to a pipe", "zip -qr - . > ../w.zip"},
        {"7z", "7z a -tzip -bd -bso0 ../w.zip ."},
        {"bsdtar", "bsdtar -a -cf ../w.zip ."},
        {"python3 zipfile",
         "python3 -c \"import os, zipfile\n"
         "with zipfile.ZipFile('../w.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for root, dirs, files in os.walk('.'):\n"
         "        for d in dirs: z.write(os.path.join(root, d))\n"
         "        for f in files: z.write(os.path.join(root, f))\""},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path dir = FreshFolder("writer");
        SourceTree(dir / "src");
        ASSERT_EQ(Shell("cd '" + (dir / "src").string() + "' && " + w.command), 0);
        const fs::path sfx = dir / "w.exe";
        const ToolRun built = RunTool({"build", "--zip", dir / "w.zip", "-o", sfx});
        ASSERT_EQ(built.status, 0) << built.err;

        // list, verify and unzip agree on the members.
        const ToolRun list = RunTool({"list", sfx});
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out.find("differs"), std::string::npos) << list.out;
        const std::vector<std::string> names = ListedNames(list.out);
        EXPECT_NE(std::find(names.begin(), names.end(), std::string(w.name) == "bsdtar" ? "./r\xC3\xA9sum\xC3\xA9.txt"
                                                                                          : "r\xC3\xA9sum\xC3\xA9.txt"),
                  names.end())
            << list.out;
        const ToolRun zipinfo = RunProgram({"zipinfo", "-1", sfx});
        EXPECT_EQ(size_t(std::count(zipinfo.out.begin(), zipinfo.out.end(), '\n')), names.size()) << zipinfo.out;
        const ToolRun verify = RunTool({"verify", sfx});
        EXPECT_EQ(verify.status, 0) << verify.err;

        // The run unpacks the same tree, byte for byte, under the real names.
        const ToolRun run = RunTool({"run", sfx, "/AUTO", dir / "out"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(TreeInUtf8(dir / "out"), TreeInUtf8(dir / "src"));
    }
}

TEST(ZipIntake, NamesBecomeTheTargetsCodePage) {
    std::string accents;  // 240 bytes in UTF-8, 120 in code page 1252
    for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string stored;
        uint16_t flags;
        std::vector<std::string> options;
        std::string listed;  // as list shows it, in UTF-8
    } cases[] = {
        {"UTF-8 with bit 11", "r\xC3\xA9sum\xC3\xA9.txt", 0x800, {}, "r\xC3\xA9sum\xC3\xA9.txt"},
        {"raw UTF-8 as Unix writers leave it", "\xC3\xA6.txt", 0, {}, "\xC3\xA6.txt"},
        {"code page 437 from a Windows writer", "filename_with_\x91o\x86.txt", 0, {}, "filename_with_\xC3\xA6o\xC3\xA5.txt"},
        {"--keep-names passes the bytes through", "caf\xE9.txt", 0, {"--keep-names"}, "caf\xC3\xA9.txt"},
        {"Japanese names for code page 932", "\xE6\x97\xA5\xE6\x9C\xAC.txt", 0, {"--codepage", "932"},
         "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"a name over 200 bytes in UTF-8 fits once converted", accents, 0x800, {"--codepage", "1252"}, accents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("names");
        Member m{c.stored, "data"};
        m.flags = c.flags;
        WriteText(dir / "in.zip", MakeZip({m}));
        std::vector<std::string> args = {"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun built = RunTool(args);
        ASSERT_EQ(built.status, 0) << built.err;
        std::vector<std::string> list = {"list", dir / "out.exe"};
        if (c.options.size() == 2) list = {"list", "--codepage", c.options[1], dir / "out.exe"};
        const ToolRun listed = RunTool(list);
        EXPECT_EQ(ListedNames(listed.out), std::vector<std::string>{c.listed}) << listed.out;
    }
}

TEST(ZipIntake, RefusesWhatWindowsOrTheSelfExtractorCannotTake) {
    const std::string hello = "hello, hidden world";
    auto deflated = [](const std::string& plain) {
        Member m{"a.txt", RawDeflate(plain)};
        m.method = 8;
        m.plain = plain;
        return m;
    };
    Member earlyEnd = deflated("hello");
    earlyEnd.data += LocalRecord("hidden.txt", "pwned");
    Member bomb = deflated(std::string(4 << 20, '\0'));
    bomb.name = "bomb.bin";
    bomb.sizeOverride = 10;
    Member link{"link", "/etc/passwd"};
    link.madeBy = 0x0314;
    link.external = 0120777u << 16;
    Member renamed{"a.txt", "a"};
    renamed.localName = "b.txt";
    Member gap{"a.txt", "a"};
    gap.gapAfter = LocalRecord("hidden.txt", "pwned");
    Member utf8Device{"COM\xC2\xB9", "x"};
    utf8Device.flags = 0x800;

    struct Case {
        const char* name;
        std::vector<Member> members;
        std::string member;  // as the line names it
        std::string says;
    } cases[] = {
        {"a name Windows forbids", {{"what?.txt", "x"}}, "what?.txt", "'?'"},
        {"another", {{"a<b>.txt", "x"}}, "a<b>.txt", "'<'"},
        {"a device name with an extension", {{"docs/CON.txt", "x"}}, "docs/CON.txt", "device name"},
        {"a console device", {{"CONIN$", "x"}}, "CONIN$", "device name"},
        {"a device with a superscript digit", {utf8Device}, "COM\xC2\xB9", "device name"},
        {"a '..' step", {{"../x.txt", "x"}}, "../x.txt", "'..'"},
        {"a leading separator and '..'", {{"/../x.txt", "x"}}, "/../x.txt", "'..'"},
        {"a name over 200 bytes", {{std::string(201, 'n'), "x"}}, std::string(201, 'n'), "201 bytes"},
        {"names equal but for case", {{"META-INF/LICENSE", "x"}, {"META-INF/license/", ""}}, "META-INF/license/",
         "only in case"},
        {"names differing only in case", {{"same.txt", "1"}, {"SAME.TXT", "2"}}, "SAME.TXT", "only in case"},
        {"a duplicate", {{"same.txt", "1"}, {"same.txt", "2"}}, "same.txt", "comes twice"},
        {"a symbolic link", {link}, "link", "--follow-symlinks stores what a link points to"},
        {"a Deflate stream that ends early with a record in the gap", {earlyEnd}, "a.txt", "ends "},
        {"a folder entry carrying data", {{"d/", "xyz"}}, "d/", "carries 3 bytes"},
        {"a folder name ending in a zero byte", {{std::string("d/\0", 3), ""}}, "d/\\x00", "zero byte"},
        {"a bomb whose headers say 10 bytes", {bomb}, "bomb.bin", "more than the 10 bytes"},
        {"local and central names differ", {renamed}, "a.txt", "local header names it 'b.txt'"},
        {"a record between members", {gap, {"b.txt", "b"}}, "b.txt", "belong to no member"},
        {"BZip2", {{"a.txt", "x", 12}}, "a.txt", "BZip2"},
        {"AES", {{"a.txt", std::string(30, 'x'), 99, 1}}, "a.txt", "AES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("refused");
        WriteText(dir / "in.zip", MakeZip(c.members));
        const ToolRun r = RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"});
        EXPECT_EQ(r.status, 1);
        const std::string line = "marlup-sfx: " + (dir / "in.zip").string() + ": " + c.member + ": ";
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

// The same refusals for archives as 7-Zip writes them, and for a link kept by zip.
TEST(ZipIntake, RefusesMethodsAndRecordsOfOtherWriters) {
    struct Case {
        const char* name;
        const char* command;  // in a folder holding a.txt, writes w.zip
        const char* says;
    } cases[] = {
        {"7z BZip2", "7z a -tzip -mm=BZip2 -bd -bso0 w.zip a.txt", "BZip2"},
        {"7z LZMA", "7z a -tzip -mm=LZMA -bd -bso0 w.zip a.txt", "LZMA"},
        {"7z Deflate64", "7z a -tzip -mm=Deflate64 -bd -bso0 w.zip a.txt", "Deflate64"},
        {"7z AES", "7z a -tzip -mem=AES256 -psecret -bd -bso0 w.zip a.txt", "AES"},
        {"zip keeping a symbolic link", "ln -s a.txt link && zip -qy w.zip a.txt link", "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("writers");
        std::string text;
        for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
        WriteText(dir / "a.txt", text);
        ASSERT_EQ(Shell("cd '" + dir.string() + "' && " + c.command), 0);
        const ToolRun r = RunTool({"build", "--zip", dir / "w.zip", "-o", dir / "out.exe"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

// Writers that cannot know a size beforehand (zip reading a pipe, Python
// asked for it) give small members Zip64 fields all the same. Such an
// archive is rewritten without them: 32-bit records that the self-extractor
// reads, the same members, unpacked byte for byte.
TEST(ZipIntake, Zip64FieldsOfSmallMembersAreWrittenAway) {
    struct Case {
        const char* name;
        const char* command;  // in a folder holding a.txt, writes w.zip
        const char* member;   // the name it gives a.txt's bytes
    } cases[] = {
        {"zip reading a pipe", "zip -q w.zip - < a.txt", "-"},
        {"zip from a pipe to a pipe", "cat a.txt | zip -q - - | cat > w.zip", "-"},
        {"Python Zip64 in the local header",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('w.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    with z.open('a.txt', 'w', force_zip64=True) as f: f.write(open('a.txt', 'rb').read())\"",
         "a.txt"},
    };
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("zip64");
        WriteText(dir / "a.txt", text);
        ASSERT_EQ(Shell("cd '" + dir.string() + "' && " + c.command), 0);
        const ToolRun r = RunTool({"build", "--zip", dir / "w.zip", "-o", dir / "out.exe"});
        ASSERT_EQ(r.status, 0) << r.err;
        const ToolRun verify = RunTool({"verify", dir / "out.exe"});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

        // No Zip64 record is left: no end record of its kind, no extra
        // field, no size marked as kept elsewhere, no descriptor.
        const std::string exe = ReadText(dir / "out.exe");
        EXPECT_EQ(exe.find("PK\x06\x06"), std::string::npos);
        EXPECT_EQ(exe.find("PK\x06\x07"), std::string::npos);
        const size_t local = exe.find("PK\x03\x04");
        ASSERT_NE(local, std::string::npos);
        auto le16 = [&](size_t at) { return uint32_t(uint8_t(exe[at])) | uint32_t(uint8_t(exe[at + 1])) << 8; };
        EXPECT_LE(le16(local + 4), 20u);                        // version needed
        EXPECT_EQ(le16(local + 6) & 0x8, 0u);                   // no descriptor
        EXPECT_EQ(le16(local + 28), 0u);                        // no extra field
        EXPECT_EQ(le16(local + 22) | le16(local + 24) << 16, uint32_t(text.size()));

        const ToolRun run = RunTool({"run", dir / "out.exe", "/AUTO", dir / "out"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(ReadText(dir / "out" / c.member), text);
    }
}

// build --zip keeps members' bytes; --recompress deflates them again, and
// keeps the new form only where it is smaller. The tree unpacked is the same.
TEST(ZipIntake, RecompressMakesMembersSmallerAndUnpacksTheSameTree) {
    const fs::path dir = FreshFolder("recompress");
    SourceTree(dir / "src");
    std::string text;
    // Large enough that what recompressing saves outlasts the rounding of
    // the self-extractor's size to its file alignment.
    for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + " of a text that deflates well\n";
    WriteText(dir / "src" / "big.txt", text);
    // zip -1 leaves room; a member stored by the writer (-n .txt keeps
    // .txt files stored) is deflated now.
    ASSERT_EQ(Shell("cd '" + (dir / "src").string() + "' && zip -qr -1 ../fast.zip . && zip -qr -n .txt ../stored.zip ."), 0);
    for (const char* archive : {"fast.zip", "stored.zip"}) {
        SCOPED_TRACE(archive);
        const ToolRun kept = RunTool({"build", "--zip", dir / archive, "-o", dir / "kept.exe"});
        ASSERT_EQ(kept.status, 0) << kept.err;
        for (std::vector<std::string> options : {std::vector<std::string>{}, {"--level", "12"}, {"--encoder", "zlib", "--level", "9"}}) {
            std::vector<std::string> args = {"build", "--zip", dir / archive, "-o", dir / "re.exe", "--recompress"};
            args.insert(args.end(), options.begin(), options.end());
            const ToolRun re = RunTool(args);
            ASSERT_EQ(re.status, 0) << re.err;
            EXPECT_LT(fs::file_size(dir / "re.exe"), fs::file_size(dir / "kept.exe"));
            const ToolRun verify = RunTool({"verify", dir / "re.exe"});
            EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
            fs::remove_all(dir / "out");
            const ToolRun run = RunTool({"run", dir / "re.exe", "/AUTO", dir / "out"});
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(TreeInUtf8(dir / "out"), TreeInUtf8(dir / "src"));
        }
    }
    // Without --recompress the encoder's options have nothing to do.
    const ToolRun refused = RunTool({"build", "--zip", dir / "fast.zip", "-o", dir / "x.exe", "--level", "9"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--zip --recompress"), std::string::npos) << refused.err;
}

TEST(ZipIntake, TakesLeadingSeparatorsAndAsksForThePasswordOfEncryptedMembers) {
    const fs::path dir = FreshFolder("taken");
    Member secret{"secret.txt", std::string(20, 's')};
    secret.flags = 1;
    WriteText(dir / "in.zip", MakeZip({{"/docs/a.txt", "a"}, {"\\x.txt", "x"}, {"/d/", ""}, secret}));
    const ToolRun r = RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("encrypted: the self-extractor will ask for the password"), std::string::npos) << r.out;
    const ToolRun info = RunTool({"info", dir / "out.exe"});
    EXPECT_NE(info.out.find("password-prompt"), std::string::npos) << info.out;
}

}  // namespace

namespace {

void Set16(std::string& s, size_t at, uint16_t v) { s[at] = char(v & 0xFF), s[at + 1] = char(v >> 8); }
void Set32(std::string& s, size_t at, uint32_t v) { Set16(s, at, uint16_t(v)), Set16(s, at + 2, uint16_t(v >> 16)); }
uint32_t Get32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
// The fields of the last end record of a hand-made archive.
size_t EndRecord(const std::string& zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }
constexpr size_t kEndEntriesOnDisk = 8, kEndEntries = 10, kEndCentralSize = 12, kEndCommentLength = 20;

// Bytes inserted into the central directory at `at`, counted in its size.
std::string WithDirectoryBytes(std::string zip, size_t at, const std::string& bytes) {
    zip.insert(at, bytes);
    const size_t end = EndRecord(zip);
    Set32(zip, end + kEndCentralSize, Get32(zip, end + kEndCentralSize) + uint32_t(bytes.size()));
    return zip;
}

}  // namespace

// Archives shaped like the peers' test corpora (Go, libzip, rubyzip): the end
// record found as ZIP tools find it, a central directory that must fill the
// space and count the end record gives, and names that name no file. Each is
// either refused with the true reason, or built, and then the builder's own
// verify finds it sound and run unpacks what ZIP tools would.
TEST(ZipIntake, EndRecordDirectoryAndNamesAsZipToolsReadThem) {
    // A whole archive inside a member's data: its end record has its own
    // central directory right before it, and must never be taken.
    const std::string inner = MakeZip({{"file", "abcd"}});
    std::string commentTruncated = MakeZip({{"data.bin", inner}, {"FILE", "X"}});
    Set16(commentTruncated, EndRecord(commentTruncated) + kEndCommentLength, 1);
    std::string lastRecordDamaged = MakeZip({{"data.bin", inner}, {"FILE", "X"}});
    Set32(lastRecordDamaged, EndRecord(lastRecordDamaged) + kEndCentralSize,
          Get32(lastRecordDamaged, EndRecord(lastRecordDamaged) + kEndCentralSize) + 1);
    std::string lastRecordWorse = lastRecordDamaged;
    Set16(lastRecordWorse, EndRecord(lastRecordWorse) + kEndCommentLength, 1);
    std::string commentLonger = MakeZip({{"a.txt", "a"}}) + "abc";
    Set16(commentLonger, EndRecord(commentLonger) + kEndCommentLength, 10);
    // A central header whose comment length is shorter than the comment.
    const std::string one = MakeZip({{"a.txt", "a"}});
    const std::string centralShort = WithDirectoryBytes(one, EndRecord(one), "hello");
    const std::string two = MakeZip({{"a.txt", "a"}, {"b.txt", "b"}});
    const size_t secondEntry = two.find(std::string("PK\x01\x02", 4)) + 46 + 5;
    const std::string centralShortBetween = WithDirectoryBytes(two, secondEntry, "hello");
    std::string countLow = two, countHigh = two;
    for (size_t field : {kEndEntriesOnDisk, kEndEntries}) {
        Set16(countLow, EndRecord(countLow) + field, 1);
        Set16(countHigh, EndRecord(countHigh) + field, 3);
    }
    const std::string spanned = std::string("PK\x07\x08", 4) + MakeZip({{"a.txt", "a"}, {"d/", ""}});

    struct Case {
        const char* name;
        std::string zip;
        std::string says;  // refused: on the first line; built: in the note ("" none)
        bool built;
        std::vector<std::pair<std::string, std::string>> tree;  // what run unpacks, when built
    } cases[] = {
        {"a comment length 1 byte past the end, a whole archive in a member", commentTruncated,
         "its end record gives a comment of 1 byte, but the file ends after 0", true, {{"FILE", "X"}, {"data.bin", inner}}},
        {"an archive comment length past the end", commentLonger,
         "its end record gives a comment of 10 bytes, but the file ends after 3",
         true, {{"a.txt", "a"}}},
        {"a one-file archive behind a spanning marker", spanned, "it starts with a spanning marker", true, {{"a.txt", "a"}, {"d/", ""}}},
        {"the last end record without its directory, an end record in a member", lastRecordDamaged,
         "does not have its central directory right before it", false, {}},
        {"the same with its comment length past the end too", lastRecordWorse,
         "does not have its central directory right before it", false, {}},
        {"a directory that ends before the end record", centralShort,
         "entries end 5 bytes before the end record, after entry 1 ('a.txt')", false, {}},
        {"a directory entry's lengths short of the next", centralShortBetween,
         "entry 2 is not where entry 1 ('a.txt') ends", false, {}},
        {"an end record counting too few entries", countLow, "counts 1 entry, but the central directory holds more",
         false, {}},
        {"an end record counting too many entries", countHigh, "counts 3 entries, but the central directory holds only 2",
         false, {}},
        {"an empty name", MakeZip({{"", "lost"}}), "without a name at offset 0: the name is empty", false, {}},
        {"two empty names", MakeZip({{"", "lost"}, {"", "also lost"}}), "without a name at offset 34: the name is empty",
         false, {}},
        {"a member named '.'", MakeZip({{".", "x"}}), ".: the name ends in a step of a dot", false, {}},
        {"a member named 'd/.'", MakeZip({{"d/", ""}, {"d/.", "x"}}), "d/.: the name ends in a step of a dot", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("shapes");
        WriteText(dir / "in.zip", c.zip);
        const ToolRun r = RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"});
        if (!c.built) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.err.substr(0, r.err.find("nothing was written")).find(c.says), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.exe"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("marlup-sfx: " + (dir / "in.zip").string() + ": " + c.says), std::string::npos) << r.out;
        const ToolRun verify = RunTool({"verify", dir / "out.exe"});
        EXPECT_EQ(verify.status, 0) << verify.err;
        const ToolRun run = RunTool({"run", dir / "out.exe", "/AUTO", (dir / "out").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(TreeOf(dir / "out"), c.tree);
        // ZIP tools read the self-extractor's archive as a whole one.
        EXPECT_EQ(Shell("unzip -tqq '" + (dir / "out.exe").string() + "'"), 0);
    }
}

// The self-extractor's copy of an archive whose comment length ran past
// the end gives the comment it holds.
TEST(ZipIntake, ACommentCutShortIsWrittenAsTheCommentThereIs) {
    const fs::path dir = FreshFolder("comment");
    std::string zip = MakeZip({{"a.txt", "a"}}) + "abc";
    Set16(zip, EndRecord(zip) + kEndCommentLength, 10);
    WriteText(dir / "in.zip", zip);
    ASSERT_EQ(RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "out.exe"}).status, 0);
    const std::string sfx = ReadText(dir / "out.exe");
    const size_t end = EndRecord(sfx);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(uint8_t(sfx[end + kEndCommentLength]) | uint8_t(sfx[end + kEndCommentLength + 1]) << 8, 3);
    EXPECT_EQ(sfx.substr(end + 22, 3), "abc");
}

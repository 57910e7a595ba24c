// The builder's two forms of names and texts: an archive of ASCII names,
// texts and password built as it always was; anything else in Unicode mode
// (UTF-8 with flag bit 11, kSfxUnicode, code page 65001 recorded) unless
// --codepage asks for a code page, which the file then records for info,
// list, verify and run. The oracles are the test's own: a small reader of
// the records and of the configuration block, Python's zipfile and unzip.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUnicodeFlag = 0x10000000;  // kSfxUnicode
constexpr uint16_t kUtf8Bit = 0x800;

uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | uint32_t(Le16(b, at + 2)) << 16; }
void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

// What a self-extractor holds, read by hand: its configuration block's flags
// and code page, its strings, and for each member the name and flags of its
// central and local headers.
struct Entry {
    std::string name;
    uint16_t centralFlags = 0, localFlags = 0;
    std::string localName;
};
struct Built {
    std::string bytes;
    uint32_t flags = 0;
    uint16_t codePage = 0;
    uint32_t archiveOffset = 0;
    std::vector<std::string> strings;
    std::vector<Entry> entries;
};

Built Read(const fs::path& file) {
    Built b;
    b.bytes = ReadText(file);
    const size_t block = b.bytes.find(std::string("VQD\x01sfx\x02", 8));
    EXPECT_NE(block, std::string::npos);
    if (block == std::string::npos) return b;
    b.archiveOffset = Le32(b.bytes, block + 12);
    const uint32_t strings = Le32(b.bytes, block + 16);
    b.flags = Le32(b.bytes, block + 28);
    b.codePage = Le16(b.bytes, block + 32);
    for (size_t at = strings; strings && at < b.archiveOffset && b.strings.size() < 5;) {
        const size_t end = b.bytes.find('\0', at);
        b.strings.push_back(b.bytes.substr(at, end - at));
        at = end + 1;
    }
    const size_t end = b.bytes.rfind("PK\x05\x06");
    size_t at = Le32(b.bytes, end + 16);
    for (uint16_t i = 0, n = Le16(b.bytes, end + 10); i < n; ++i) {
        Entry e;
        e.centralFlags = Le16(b.bytes, at + 8);
        const uint16_t nameLength = Le16(b.bytes, at + 28);
        e.name = b.bytes.substr(at + 46, nameLength);
        const uint32_t local = Le32(b.bytes, at + 42);
        e.localFlags = Le16(b.bytes, local + 6);
        e.localName = b.bytes.substr(local + 30, Le16(b.bytes, local + 26));
        at += 46 + nameLength + Le16(b.bytes, at + 30) + Le16(b.bytes, at + 32);
        b.entries.push_back(e);
    }
    return b;
}

ToolRun Build(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"build"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, "", env);
}

std::string Utf8ToPage(const std::string& utf8, const char* page) {
    const ToolRun r = RunProgram({"iconv", "-f", "UTF-8", "-t", page}, utf8);
    EXPECT_EQ(r.status, 0) << page;
    return r.out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The system's Python where there is one: a version manager's shim in
// front of it may take seconds to start.
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A file with its folders.
void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    WriteText(path, bytes);
}

// ------------------------------------------------------------ ASCII: as ever

// An archive whose names, texts and password are ASCII is the file of old:
// no flag, no code page recorded, no bit 11, whatever --codepage says. The
// archive's bytes are those the builder of the previous release wrote for the
// same tree (the size and CRC below were taken from its output).
TEST(UnicodeBuild, AsciiBuildsAreTheBytesOfOld) {
    const fs::path dir = FreshFolder("ascii");
    fs::create_directories(dir / "in" / "docs" / "empty");
    Put(dir / "in" / "readme.txt", "read me\n");
    Put(dir / "in" / "docs" / "guide.txt", std::string(3000, 'g'));
    const std::vector<std::string> common = {"--from", dir / "in", "--mtime", "2024-05-06 07:08:10", "--level", "0",
                                             "--folder", "C:\\Demo", "--info", "Demo 1.0", "--caption", "Demo"};
    std::string first;
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--codepage", "1252"}, {"--codepage", "932"}, {"--codepage", "1251"}}) {
        SCOPED_TRACE(extra.empty() ? "no --codepage" : extra[1]);
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-o", dir / "out.exe"});
        const ToolRun r = Build(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        EXPECT_EQ(b.flags & kUnicodeFlag, 0u);
        EXPECT_EQ(b.codePage, 0);
        for (const Entry& e : b.entries) EXPECT_EQ((e.centralFlags | e.localFlags) & kUtf8Bit, 0) << e.name;
        if (first.empty()) first = b.bytes;
        EXPECT_TRUE(b.bytes == first) << "the bytes differ from the build without --codepage";
        // The local records (the central directory's offsets follow the stub's size).
        const uint32_t central = Le32(b.bytes, b.bytes.rfind("PK\x05\x06") + 16);
        const std::string records = b.bytes.substr(b.archiveOffset, central - b.archiveOffset);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(records.data()), uInt(records.size())));
        EXPECT_EQ(records.size(), 3168u);
        EXPECT_EQ(crc, 0xADBE8C6Fu);
    }

    // A ready archive of ASCII names: bit 11 cleared as before, nothing recorded.
    std::string zip;
    const std::string data = "hello";
    const uint32_t dataCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    auto header = [&](std::string& s) {
        Put16(s, kUtf8Bit), Put16(s, 0), Put16(s, 0), Put16(s, 0x5821), Put32(s, dataCrc), Put32(s, 5), Put32(s, 5);
        Put16(s, 5), Put16(s, 0);
    };
    Put32(zip, 0x04034B50), Put16(zip, 10), header(zip), zip += "a.txt" + data;
    std::string central;
    Put32(central, 0x02014B50), Put16(central, 0x0314), Put16(central, 10), header(central);
    Put16(central, 0), Put16(central, 0), Put16(central, 0), Put32(central, 0), Put32(central, 0), central += "a.txt";
    const uint32_t centralAt = uint32_t(zip.size());
    zip += central;
    Put32(zip, 0x06054B50), Put32(zip, 0), Put16(zip, 1), Put16(zip, 1), Put32(zip, uint32_t(central.size()));
    Put32(zip, centralAt), Put16(zip, 0);
    WriteText(dir / "in.zip", zip);
    ASSERT_EQ(Build({"--zip", dir / "in.zip", "-o", dir / "zip.exe"}).status, 0);
    const Built z = Read(dir / "zip.exe");
    EXPECT_EQ(z.flags & kUnicodeFlag, 0u);
    EXPECT_EQ(z.codePage, 0);
    ASSERT_EQ(z.entries.size(), 1u);
    EXPECT_EQ(z.entries[0].centralFlags | z.entries[0].localFlags, 0);
}

// ------------------------------------------------------------ Unicode mode

struct Script {
    const char* what;
    std::string name;      // UTF-8, as the file system holds it
    const char* codePage;  // one that holds it, or nullptr
};

const Script kScripts[] = {
    {"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt", "1253"},
    {"Cyrillic", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9.txt", "1251"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87.txt", "936"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "932"},
    {"Hebrew", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA.txt", "1255"},
    {"a combining accent (decomposed, as macOS writes it)", "cafe\xCC\x81.txt", "1252"},
    {"an emoji outside the BMP", "smile-\xF0\x9F\x98\x80.txt", nullptr},
    {"several scripts in one name", "\xCE\xB1-\xD0\xB1-\xE4\xB8\xAD-\xD7\x90-\xF0\x9F\x98\x80.txt", nullptr},
};

// Without --codepage, names the code page of old could not hold go in as
// they are, in UTF-8 with bit 11, and the file says it is in Unicode mode;
// list, info and verify show the names as they are.
TEST(UnicodeBuild, NonAsciiNamesGoInUnicodeModeAsTheyAre) {
    for (const Script& s : kScripts) {
        SCOPED_TRACE(s.what);
        const fs::path dir = FreshFolder("unicode");
        const std::string folder = "\xCE\xA6\xCE\xAC\xCE\xBA\xCE\xB5\xCE\xBB\xCE\xBF\xCF\x82";  // Φάκελος
        Put(dir / "in" / s.name, "plain\n");
        Put(dir / "in" / folder / s.name, "in a folder\n");
        const ToolRun r = Build({"--from", dir / "in", "-o", dir / "out.exe"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        EXPECT_EQ(b.flags & kUnicodeFlag, kUnicodeFlag);
        EXPECT_EQ(b.codePage, 65001);
        std::vector<std::string> names;
        for (const Entry& e : b.entries) {
            EXPECT_EQ(e.centralFlags & kUtf8Bit, kUtf8Bit) << e.name;
            EXPECT_EQ(e.localFlags & kUtf8Bit, kUtf8Bit) << e.name;
            EXPECT_EQ(e.localName, e.name);
            names.push_back(e.name);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {s.name, folder + "/", folder + "/" + s.name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);

        const ToolRun list = RunTool({"list", dir / "out.exe"});
        EXPECT_TRUE(Contains(list.out, " " + folder + "/" + s.name + "\n")) << list.out;
        EXPECT_TRUE(Contains(list.out, "names: Unicode")) << list.out;
        const ToolRun info = RunTool({"info", dir / "out.exe"});
        EXPECT_TRUE(Contains(info.out, "unicode")) << info.out;
        EXPECT_TRUE(Contains(info.out, "names           Unicode")) << info.out;
        const ToolRun verify = RunTool({"verify", dir / "out.exe"});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_TRUE(Contains(verify.out, "Unicode mode")) << verify.out;
        // Python's zipfile, as a reader of its own, finds the same names.
        const ToolRun py = RunProgram({Python(), "-c",
                                       "import sys, zipfile\n"
                                       "for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()): print(n)",
                                       dir / "out.exe"});
        std::string listed;
        for (const std::string& n : expected) listed += n + "\n";
        EXPECT_EQ(py.out, listed) << py.err;
    }
}

// With --codepage N the names and texts are the page's bytes, the file
// records N, and every command reads it in N without being told; a name the
// page cannot hold is refused with the way out.
TEST(UnicodeBuild, CodePageFormIsRecordedAndUsedByEveryCommand) {
    for (const Script& s : kScripts) {
        if (!s.codePage) continue;
        SCOPED_TRACE(s.what);
        const fs::path dir = FreshFolder("codepage");
        Put(dir / "in" / s.name, "plain\n");
        const ToolRun r = Build({"--from", dir / "in", "-o", dir / "out.exe", "--codepage", s.codePage});
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        EXPECT_EQ(b.flags & kUnicodeFlag, 0u);
        EXPECT_EQ(b.codePage, std::stoi(s.codePage));
        ASSERT_EQ(b.entries.size(), 1u);
        // Composed first where the source is decomposed: the page holds "é".
        const std::string composed = s.name == "cafe\xCC\x81.txt" ? "caf\xC3\xA9.txt" : s.name;
        EXPECT_EQ(b.entries[0].name, Utf8ToPage(composed, (std::string("CP") + s.codePage).c_str()));
        EXPECT_EQ(b.entries[0].centralFlags & kUtf8Bit, 0);

        const ToolRun list = RunTool({"list", dir / "out.exe"});
        EXPECT_TRUE(Contains(list.out, " " + composed + "\n")) << list.out;
        EXPECT_TRUE(Contains(list.out, std::string("names: code page ") + s.codePage + ", as the file records"))
            << list.out;
        EXPECT_EQ(RunTool({"verify", dir / "out.exe"}).status, 0);
        fs::create_directories(dir / "x");
        const ToolRun run = RunTool({"run", dir / "out.exe", "/AUTO", dir / "x"});
        EXPECT_EQ(ReadText(dir / "x" / composed), "plain\n") << run.out << run.err;
        // --codepage and MARLUP_CODEPAGE still override what is recorded.
        const ToolRun other = RunTool({"list", "--codepage", "437", dir / "out.exe"});
        EXPECT_FALSE(Contains(other.out, composed)) << other.out;
        EXPECT_TRUE(Contains(other.out, "as asked")) << other.out;
        const ToolRun env = RunTool({"list", dir / "out.exe"}, "", {"MARLUP_CODEPAGE=437"});
        EXPECT_EQ(env.out, other.out);
    }

    // A name the asked page cannot hold: refused, naming the character and
    // Unicode mode.
    const fs::path dir = FreshFolder("refused");
    Put(dir / "in" / kScripts[0].name, "x");
    const ToolRun r = Build({"--from", dir / "in", "-o", dir / "out.exe", "--codepage", "1252"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "U+0395")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unicode mode")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

// The texts and the password follow the names' form: UTF-8 in Unicode mode,
// the code page's bytes with --codepage. A non-ASCII text alone is enough
// for Unicode mode. Python's zipfile decrypts with the bytes the
// self-extractor will compare.
TEST(UnicodeBuild, TextsAndPasswordTakeTheForm) {
    const std::string greek = "\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE";  // Δοκιμή
    const std::string password = "\xCE\xBA\xCE\xBB\xCE\xB5\xCE\xB9\xCE\xB4\xCE\xAF-1";  // κλειδί-1
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* page;  // nullptr: Unicode mode
    } cases[] = {
        {"Unicode mode", {}, nullptr},
        {"code page 1253", {"--codepage", "1253"}, "CP1253"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("texts");
        Put(dir / "in" / "a.txt", "secret\n");
        WriteText(dir / "pw", password + "\n");
        std::vector<std::string> args = {"--from",  dir / "in", "-o", dir / "out.exe", "--folder",
                                         "C:\\" + greek, "--info", greek, "--encrypt", "--password-file", dir / "pw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = Build(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        const std::string stored = c.page ? Utf8ToPage(greek, c.page) : greek;
        EXPECT_EQ(b.flags & kUnicodeFlag, c.page ? 0u : kUnicodeFlag);
        ASSERT_EQ(b.strings.size(), 5u);
        EXPECT_EQ(b.strings[0], "C:\\" + stored);
        EXPECT_EQ(b.strings[4], stored);
        const ToolRun info = RunTool({"info", dir / "out.exe"});
        EXPECT_TRUE(Contains(info.out, "\"C:\\\\" + greek + "\"")) << info.out;

        const std::string key = c.page ? Utf8ToPage(password, c.page) : password;
        WriteText(dir / "key", key);
        const ToolRun py = RunProgram({Python(), "-c",
                                       "import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1])\n"
                                       "print(z.read('a.txt', pwd=open(sys.argv[2], 'rb').read()).decode(), end='')",
                                       dir / "out.exe", dir / "key"});
        EXPECT_EQ(py.out, "secret\n") << py.err;
        EXPECT_EQ(RunTool({"verify", "--password-file", dir / "pw", dir / "out.exe"}).status, 0);
        WriteText(dir / "wrong", "passwort\n");
        EXPECT_EQ(RunTool({"verify", "--password-file", dir / "wrong", dir / "out.exe"}).status, 1);
    }

    // ASCII names with a Greek text: Unicode mode, bit 11 on the ASCII names too.
    const fs::path dir = FreshFolder("text-only");
    Put(dir / "in" / "a.txt", "x");
    ASSERT_EQ(Build({"--from", dir / "in", "-o", dir / "out.exe", "--info", greek}).status, 0);
    const Built b = Read(dir / "out.exe");
    EXPECT_EQ(b.flags & kUnicodeFlag, kUnicodeFlag);
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0].centralFlags & kUtf8Bit, kUtf8Bit);
    // The same text for a page that lacks it is refused, pointing at Unicode mode.
    const ToolRun refused = Build({"--from", dir / "in", "-o", dir / "no.exe", "--info", greek, "--codepage", "1252"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "--info text")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Unicode mode")) << refused.err;
}

// run prints names as list shows them and as they land on disk: the code
// page's text in UTF-8, with control characters still escaped.
TEST(UnicodeBuild, RunShowsNamesAsListDoes) {
    const fs::path dir = FreshFolder("run-lines");
    const std::string name = "\xC3\x85ngstr\xC3\xB6m.txt";  // Ångström.txt
    Put(dir / "in" / name, "x\n");
    ASSERT_EQ(Build({"--from", dir / "in", "-o", dir / "out.exe", "--codepage", "1252"}).status, 0);
    fs::create_directories(dir / "x");
    WriteText(dir / "x" / name, "old\n");
    // The overwrite question names the file; "n" keeps it.
    const ToolRun run = RunTool({"run", dir / "out.exe", "/AUTO", dir / "x"}, "n\n");
    EXPECT_TRUE(Contains(run.out, name)) << run.out;
    EXPECT_FALSE(Contains(run.out, "\\xC5")) << run.out;
    EXPECT_EQ(ReadText(dir / "x" / name), "old\n");
}

// ------------------------------------------------------------ names from other writers

// A name without bit 11 and with bytes above 127 is UTF-8 when it is valid
// UTF-8, code page 437 when its writer was DOS, OS/2 or Windows NTFS, and
// otherwise refused as ambiguous, pointing to --name-encoding, which names
// the archive's code page.
TEST(UnicodeBuild, NamesFromOtherWritersAreReadOrRefusedAsAmbiguous) {
    const std::string cafe = "caf\xC3\xA9.txt";
    const std::string euro = "\xE2\x82\xACuro\xE2\x84\xA2.txt";  // €uro™.txt
    struct Writer {
        const char* what;
        std::string command;  // in a folder holding in/, writes w.zip
        std::vector<std::string> options;
        std::vector<std::string> names;  // as they must come out; empty: refused
        const char* says = "";
    } writers[] = {
        {"bsdtar with cp1252 names (made on Unix, no flag)",
         "cd in && bsdtar --format zip --options zip:hdrcharset=CP1252 -cf ../w.zip *", {}, {}, "--name-encoding"},
        {"... read with --name-encoding 1252",
         "cd in && bsdtar --format zip --options zip:hdrcharset=CP1252 -cf ../w.zip *", {"--name-encoding", "1252"},
         {cafe, euro}},
        {"Info-ZIP on Linux (UTF-8, no flag)", "cd in && zip -q ../w.zip *", {}, {cafe, euro}},
        {"7-Zip (UTF-8 with flag)", "cd in && 7z a -tzip -bd -bso0 ../w.zip *", {}, {cafe, euro}},
        {"Python's zipfile writing code page 437 as on DOS",
         Python() + " -c \"import zipfile\n"
         "zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('cp437'), self.flag_bits)\n"
         "with zipfile.ZipFile('w.zip', 'w') as z:\n"
         "    i = zipfile.ZipInfo('caf\\u00e9.txt'); i.create_system = 0; z.writestr(i, 'x')\"",
         {},
         {cafe}},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        const fs::path dir = FreshFolder("writers");
        Put(dir / "in" / cafe, "x");
        Put(dir / "in" / euro, "y");
        ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + dir.string() + "' && " + w.command}).status, 0);
        std::vector<std::string> args = {"--zip", dir / "w.zip", "-o", dir / "out.exe"};
        args.insert(args.end(), w.options.begin(), w.options.end());
        const ToolRun r = Build(args);
        if (w.names.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, w.says)) << r.err;
            EXPECT_TRUE(Contains(r.err, "w.zip: caf\\xE9.txt: ")) << r.err;  // the member, named as stored
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        std::vector<std::string> names;
        for (const Entry& e : b.entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, w.names);
        EXPECT_EQ(b.flags & kUnicodeFlag, kUnicodeFlag);
        EXPECT_EQ(RunTool({"verify", dir / "out.exe"}).status, 0);
    }
}

// The same rule over hand-made entries of the shapes other writers leave:
// the "made by" system decides whether code page 437 may be assumed.
TEST(UnicodeBuild, MadeBySystemDecidesCodePage437) {
    struct Case {
        const char* what;
        uint16_t madeBy;
        std::string stored;
        std::vector<std::string> options;
        std::string name;  // empty: refused as ambiguous
    } cases[] = {
        {"Info-ZIP on DOS", 0x0014, "caf\x82.txt", {}, "caf\xC3\xA9.txt"},
        {"7-Zip on Windows without -mcu (FAT, OEM bytes)", 0x0014, "\x8Eg\x94n.txt", {}, "\xC3\x84g\xC3\xB6n.txt"},
        {"OS/2", 0x0614, "caf\x82.txt", {}, "caf\xC3\xA9.txt"},
        {"Windows NTFS", 0x0B3F, "caf\x82.txt", {}, "caf\xC3\xA9.txt"},
        {"Unix", 0x0314, "caf\x82.txt", {}, ""},
        {"Macintosh", 0x0714, "caf\x8E.txt", {}, ""},
        {"Unix, its page named", 0x0314, "caf\xE9.txt", {"--name-encoding", "1252"}, "caf\xC3\xA9.txt"},
        {"a Russian 7-Zip's cp866, its page named", 0x0014, "\x90\xE3\xE1.txt", {"--name-encoding", "866"},
         "\xD0\xA0\xD1\x83\xD1\x81.txt"},
        {"valid UTF-8 from Unix", 0x0314, "caf\xC3\xA9.txt", {}, "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("madeby");
        std::string zip, central;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("x"), 1));
        auto header = [&](std::string& s) {
            Put16(s, 0), Put16(s, 0), Put16(s, 0), Put16(s, 0x5821), Put32(s, crc), Put32(s, 1), Put32(s, 1);
            Put16(s, uint16_t(c.stored.size())), Put16(s, 0);
        };
        Put32(zip, 0x04034B50), Put16(zip, 10), header(zip), zip += c.stored + "x";
        Put32(central, 0x02014B50), Put16(central, c.madeBy), Put16(central, 10), header(central);
        Put16(central, 0), Put16(central, 0), Put16(central, 0), Put32(central, 0), Put32(central, 0);
        central += c.stored;
        const uint32_t centralAt = uint32_t(zip.size());
        zip += central;
        Put32(zip, 0x06054B50), Put32(zip, 0), Put16(zip, 1), Put16(zip, 1), Put32(zip, uint32_t(central.size()));
        Put32(zip, centralAt), Put16(zip, 0);
        WriteText(dir / "in.zip", zip);
        std::vector<std::string> args = {"--zip", dir / "in.zip", "-o", dir / "out.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = Build(args);
        if (c.name.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, "--name-encoding CP")) << r.err;
            EXPECT_TRUE(Contains(r.err, "not UTF-8")) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Built b = Read(dir / "out.exe");
        ASSERT_EQ(b.entries.size(), 1u);
        EXPECT_EQ(b.entries[0].name, c.name);
        EXPECT_EQ(b.entries[0].centralFlags & kUtf8Bit, kUtf8Bit);
    }
}

// zip -e archives keep their bytes: the names may be rewritten, the member
// data never is, and the password works as typed in UTF-8.
TEST(UnicodeBuild, EncryptedArchivesKeepTheirData) {
    const fs::path dir = FreshFolder("zip-e");
    const std::string name = "\xCE\xB1\xCE\xB2.txt";
    Put(dir / "in" / name, "secret text\n");
    const std::string password = "\xCF\x80\xCE\xB1\xCF\x83\xCF\x83";  // πασσ
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q -e -P '" + password + "' ../w.zip *"})
                  .status,
              0);
    const ToolRun r = Build({"--zip", dir / "w.zip", "-o", dir / "out.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string zip = ReadText(dir / "w.zip");
    const Built b = Read(dir / "out.exe");
    EXPECT_EQ(b.flags & kUnicodeFlag, kUnicodeFlag);
    // The encrypted data, header included, as the archive had it.
    const uint32_t packed = Le32(zip, 18);
    const std::string data = zip.substr(30 + Le16(zip, 26) + Le16(zip, 28), packed);
    EXPECT_TRUE(Contains(b.bytes, data));
    WriteText(dir / "pw", password + "\n");
    EXPECT_EQ(RunTool({"verify", "--password-file", dir / "pw", dir / "out.exe"}).status, 0);
}

// ------------------------------------------------------------ double-byte trail bytes

// In the East Asian code pages a character's second byte may be '\\' or
// '|' (':' is the second byte of none). The one name rule reads such a name
// whole on every path: build --zip and --from take it, verify calls it
// sound, and the self-extractor, run on a machine of that code page (the
// host imitates its lead bytes), writes it under its own name in its own
// folder. Code page 949 has no such characters; its names are read whole
// all the same.
TEST(UnicodeBuild, DoubleByteTrailBytesOnEveryPath) {
    struct Case {
        const char* page;
        std::string name;  // UTF-8
        const char* trail;
    } cases[] = {
        {"932", "\xE3\x82\xBD", "\\"},                              // ソ 83 5C
        {"932", "\xE8\xA1\xA8", "\\"},                              // 表 95 5C
        {"932", "\xE3\x83\xAC\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88", "|"},  // レポート 83 7C
        {"936", "\xE4\xB9\x97", "\\"},                              // 乗 81 5C
        {"936", "\xE5\x84\x84", "|"},                               // 億 83 7C
        {"949", "\xEA\xB0\x82", "A"},                               // 갂 81 41
        {"950", "\xE8\xB1\xB9", "\\"},                              // 豹 B0 5C
        {"950", "\xE9\x99\xA2", "|"},                               // 院 B0 7C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.name + " (second byte " + c.trail + ")");
        const fs::path dir = FreshFolder("trail");
        const std::string page = std::string("CP") + c.page;
        const std::string inFolder = c.name + "/" + c.name + ".txt";
        Put(dir / "in" / (c.name + ".txt"), "one\n");
        Put(dir / "in" / inFolder, "two\n");
        ASSERT_NE(Utf8ToPage(c.name, page.c_str()).find(c.trail), std::string::npos);
        ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -qr ../w.zip ."}).status, 0);
        // The raw double-byte names of an archive made for the page.
        ASSERT_EQ(RunProgram({"sh", "-c",
                              "cd '" + (dir / "in").string() +
                                  "' && " + Python() + " -c \"import zipfile, sys\n"
                                  "zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('" +
                                  page + "'), self.flag_bits)\n"
                                  "with zipfile.ZipFile('../raw.zip', 'w') as z:\n"
                                  "    for n in sys.argv[1:]: z.write(n)\" '" +
                                  c.name + ".txt' '" + inFolder + "'"})
                      .status,
                  0);
        const std::vector<std::vector<std::string>> builds = {
            {"--zip", dir / "w.zip", "--codepage", c.page},
            {"--from", dir / "in", "--codepage", c.page},
            {"--zip", dir / "raw.zip", "--keep-names", "--codepage", c.page},
        };
        for (const std::vector<std::string>& how : builds) {
            SCOPED_TRACE(how[0] + " " + how[2]);
            std::vector<std::string> args = how;
            args.insert(args.end(), {"-o", dir / "out.exe"});
            const ToolRun built = Build(args);
            ASSERT_EQ(built.status, 0) << built.err;
            const Built b = Read(dir / "out.exe");
            EXPECT_EQ(b.codePage, std::stoi(c.page));
            const ToolRun verify = RunTool({"verify", dir / "out.exe"});
            EXPECT_EQ(verify.status, 0) << verify.err;
            const ToolRun list = RunTool({"list", dir / "out.exe"});
            EXPECT_TRUE(Contains(list.out, " " + inFolder + "\n")) << list.out;
            const fs::path out = dir / ("x" + std::to_string(&how - builds.data()));
            fs::create_directories(out);
            const ToolRun run = RunTool({"run", dir / "out.exe", "/AUTO", out});
            EXPECT_EQ(TreeOf(out), TreeOf(dir / "in")) << run.out << run.err;
        }
    }
}

}  // namespace

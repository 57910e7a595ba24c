// marlup-sfx build --from: a folder made into a self-extractor, judged from
// the outside. Info-ZIP's unzip and zipinfo read the archive, the
// self-extractor's own logic extracts it (marlup-sfx run /AUTO) and checks
// it (marlup-sfx verify), and the extracted tree must be the folder again.
#include <gtest/gtest.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/config_block.h"
#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/zip_writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::pair<std::string, std::string>>;

std::string Noise(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char((seed = seed * 1103515245 + 12345) >> 23);
    return out;
}

std::string Lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + " of the text\n";
    return out;
}

void Put(const fs::path& root, const std::string& name, const std::string& data) {
    fs::create_directories((root / name).parent_path());
    WriteText(root / name, data);
}

// A small tree with what every archive meets: text, data that does not
// compress, an empty file, nested folders.
void CommonTree(const fs::path& root) {
    Put(root, "readme.txt", Lines(300));
    Put(root, "docs/guide.txt", Lines(2000));
    Put(root, "docs/empty.txt", "");
    Put(root, "data/noise.bin", Noise(20000, 7));
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ------------------------------------------------------------ round trips

struct RoundTrip {
    const char* name;
    std::function<void(const fs::path&)> fill;
    std::vector<std::string> options;
    std::string password;  // UTF-8 as typed on this machine; empty: not encrypted
    std::string passwordAnsi;  // the same in code page 1252, as typed on Windows
    Tree expected;  // the extracted tree when it is not the folder's own
};

// Above the size libdeflate takes whole: one that deflates, one that does
// not (deflated first, then cut back and stored), and small ones between.
void LargeMembers(const fs::path& root) {
    std::string text;
    while (text.size() <= sfxtool::kWholeMemberLimit) text += Lines(2000);
    Put(root, "a/text.txt", text);
    Put(root, "b/noise.bin", Noise(size_t(sfxtool::kWholeMemberLimit) + 4097, 11));
    Put(root, "b/small.txt", "small\n");
    Put(root, "c/empty.txt", "");
}

TEST(BuildFromFolder, RoundTripsThroughUnzipRunAndVerify) {
    const RoundTrip cases[] = {
        {"plain", CommonTree, {}, "", "", {}},
        {"level 0 stores everything", CommonTree, {"--level", "0"}, "", "", {}},
        {"level 9", CommonTree, {"--level", "9"}, "", "", {}},
        {"encrypted", CommonTree, {"--encrypt", "--codepage", "1252"}, "s\xC3\xA9same ouvre-toi", "s\xE9same ouvre-toi", {}},
        // Without --codepage a password beyond ASCII makes it Unicode mode:
        // the bytes compared are the password's UTF-8.
        {"encrypted in Unicode mode", CommonTree, {"--encrypt"}, "s\xC3\xA9same ouvre-toi", "s\xC3\xA9same ouvre-toi", {}},
        {"level 12", CommonTree, {"--level", "12"}, "", "", {}},
        // zlib streams every member in pieces: its header is written
        // first and filled in after.
        {"zlib", CommonTree, {"--encoder", "zlib"}, "", "", {}},
        {"zlib, stored", CommonTree, {"--encoder", "zlib", "--level", "0"}, "", "", {}},
        {"zlib, encrypted", CommonTree, {"--encoder", "zlib", "--encrypt"}, "secret", "secret", {}},
        {"members too large to take whole", LargeMembers, {}, "", "", {}},
        {"members too large to take whole, encrypted", LargeMembers, {"--encrypt"}, "secret", "secret", {}},
        {"empty folder",
         [](const fs::path& root) {
             fs::create_directories(root / "empty" / "inner");
             Put(root, "full/x.txt", "x");
         },
         {}, "", "", {}},
        {"deep tree",
         [](const fs::path& root) {
             std::string path;
             for (int i = 1; i <= 30; ++i) path += "d" + std::to_string(100 + i).substr(1) + "/";
             Put(root, path + "leaf.txt", "at the bottom\n");
         },
         {}, "", "", {}},
        {"non-ASCII names in code page 1252",
         [](const fs::path& root) {
             Put(root, "caf\xC3\xA9/cr\xC3\xA8me br\xC3\xBBl\xC3\xA9""e.txt", "dessert\n");
             Put(root, "Stra\xC3\x9F""e \xE2\x82\xAC.txt", "euro\n");
         },
         // Stored in 1252, and UTF-8 again on this side, as Wine keeps names.
         {"--codepage", "1252"}, "", "", {}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("roundtrip");
        const fs::path source = dir / "source";
        fs::create_directories(source);
        c.fill(source);
        const fs::path out = dir / "out.exe";
        std::vector<std::string> args = {"build", "--from", source, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> checkArgs;
        if (!c.password.empty()) {
            WriteText(dir / "password", c.password + "\n");
            args.insert(args.end(), {"--password-file", dir / "password"});
            checkArgs = {"--password-file", dir / "password"};
        }
        const ToolRun built = RunTool(args);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.err, "");

        // Info-ZIP reads it as an archive (with the password's Windows bytes).
        std::string test = "unzip -tq " + (c.password.empty() ? "" : "-P " + Quote(c.passwordAnsi) + " ") + Quote(out);
        const ToolRun unzip = RunProgram({"sh", "-c", test});
        EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;

        std::vector<std::string> verify = {"verify"};
        verify.insert(verify.end(), checkArgs.begin(), checkArgs.end());
        verify.push_back(out);
        const ToolRun verified = RunTool(verify);
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_NE(verified.out.find(": sound: "), std::string::npos) << verified.out;

        // The self-extractor's own logic extracts the folder again; the
        // password is typed into its password box in the ANSI code page.
        const fs::path target = dir / "extracted";
        fs::create_directories(target);
        const ToolRun ran = RunTool({"run", out, "/AUTO", target}, c.passwordAnsi.empty() ? "" : c.passwordAnsi + "\n");
        EXPECT_EQ(ran.status, 0) << ran.out;
        EXPECT_EQ(ran.out.find("(error)"), std::string::npos) << ran.out;
        EXPECT_EQ(TreeOf(target), c.expected.empty() ? TreeOf(source) : c.expected);
    }
}

// A member streamed through zlib in pieces is deflated to the very bytes
// one call over the whole member gives, which is how this tool made every
// member before it streamed them: the same input and level, the same archive.
TEST(BuildFromFolder, ZlibInPiecesGivesTheBytesOfOneCall) {
    const std::string text = Lines(60000) + Noise(300000, 5) + Lines(40000);  // about 3.5 MB
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (int level : {1, 6, 9}) {
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<uint8_t> whole(deflateBound(&z, uLong(text.size())));
        z.next_in = const_cast<uint8_t*>(data.data());
        z.avail_in = uInt(data.size());
        z.next_out = whole.data();
        z.avail_out = uInt(whole.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        whole.resize(z.total_out);
        deflateEnd(&z);
        for (size_t piece : {size_t(1) << 20, size_t(65521), size_t(7)}) {
            if (piece == 7 && level != 6) continue;  // slow, and one level shows it
            EXPECT_EQ(sfxtool::ZlibDeflateInPieces(data, level, piece), whole) << "level " << level << ", pieces of " << piece;
        }
    }
}

// What each level stores: Deflate only where it makes a member smaller.
TEST(BuildFromFolder, StoresWhatDeflateDoesNotShrink) {
    struct Case {
        std::vector<std::string> options;
        const char* text;  // zipinfo's method of the text file
        const char* noise;
    } cases[] = {
        {{}, "defN", "stor"},
        {{"--level", "9"}, "defX", "stor"},
        {{"--level", "2"}, "defF", "stor"},
        {{"--level", "1"}, "defS", "stor"},
        {{"--level", "0"}, "stor", "stor"},
        {{"--level", "12"}, "defX", "stor"},
        {{"--encoder", "zlib"}, "defN", "stor"},
        {{"--encoder", "zlib", "--level", "9"}, "defX", "stor"},
    };
    const fs::path dir = FreshFolder("levels");
    Put(dir / "in", "text.txt", Lines(1000));
    Put(dir / "in", "noise.bin", Noise(50000, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[1] + (c.options.size() > 2 ? " " + c.options[3] : ""));
        std::vector<std::string> args = {"build", "--from", dir / "in", "-o", dir / "out.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunTool(args).status, 0);
        const std::string listing = RunProgram({"zipinfo", dir / "out.exe"}).out;
        for (auto [name, method] : {std::pair{"text.txt", c.text}, std::pair{"noise.bin", c.noise}}) {
            const size_t line = listing.find(std::string(" ") + name);
            ASSERT_NE(line, std::string::npos) << listing;
            const std::string row = listing.substr(listing.rfind('\n', line) + 1, line - listing.rfind('\n', line));
            EXPECT_NE(row.find(method), std::string::npos) << name << ": " << row;
        }
    }
}

// Names: '/' separators, folder entries before what they hold, byte order
// of the names whatever order the folder gives them in, in the archive's
// local headers (what the self-extractor walks) and its directory alike.
TEST(BuildFromFolder, MembersComeInByteOrderOfTheirNames) {
    const fs::path dir = FreshFolder("order");
    const std::vector<std::string> created = {"b.txt", "a/z.txt", "a.txt", "a-b.txt", "a/b/c.txt", "B.txt", "a b.txt"};
    for (const std::string& name : created) Put(dir / "in", name, name);
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "out.exe"}).status, 0);
    const std::string expected = "B.txt\na b.txt\na-b.txt\na.txt\na/\na/b/\na/b/c.txt\na/z.txt\nb.txt\n";
    EXPECT_EQ(RunProgram({"zipinfo", "-1", dir / "out.exe"}).out, expected);
    const ToolRun listed = RunTool({"list", dir / "out.exe"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string walked;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line))
        if (line.find(" members") == std::string::npos) walked += line.substr(50) + "\n";  // the name column
    EXPECT_EQ(walked, expected);
}

// ------------------------------------------------------------ same input, same bytes

void SetTime(const fs::path& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void TouchAll(const fs::path& root, time_t when) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) SetTime(entry.path(), when);
    SetTime(root, when);
}

TEST(BuildFromFolder, SameInputAndOptionsGiveTheSameBytes) {
    const fs::path dir = FreshFolder("determinism");
    CommonTree(dir / "one");
    // The same tree made in another order, elsewhere, at other times.
    Put(dir / "two", "data/noise.bin", Noise(20000, 7));
    Put(dir / "two", "docs/guide.txt", Lines(2000));
    Put(dir / "two", "readme.txt", Lines(300));
    Put(dir / "two", "docs/empty.txt", "");
    TouchAll(dir / "one", 1500000000);
    TouchAll(dir / "two", 1600000000);

    auto build = [&](const char* from, const char* to, std::vector<std::string> options,
                     std::vector<std::string> env = {}) {
        std::vector<std::string> args = {"build", "--from", dir / from, "-o", dir / to, "--info", "same"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun r = RunTool(args, "", env);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadText(dir / to);
    };
    // --mtime: every time is the one given.
    EXPECT_EQ(build("one", "a.exe", {"--mtime", "2020-02-02 20:20:20"}),
              build("two", "b.exe", {"--mtime", "2020-02-02 20:20:20"}));
    // SOURCE_DATE_EPOCH caps the times (both trees are newer) in UTC, in
    // whatever zone the builder runs.
    EXPECT_EQ(build("one", "c.exe", {}, {"SOURCE_DATE_EPOCH=1400000000", "TZ=UTC"}),
              build("two", "d.exe", {}, {"SOURCE_DATE_EPOCH=1400000000", "TZ=Asia/Tokyo"}));
    // Without either, the files' own times differ, and so do the files.
    EXPECT_NE(build("one", "e.exe", {}), build("two", "f.exe", {}));

    // The times the members carry.
    struct Expect {
        const char* file;
        const char* when;
    } times[] = {{"a.exe", "2020-02-02 20:20"}, {"c.exe", "2014-05-13 16:53"}};
    for (const Expect& t : times) {
        const std::string listing = RunTool({"list", dir / t.file}).out;
        EXPECT_NE(listing.find(std::string(t.when) + "   readme.txt"), std::string::npos) << listing;
    }
    // An older file keeps its own time under SOURCE_DATE_EPOCH, in UTC.
    build("one", "g.exe", {}, {"SOURCE_DATE_EPOCH=1550000000", "TZ=America/New_York"});
    EXPECT_NE(RunTool({"list", dir / "g.exe"}).out.find("2017-07-14 02:40   readme.txt"), std::string::npos);
}

// A self-extractor written into the folder it is made from is left out of
// its own archive, however the two paths are spelled, and the build says
// so: a second build is the first one again, not the first one packed.
TEST(BuildFromFolder, TheFileBeingWrittenIsLeftOutOfTheScan) {
    const fs::path dir = FreshFolder("ownoutput");
    CommonTree(dir / "dist");
    auto build = [&](const fs::path& from, const fs::path& out) {
        const ToolRun r = RunTool({"build", "--from", from, "-o", out, "--mtime", "2020-02-02"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    const ToolRun first = build(dir / "dist", dir / "dist" / "x.exe");
    EXPECT_EQ(first.out.find("note:"), std::string::npos) << first.out;
    const std::string firstBytes = ReadText(dir / "dist" / "x.exe");
    const ToolRun second = build(dir / "dist", dir / "dist" / "x.exe");
    EXPECT_NE(second.out.find("marlup-sfx: note: " + (dir / "dist" / "x.exe").string() +
                              ", the file being written, lies in " + (dir / "dist").string() +
                              ": it is left out of the archive\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(ReadText(dir / "dist" / "x.exe"), firstBytes);
    // The same folder spelled other ways.
    const ToolRun third = build(dir / "dist" / "docs" / "..", dir / "dist" / "." / "x.exe");
    EXPECT_NE(third.out.find("it is left out of the archive"), std::string::npos) << third.out;
    EXPECT_EQ(ReadText(dir / "dist" / "x.exe"), firstBytes);
    // A file of that name in a subfolder is packed as any other.
    Put(dir / "dist", "docs/x.exe", "not the output");
    build(dir / "dist", dir / "y.exe");
    EXPECT_NE(RunTool({"list", dir / "y.exe"}).out.find("docs/x.exe"), std::string::npos);
}

// Encryption's random bytes are the only difference between two builds:
// the stub, the strings and the central directory are the same bytes.
TEST(BuildFromFolder, EncryptedBuildsDifferOnlyInTheMembersData) {
    const fs::path dir = FreshFolder("random");
    CommonTree(dir / "in");
    WriteText(dir / "pw", "secret\n");
    for (const char* out : {"a.exe", "b.exe"})
        ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / out, "--encrypt", "--password-file", dir / "pw",
                           "--mtime", "2021-01-01"})
                      .status,
                  0);
    const std::string a = ReadText(dir / "a.exe"), b = ReadText(dir / "b.exe");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b) << "the encryption headers should come from the random source";
    const size_t block = a.find("VQD\x01sfx\x02");
    ASSERT_NE(block, std::string::npos);
    const uint32_t archiveOffset = ReadLe32(&a[block + kCfgArchiveOffset]);
    const uint32_t endRecord = ReadLe32(&a[block + kCfgEndRecordOffset]);
    const uint32_t central = ReadLe32(&a[endRecord + 16]);
    // The PE checksum counts the members' data too.
    std::string headA = a.substr(0, archiveOffset), headB = b.substr(0, archiveOffset);
    const size_t checksum = ReadLe32(&a[0x3C]) + 24 + 64;
    headA.replace(checksum, 4, 4, '\0');
    headB.replace(checksum, 4, 4, '\0');
    EXPECT_EQ(headA, headB);
    EXPECT_EQ(a.substr(central), b.substr(central));
    EXPECT_EQ(RunTool({"list", dir / "a.exe"}).out, RunTool({"list", dir / "b.exe"}).out);
}

// ------------------------------------------------------------ what is refused

struct Refusal {
    const char* name;
    std::function<void(const fs::path& in)> fill;
    std::vector<std::string> options;
    const char* names;  // the path (under in/) the message must name, or "" for an option problem
    const char* says;
    std::vector<std::string> env = {};
};

TEST(BuildFromFolder, RefusalsNameTheFileAndLeaveNothing) {
    const std::string longName(197, 'n');  // with ".txt": 201 bytes
    const Refusal cases[] = {
        {"not in code page 1252", [](const fs::path& in) { Put(in, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"); },
         {"--codepage", "1252"}, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "U+65E5"},
        {"not UTF-8", [](const fs::path& in) { Put(in, "bad\xFF.txt", "x"); }, {}, "bad\xFF.txt", "not UTF-8"},
        {"colon", [](const fs::path& in) { Put(in, "a:b.txt", "x"); }, {}, "a:b.txt", "':'"},
        {"backslash", [](const fs::path& in) { Put(in, "sub/a\\b.txt", "x"); }, {}, "sub/a\\b.txt", "'\\'"},
        {"control character", [](const fs::path& in) { Put(in, "bell\x07", "x"); }, {}, "bell\x07", "control"},
        {"final dot", [](const fs::path& in) { Put(in, "name.", "x"); }, {}, "name.", "ends in a dot"},
        {"device name", [](const fs::path& in) { Put(in, "docs/Con.txt", "x"); }, {}, "docs/Con.txt", "device name"},
        {"name of 201 bytes", [&](const fs::path& in) { Put(in, longName + ".txt", "x"); }, {}, "", "at most 200"},
        {"folder name past 200 bytes with its '/'",
         [](const fs::path& in) { fs::create_directories(in / std::string(200, 'f')); }, {}, "", "at most 200"},
        {"symbolic link",
         [](const fs::path& in) {
             Put(in, "real.txt", "x");
             fs::create_symlink("real.txt", in / "link.txt");
         },
         {}, "link.txt", "--follow-symlinks"},
        {"followed link into its own folder",
         [](const fs::path& in) {
             fs::create_directories(in / "sub");
             fs::create_directory_symlink("..", in / "sub" / "up");
         },
         {"--follow-symlinks"}, "sub/up", "loop"},
        {"dangling link", [](const fs::path& in) { fs::create_symlink("nowhere", in / "gone"); },
         {"--follow-symlinks"}, "gone", "cannot be followed"},
        {"FIFO", [](const fs::path& in) { ASSERT_EQ(mkfifo((in / "pipe").c_str(), 0600), 0); }, {}, "pipe",
         "special file"},
        {"level 13", CommonTree, {"--level", "13"}, "", "from 0 to 12"},
        {"level 10 with zlib", CommonTree, {"--encoder", "zlib", "--level", "10"}, "", "from 0 to 9 with --encoder zlib"},
        {"unknown encoder", CommonTree, {"--encoder", "zopfli"}, "", "--encoder takes libdeflate or zlib"},
        {"--recompress without --zip", CommonTree, {"--recompress"}, "", "--recompress goes with --zip"},
        {"unknown code page", CommonTree, {"--codepage", "4242"}, "", "not known: it takes one of 1252 (default), 1250-1258, 874"},
        {"--mtime not a date", CommonTree, {"--mtime", "2020-13-01"}, "", "--mtime takes"},
        {"--mtime before 1980", CommonTree, {"--mtime", "1979-12-31"}, "", "--mtime takes"},
        {"SOURCE_DATE_EPOCH not a number", CommonTree, {}, "", "SOURCE_DATE_EPOCH", {"SOURCE_DATE_EPOCH=yesterday"}},
        {"--password-file without --encrypt", CommonTree, {"--password-file", "/dev/null"}, "", "goes with --encrypt"},
        {"--encrypt without a terminal or file", CommonTree, {"--encrypt"}, "", "--password-file"},
        {"empty password", CommonTree, {"--encrypt", "--password-file", "/dev/null"}, "", "empty"},
        {"--zip and --from", CommonTree, {"--zip", "/dev/null"}, "", "one of --from"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("refuse");
        const fs::path in = dir / "in";
        fs::create_directories(in);
        c.fill(in);
        std::vector<std::string> args = {"build", "--from", in, "-o", dir / "out.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = RunTool(args, "", c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("marlup-sfx: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (*c.names) {
            // Named as a terminal may show it: control bytes escaped.
            EXPECT_NE(r.err.find(terminal_text::Escape((in / c.names).string()) + ": "), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "something left behind";
    }
}

// The limits themselves are accepted.
TEST(BuildFromFolder, LimitsThemselvesAreAccepted) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> fill;
        std::vector<std::string> options;
    } cases[] = {
        {"a name of 200 bytes", [](const fs::path& in) { Put(in, std::string(196, 'n') + ".txt", "x"); }, {}},
        {"a folder of 199 bytes and its '/'", [](const fs::path& in) { fs::create_directories(in / std::string(199, 'f')); },
         {}},
        {"a followed link", [](const fs::path& in) {
             Put(in, "real.txt", "real\n");
             fs::create_symlink("real.txt", in / "link.txt");
         }, {"--follow-symlinks"}},
        {"two-byte characters in code page 932",
         [](const fs::path& in) { Put(in, "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86.txt", "x"); }, {"--codepage", "932"}},
        {"a password of 254 bytes", CommonTree, {"--encrypt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("limits");
        c.fill(dir / "in");
        WriteText(dir / "pw", std::string(254, 'p'));
        std::vector<std::string> args = {"build", "--from", dir / "in", "-o", dir / "out.exe", "--password-file", dir / "pw"};
        if (c.options.empty() || c.options[0] != "--encrypt") args.erase(args.end() - 2, args.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(RunProgram({"unzip", "-tq", "-P", std::string(254, 'p'), dir / "out.exe"}).status, 0);
    }
    // One byte more of password is refused.
    const fs::path dir = FreshFolder("password");
    CommonTree(dir / "in");
    WriteText(dir / "pw", std::string(255, 'p'));
    const ToolRun r = RunTool({"build", "--from", dir / "in", "-o", dir / "out.exe", "--encrypt", "--password-file", dir / "pw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("at most 254"), std::string::npos) << r.err;
}

// A followed link is stored as what it points to, under its own name; names
// in code page 932 come back from list --codepage 932 as they were.
TEST(BuildFromFolder, StoresLinkTargetsAndDoubleByteNames) {
    const fs::path dir = FreshFolder("links");
    Put(dir / "in", "real.txt", "real\n");
    fs::create_symlink("real.txt", dir / "in" / "link.txt");
    Put(dir / "in", "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86.txt", "katakana\n");
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "out.exe", "--follow-symlinks", "--codepage", "932"})
                  .status,
              0);
    EXPECT_EQ(RunProgram({"unzip", "-p", dir / "out.exe", "link.txt"}).out, "real\n");
    const std::string listing = RunTool({"list", "--codepage", "932", dir / "out.exe"}).out;
    EXPECT_NE(listing.find(" \xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86.txt\n"), std::string::npos) << listing;
    // On a machine whose code page is 932, the self-extractor writes the
    // name, which this side keeps in UTF-8 as Wine does.
    fs::create_directories(dir / "x");
    const ToolRun ran = RunTool({"run", dir / "out.exe", "/AUTO", dir / "x"}, "", {"MARLUP_CODEPAGE=932"});
    EXPECT_EQ(ReadText(dir / "x" / "\xE6\x97\xA5\xE6\x9C\xAC" / "\xE3\x83\x86.txt"), "katakana\n") << ran.out;
}

// ------------------------------------------------------------ times

TEST(BuildFromFolder, MtimeTakesTheDosRangeAndItsForms) {
    struct Case {
        const char* text;
        const char* dos;  // nullptr: refused
    } cases[] = {
        {"2020-02-29", "2020-02-29 00:00:00"},
        {"2020-02-29 13:45", "2020-02-29 13:45:00"},
        {"2020-02-29T13:45:59", "2020-02-29 13:45:58"},
        {"1980-01-01 00:00:00", "1980-01-01 00:00:00"},
        {"2107-12-31 23:59:59", "2107-12-31 23:59:58"},
        {"@0", "1980-01-01 00:00:00"},
        {"@1700000000", "2023-11-14 22:13:20"},
        {"@99999999999", "2107-12-31 23:59:58"},
        {"2019-02-29", nullptr},
        {"2020-04-31", nullptr},
        {"1979-12-31", nullptr},
        {"2108-01-01", nullptr},
        {"2020-01-01 24:00", nullptr},
        {"2020-01-01 12:00:60", nullptr},
        {"2020-1-1", nullptr},
        {"2020-01-01 12:00:00 ", nullptr},
        {"@", nullptr},
        {"@-5", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = sfxtool::ParseMtime(c.text);
        if (!c.dos) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            EXPECT_TRUE(parsed.has_value()) << c.text;
            if (parsed) {
                EXPECT_EQ(sfxtool::FormatDosTime(*parsed), c.dos) << c.text;
            }
        }
    }
}

// ------------------------------------------------------------ help

TEST(ToolHelp, EveryCommandDescribesItselfWithAnExample) {
    const ToolRun top = RunTool({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"build", "info", "list", "verify", "run"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << top.out;
        const ToolRun help = RunTool({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: marlup-sfx ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("  marlup-sfx " + std::string(command) + " "), std::string::npos)
            << "no example in:\n" << help.out;
    }
}

}  // namespace

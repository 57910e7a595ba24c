// Member data and the output file: real archives against the system's
// unzip, the pieces written, the tail, the CRC test, the time stamp with its
// clamps, the progress count and meter, and failures while writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <zlib.h>

#include "container/archive_state.h"
#include "extract/member_data.h"
#include "platform/host/host_faults.h"
#include "support/extract_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

std::string Mixed(size_t size, uint32_t seed) {
    // Compressible text with random stretches, so deflate uses every block kind.
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        if (random() % 3 == 0) {
            for (int i = 0; i < 200; ++i) s += char(random());
        } else {
            s += "line " + std::to_string(random() % 1000) + " of some text that repeats\n";
        }
    }
    s.resize(size);
    return s;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void ExpectSameTreeAndTimes(const std::string& ours, const std::string& reference) {
    auto a = Tree(ours), b = Tree(reference);
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [path, content] : b) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(a.count(path));
        EXPECT_TRUE(a[path] == content);  // not printed: may be large
        if (content != "d") {
            EXPECT_EQ(ModificationTime(ours + "/" + path), ModificationTime(reference + "/" + path));
        }
    }
}

}  // namespace

// Real archives made by Info-ZIP's zip, extracted by the core and by unzip:
// the same files, bytes and modification times.
TEST(MemberData, RealArchivesExtractLikeUnzip) {
    std::string source = FreshFolder();
    fs::create_directories(source + "/in/sub/deeper");
    fs::create_directories(source + "/in/empty-folder");
    WriteFile(source + "/in/exact2048.bin", Mixed(2048, 1));
    WriteFile(source + "/in/exact2049.bin", Mixed(2049, 2));
    WriteFile(source + "/in/empty.txt", "");
    WriteFile(source + "/in/sub/large.bin", Mixed(300000, 3));
    WriteFile(source + "/in/sub/deeper/small.txt", "small\n");
    WriteFile(source + "/in/sub/incompressible.bin", [] {
        std::mt19937 r(4);
        std::string s(70000, '\0');
        for (char& c : s) c = char(r());
        return s;
    }());
    // Distinct times, odd seconds included (DOS keeps even seconds).
    ASSERT_EQ(Shell(source, "touch -d '2019-07-04 13:14:15' in/exact2048.bin && "
                            "touch -d '1999-12-31 23:59:59' in/sub/large.bin && "
                            "touch -d '2024-02-29 00:00:01' in/empty.txt"),
              0);
    struct Case {
        const char* what;
        const char* command;
    } cases[] = {
        {"deflated", "zip -q -r -X a.zip in"},
        {"stored", "zip -q -r -X -0 a.zip in"},
        // zip marks encrypted members with bit 3 (the check byte is then
        // the time's) and writes data descriptors, with the real sizes in
        // the local headers as well.
        {"encrypted", "zip -q -r -X -P 'pass word' a.zip in"},
        {"encrypted and stored", "zip -q -r -X -0 -P 'pass word' a.zip in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(source + "/a.zip");
        fs::remove_all(source + "/ref");
        ASSERT_EQ(Shell(source, c.command), 0);
        ASSERT_EQ(Shell(source, "unzip -q -P 'pass word' a.zip -d ref"), 0);
        Options o;
        o.password = "pass word";
        Extraction e = Extract(ReadBytes(source + "/a.zip"), o);
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.boxes.empty()) << e.boxes[0].text;
        EXPECT_EQ(e.filesUnzipped, 6u);
        ExpectSameTreeAndTimes(e.host("out"), source + "/ref");
    }
}

// The local header's values are used as they stand: a writer that leaves
// them 0 and puts the real ones only in the descriptor (zip -fd, or zip
// writing to a pipe) gets an empty file, and the data is then met as a record.
TEST(MemberData, ADescriptorIsNeverReadForTheSizes) {
    std::string source = FreshFolder();
    WriteFile(source + "/a.txt", "hello world, hello world\n");
    ASSERT_EQ(Shell(source, "zip -q -X -fd a.zip a.txt"), 0);
    auto archive = ReadBytes(source + "/a.zip");
    ASSERT_TRUE(archive[6] & 8);
    Extraction e = Extract(archive);
    EXPECT_EQ(e.code, 2);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text, "Invalid ZIP header.  Possible cause: file transfer error.");
    EXPECT_EQ(ReadFile(e.host("out/a.txt")), "");
}

TEST(MemberData, PiecesTailAndProgressCount) {
    struct Case {
        size_t size;
        uint32_t decoded;  // counted progress: full pieces only
    } cases[] = {{0, 0}, {1, 0}, {2047, 0}, {2048, 2048}, {2049, 2048}, {4096, 4096}, {70000, 69632}};
    for (const Case& c : cases) {
        for (uint16_t method : {0, 8}) {
            SCOPED_TRACE(std::to_string(c.size) + " bytes, method " + std::to_string(method));
            std::string data = Mixed(c.size, uint32_t(c.size));
            // The writes: full pieces, then the tail, however the data
            // reaches them (a stored piece goes out from the input).
            std::vector<int64_t> writes, expected(c.size / 2048, 2048);
            if (c.size % 2048) expected.push_back(int64_t(c.size % 2048));
            Options o;
            o.before = [&](const std::string&) {
                HostResetFaults();
                HostObserveCalls([&](const HostCall& call) {
                    if (call.op == kHostWrite) writes.push_back(call.amount);
                });
            };
            Extraction e = Extract(MakeZip({{.name = "m.bin", .data = data, .method = method}}), o);
            HostObserveCalls(nullptr);
            EXPECT_EQ(e.code, 0);
            EXPECT_EQ(ReadFile(e.host("out/m.bin")), data);
            EXPECT_EQ(e.bytesDecoded, c.decoded);
            EXPECT_EQ(e.filesUnzipped, 1u);
            EXPECT_EQ(writes, expected);
        }
    }
}

TEST(MemberData, SmallMembersNeverCountAsProgress) {
    std::vector<Member> members;
    for (int i = 0; i < 40; ++i)
        members.push_back({.name = "f" + std::to_string(i), .data = std::string(1000, char('a' + i % 26))});
    Options o;
    o.withMeter = true;
    o.totalSize = 40000;
    Extraction e = Extract(MakeZip(members), o);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.filesUnzipped, 40u);
    EXPECT_EQ(e.bytesDecoded, 0u);
    EXPECT_TRUE(e.meterPositions.empty());
}

TEST(MemberData, TheMeterMovesOncePer64KiB) {
    Options o;
    o.withMeter = true;
    o.totalSize = 1000000;
    std::string data = Mixed(200000, 5);
    Extraction e = Extract(MakeZip({{.name = "big.bin", .data = data}}), o);
    EXPECT_EQ(e.code, 0);
    // 97 full pieces: moves after 32, 64 and 96 of them.
    EXPECT_EQ(e.bytesDecoded, 97u * 2048);
    EXPECT_EQ(e.lastMeterUpdate, 96u * 2048);
    EXPECT_EQ(e.meterPositions, (std::vector<intptr_t>{6, 13, 19}));
}

TEST(MemberData, MeterPercentage) {
    struct Case {
        uint32_t decoded, total, percent;
    } cases[] = {
        {0, 0, 0},           {123456, 0, 0},  // no total: no measure of progress
        {65536, 1000000, 6}, {999999, 1000000, 99},   {1000000, 1000000, 100},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},      {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
        {4000000000u, 3000000000u, 133},      {50000000, 100000000, 50},
        // More decoded than the total: the true value, cut to 32 bits.
        {0xFFFFFFFFu, 1, uint32_t(0xFFFFFFFFull * 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.decoded) + " of " + std::to_string(c.total));
        Extract(MakeZip({}), Options{.totalSize = c.total});
        Archive.BytesDecoded = c.decoded;
        EXPECT_EQ(MeterPercentage(), c.percent);
    }
}

TEST(MemberData, DosTimeAndDateClamps) {
    struct Case {
        uint16_t in, out;
    } times[] = {{0xFFFF, 23 << 11 | 59 << 5 | 29}, {0x0000, 0x0000},
                 {12 << 11 | 60 << 5 | 30, 12 << 11 | 59 << 5 | 29}, {24 << 11, 23 << 11},
                 {23 << 11 | 59 << 5 | 29, 23 << 11 | 59 << 5 | 29}},
      dates[] = {{0x0000, 0 << 9 | 1 << 5 | 1}, {45 << 9 | 13 << 5 | 31, 45 << 9 | 12 << 5 | 31},
                 {45 << 9 | 15 << 5 | 0, 45 << 9 | 12 << 5 | 1}, {127 << 9 | 4 << 5 | 31, 127 << 9 | 4 << 5 | 31}};
    for (const Case& c : times) EXPECT_EQ(ClampDosTime(c.in), c.out) << std::hex << c.in;
    for (const Case& c : dates) EXPECT_EQ(ClampDosDate(c.in), c.out) << std::hex << c.in;
}

TEST(MemberData, FilesAreStampedWithTheClampedLocalTime) {
    struct Case {
        uint16_t time, date;
        int64_t expected;
    } cases[] = {
        {0xFFFF, 0x0000, LocalTime(1980, 1, 1, 23, 59, 58)},
        {10 << 11 | 30 << 5 | 5, 44 << 9 | 13 << 5 | 0, LocalTime(2024, 12, 1, 10, 30, 10)},
        {0x7A8F, 0x5A2C, LocalTime(2025, 1, 12, 15, 20, 30)},
    };
    std::vector<Member> members;
    for (size_t i = 0; i < std::size(cases); ++i)
        members.push_back({.name = "t" + std::to_string(i), .data = "x", .time = cases[i].time, .date = cases[i].date});
    // The empty member is stamped too.
    members.push_back({.name = "empty", .data = "", .time = 0x7A8F, .date = 0x5A2C});
    Extraction e = Extract(MakeZip(members));
    ASSERT_EQ(e.code, 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ModificationTime(e.host("out/t" + std::to_string(i))), cases[i].expected) << i;
    EXPECT_EQ(ModificationTime(e.host("out/empty")), LocalTime(2025, 1, 12, 15, 20, 30));
}

TEST(MemberData, ADateTheSystemWouldRefuseLeavesTheFileUnstamped) {
    // 31 April passes the clamps.
    Extraction e = Extract(MakeZip({{.name = "a", .data = "x", .date = 45 << 9 | 4 << 5 | 31}}));
    ASSERT_EQ(e.code, 0);
    EXPECT_NE(ModificationTime(e.host("out/a")), LocalTime(2025, 5, 1, 15, 20, 30));
    EXPECT_GT(ModificationTime(e.host("out/a")), LocalTime(2025, 6, 1, 0, 0, 0));
}

TEST(MemberData, FailuresAfterTheFileIsCreated) {
    std::string damaged = RawDeflate(Mixed(10000, 7));
    damaged[damaged.size() / 2] ^= 0x55;
    char badCrc[200];
    std::snprintf(badCrc, sizeof badCrc,
                  "ZIP damaged: file C:\\out\\m.bin: Bad CRC %08x (should be 12345678).  Possible "
                  "cause: file transfer error.",
                  unsigned(crc32(0, reinterpret_cast<const Bytef*>("data"), 4)));
    struct Case {
        const char* what;
        Member member;
        std::string message;  // empty: a CRC message the decoder's damage decides
        std::string left;     // what the output file holds afterwards
    } cases[] = {
        {"bad CRC", {.name = "m.bin", .data = "data", .crc = 0x12345678}, badCrc, "data"},
        {"damaged stream", {.name = "m.bin", .data = Mixed(10000, 7), .crc = 0x0BADC0DE, .body = damaged},
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction e = Extract(MakeZip({{.name = "before.txt", .data = "stays"}, c.member}));
        EXPECT_EQ(e.code, 2);
        ASSERT_EQ(e.boxes.size(), 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(e.boxes[0].text, c.message);
            EXPECT_EQ(ReadFile(e.host("out/m.bin")), c.left);
        } else {
            // No message from the decoder: the CRC test names the file.
            EXPECT_EQ(e.boxes[0].text.rfind("ZIP damaged: file C:\\out\\m.bin: Bad CRC ", 0), 0u)
                << e.boxes[0].text;
            EXPECT_NE(e.boxes[0].text.find("(should be 0badc0de)"), std::string::npos);
        }
        EXPECT_TRUE(Exists(e.host("out/m.bin")));
        EXPECT_EQ(ReadFile(e.host("out/before.txt")), "stays");
    }
    // An unsupported method without data is never tested.
    Extraction e = Extract(MakeZip({{.name = "m.bin", .data = "", .method = 12}}));
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
}

TEST(MemberData, TheBadCrcFileStaysCompleteAndStamped) {
    std::string data = Mixed(5000, 8);
    Extraction e = Extract(MakeZip({{.name = "m.bin", .data = data, .crc = 1}}));
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(ReadFile(e.host("out/m.bin")), data);
    EXPECT_EQ(ModificationTime(e.host("out/m.bin")), LocalTime(2025, 1, 12, 15, 20, 30));
}

TEST(MemberData, AnOutputFileThatCannotBeCreated) {
    // A file where a folder of the path should be: nothing is made below it.
    Extraction e = Extract(MakeZip({{.name = "a/b", .data = "file"}, {.name = "a/b/c.txt", .data = "x"}}));
    EXPECT_EQ(e.code, 2);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text, "Can't create output file: C:\\out\\a\\b\\c.txt");
    EXPECT_EQ(ReadFile(e.host("out/a/b")), "file");
}

// /dev/full takes the file but no byte of it: every write fails.
TEST(MemberData, AFailedWriteStopsTheRunNamingTheFile) {
    for (size_t size : {100, 2048, 70000}) {
        SCOPED_TRACE(size);
        Options o;
        o.target = "Z:\\dev";
        o.overwrite = 1;
        Extraction e = Extract(MakeZip({{.name = "full", .data = Mixed(size, 1)}}), o);
        EXPECT_EQ(e.code, 2);
        ASSERT_FALSE(e.boxes.empty());
        EXPECT_EQ(e.boxes.back().text, "Error writing to Z:\\dev\\full.  Possible cause: disk full.");
    }
}

// The pump after each write turns a click on the dialog into the abort
// question: No goes on, Yes leaves the member's file with exactly the pieces
// written before it, unstamped.
TEST(MemberData, TheAbortQuestionAfterAWrite) {
    std::string data = Mixed(10000, 6);
    auto archive = MakeZip({{.name = "m.bin", .data = data, .method = 0}});
    Options o;
    o.answers = {Id::No};
    o.queued = {{nullptr, 0x201 /* Wm::LButtonDown */, 0, 0}};
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 0);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(ReadFile(e.host("out/m.bin")), data);

    o.answers = {Id::Yes};
    e = Extract(archive, o);
    EXPECT_EQ(e.code, 2);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text, "Abort unzip operation?");
    EXPECT_EQ(ReadFile(e.host("out/m.bin")), data.substr(0, 2048));
    EXPECT_NE(ModificationTime(e.host("out/m.bin")), LocalTime(2025, 1, 12, 15, 20, 30));
}

TEST(MemberData, AnEncryptedMemberShorterThanItsHeaderIsDamaged) {
    // Eight bytes where the header needs twelve: the header test would read
    // on into the next four bytes (here the header's own last four, so that
    // it would pass), where every other reader sees the next record.
    std::string header = Encrypt("", "pw", 0);
    auto archive = LocalRecords({{.name = "short.txt", .data = "", .method = 0, .password = "pw",
                                  .body = header.substr(0, 8)}});
    auto rest = MakeZip({{.name = "z", .data = "z"}});
    archive.insert(archive.end(), header.begin() + 8, header.end());
    archive.insert(archive.end(), rest.begin(), rest.end());
    Options o;
    o.password = "pw";
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 2);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text, "Zip file is damaged, truncated, or has been changed since it was created.   "
                               "If you downloaded this file, try downloading again.");
    EXPECT_FALSE(Exists(e.host("out/short.txt")));
    EXPECT_FALSE(Exists(e.host("out/z")));
}

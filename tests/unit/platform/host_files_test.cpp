// The host's files and file system: buffered reads and writes that behave
// exactly as direct ones, Windows paths (UNC shares included), drive types,
// volume labels, the environment and the Windows folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "support/extract_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

// A fresh machine with C: on a fresh folder.
std::string FreshDriveC() {
    HostReset();
    std::string root = FreshFolder();
    Host().files.driveRoots['C'] = root;
    return root;
}

std::string Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = char(random());
    return s;
}

}  // namespace

// Random reads and moves, checked against the file's bytes.
TEST(HostFiles, ReadsAndSeeksSeeTheFilesBytes) {
    std::string root = FreshDriveC();
    const std::string content = Random(300000, 1);
    WriteFile(root + "/f.bin", content);
    PlatFile f = PlatOpenFile("C:\\f.bin", kOpenReadDenyWrite);
    ASSERT_GT(f, 0);
    std::mt19937 random(2);
    int64_t position = 0;
    std::vector<uint8_t> buffer(200000);
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 4) {
        case 0: {  // a relative move, often a short one
            int32_t by = random() % 2 ? int32_t(random() % 64) : int32_t(random() % 200000) - 100000;
            int64_t want = position + by;
            int32_t at = PlatSeekFile(f, by, kSeekCur);
            if (want < 0) {
                EXPECT_EQ(at, -1);  // refused; nothing moves
            } else {
                EXPECT_EQ(at, want);
                position = want;
            }
            break;
        }
        case 1: {
            int32_t to = int32_t(random() % 320000);
            EXPECT_EQ(PlatSeekFile(f, to, kSeekSet), to);
            position = to;
            break;
        }
        case 2: {
            int32_t by = -int32_t(random() % 1000);
            EXPECT_EQ(PlatSeekFile(f, by, kSeekEnd), int32_t(content.size()) + by);
            position = int64_t(content.size()) + by;
            break;
        }
        default: {
            uint32_t count = random() % 8 ? random() % 2049 : random() % 200000;
            int32_t got = PlatReadFile(f, buffer.data(), count);
            int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(content.size()) - position));
            ASSERT_EQ(got, expected) << "step " << step;
            ASSERT_EQ(std::memcmp(buffer.data(), content.data() + position, size_t(got)), 0) << "step " << step;
            position += got;
        }
        }
    }
    PlatCloseFile(f);
}

TEST(HostFiles, NothingReadAheadOutlivesTheClose) {
    std::string root = FreshDriveC();
    WriteFile(root + "/f.bin", "first version of the file");
    char buffer[16] = {};
    PlatFile f = PlatOpenFile("C:\\f.bin", kOpenReadDenyNone);
    ASSERT_EQ(PlatReadFile(f, buffer, 5), 5);
    PlatCloseFile(f);
    WriteFile(root + "/f.bin", "second");
    f = PlatOpenFile("C:\\f.bin", kOpenReadDenyNone);
    ASSERT_EQ(PlatReadFile(f, buffer, 10), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    PlatCloseFile(f);
}

// Writes of every size the core makes, in order: the file holds exactly
// their bytes once it is stamped, and the close writes nothing after the
// stamp, so the time stays.
TEST(HostFiles, WritesKeepBytesAndOrderAndTheStampStays) {
    std::string root = FreshDriveC();
    std::mt19937 random(3);
    std::string expected;
    PlatFile f = PlatCreateFile("C:\\out.bin");
    ASSERT_GT(f, 0);
    for (int i = 0; i < 100; ++i) {
        uint32_t count = i == 99 ? 1000 : (random() % 5 ? 2048 : random() % 70000 + 1);
        std::string piece = Random(count, uint32_t(i));
        ASSERT_EQ(PlatWriteFile(f, piece.data(), count), int32_t(count));
        expected += piece;
    }
    PlatStampFile(f, 44 << 9 | 6 << 5 | 15, 9 << 11 | 8 << 5 | 7);
    EXPECT_EQ(ReadFile(root + "/out.bin"), expected);  // before the close
    PlatCloseFile(f);
    EXPECT_EQ(ReadFile(root + "/out.bin"), expected);
    EXPECT_EQ(ModificationTime(root + "/out.bin"), LocalTime(2024, 6, 15, 9, 8, 14));
}

// A stamp is taken in the zone that applies when it is made: TZ as it
// stands, the system's zone when it is not set, whatever zone came before;
// and the environment the program sees stays as it was.
TEST(HostFiles, StampsFollowTheTimeZoneAndLeaveTheEnvironmentAsItWas) {
    std::string root = FreshDriveC();
    const char* saved = std::getenv("TZ");
    std::string savedValue = saved ? saved : "";
    const int64_t utc = 1579089600;  // 2020-01-15 12:00:00 UTC
    struct Case {
        const char* zone;  // nullptr: TZ not set
        int64_t offset;    // of local time from UTC, in seconds
    } cases[] = {{nullptr, 0}, {"America/New_York", -5 * 3600}, {nullptr, 0},
                 {"Asia/Tokyo", 9 * 3600}, {"UTC", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone ? c.zone : "not set");
        if (c.zone) setenv("TZ", c.zone, 1);
        else unsetenv("TZ");
        int64_t expected = c.zone ? utc - c.offset : LocalTime(2020, 1, 15, 12, 0, 0);
        PlatFile f = PlatCreateFile("C:\\stamped.txt");
        ASSERT_GT(f, 0);
        PlatStampFile(f, 40 << 9 | 1 << 5 | 15, 12 << 11);
        PlatCloseFile(f);
        EXPECT_EQ(ModificationTime(root + "/stamped.txt"), expected);
        const char* now = std::getenv("TZ");
        EXPECT_EQ(now ? std::string(now) : std::string("not set"), c.zone ? c.zone : "not set");
    }
    if (saved) setenv("TZ", savedValue.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// An abandoned file (the run unwound, or the program ended) holds what the
// logical writes wrote.
TEST(HostFiles, ClosingWritesWhatIsPending) {
    std::string root = FreshDriveC();
    std::string piece = Random(2048, 4);
    PlatFile f = PlatCreateFile("C:\\a.bin");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PlatWriteFile(f, piece.data(), 2048), 2048);
    PlatCloseFile(f);
    EXPECT_EQ(ReadFile(root + "/a.bin"), piece + piece + piece);

    PlatFile g = PlatCreateFile("C:\\b.bin");
    ASSERT_EQ(PlatWriteFile(g, piece.data(), 2048), 2048);
    HostReset();  // as a process end
    EXPECT_EQ(ReadFile(root + "/b.bin"), piece);
}

// A file beyond the process's size limit: every physical write past it
// fails. Held-back pieces fail at the write that sends them out.
TEST(HostFiles, AFailedPhysicalWriteIsReportedAtTheWriteThatTriggeredIt) {
    std::string root = FreshDriveC();
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    std::string piece(2048, 'p');
    std::vector<int32_t> results;
    PlatFile f = PlatCreateFile("C:\\limited.bin");
    for (int i = 0; i < 40; ++i) results.push_back(PlatWriteFile(f, piece.data(), 2048));
    int32_t tail = PlatWriteFile(f, "tail", 4);
    PlatCloseFile(f);
    PlatFile g = PlatCreateFile("C:\\large.bin");
    std::string large(70000, 'l');
    int32_t largeWrite = PlatWriteFile(g, large.data(), uint32_t(large.size()));
    PlatCloseFile(g);

    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    // 31 pieces held, the 32nd sends 64 KiB out and fails.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(results[i], 2048) << i;
    EXPECT_EQ(results[31], -1);
    for (int i = 32; i < 40; ++i) EXPECT_EQ(results[i], 2048) << i;
    EXPECT_EQ(tail, -1);  // the tail sends the eight pieces held since
    // A write too large to hold back goes out at once: what the system took.
    EXPECT_EQ(largeWrite, 10000);
    EXPECT_EQ(fs::file_size(root + "/large.bin"), 10000u);
}

TEST(HostFiles, ADeviceIsWrittenThrough) {
    HostReset();
    PlatFile f = PlatCreateFile("Z:\\dev\\full");
    ASSERT_GT(f, 0);
    EXPECT_EQ(PlatWriteFile(f, std::string(2048, 'x').data(), 2048), -1);
    PlatCloseFile(f);
}

TEST(HostFiles, PathKinds) {
    std::string root = FreshDriveC();
    fs::create_directories(root + "/folder");
    WriteFile(root + "/folder/file.txt", "x");
    struct Case {
        const char* path;
        PlatPathKind kind;
    } cases[] = {
        {"C:\\folder", kPathFolder},        {"C:\\folder\\file.txt", kPathFile},
        {"C:/folder/file.txt", kPathFile},  {"C:\\folder\\", kPathMissing},  // as FindFirstFileA
        {"C:\\missing", kPathMissing},      {"Q:\\folder", kPathMissing},
        {"\\\\nobody\\share\\x", kPathMissing},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatPathInfo(c.path), c.kind) << c.path;
    EXPECT_EQ(PlatCreateFolder("C:\\folder\\new"), 1);
    EXPECT_EQ(PlatCreateFolder("C:\\folder\\new"), 0);  // it exists
    EXPECT_EQ(PlatCreateFolder("C:\\no\\such\\parent"), 0);
    EXPECT_TRUE(fs::is_directory(root + "/folder/new"));
}

TEST(HostFiles, UncNamesReachOnlyTheMachinesShares) {
    std::string share = FreshDriveC();
    Host().files.uncRoots["\\\\Server\\Docs"] = share;
    struct Case {
        const char* path;
        std::string host;
    } cases[] = {
        {"\\\\server\\docs\\a\\b.txt", share + "/a/b.txt"},
        {"//SERVER/DOCS/a", share + "/a"},
        {"\\\\server\\docs", share + "/"},
        {"\\\\server\\other\\a", ""},
        {"\\\\server", ""},
        {"\\\\\\a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HostPathFromWindows(c.path), c.host) << c.path;
    EXPECT_EQ(PlatDriveType("\\\\server\\docs\\"), 4u);
    EXPECT_EQ(PlatDriveType("\\\\server\\other\\"), 1u);
}

TEST(HostFiles, DriveTypes) {
    const std::string root = FreshDriveC();
    Host().files.driveTypes['A'] = 2;
    Host().files.driveRoots['A'] = root;
    Host().files.driveTypes['R'] = 5;
    struct Case {
        const char* root;
        uint32_t type;
    } cases[] = {{"C:\\", 3}, {"c:\\", 3}, {"Z:\\", 3}, {"A:\\", 2}, {"R:\\", 5}, {"Q:\\", 1}, {"1:\\", 1}};
    for (const Case& c : cases) EXPECT_EQ(PlatDriveType(c.root), c.type) << c.root;
}

TEST(HostFiles, VolumeLabels) {
    std::string root = FreshDriveC();
    char label[12];
    EXPECT_EQ(PlatVolumeLabel("C:\\", label, sizeof label), 1);
    EXPECT_STREQ(label, "");  // a volume without a label
    WriteFile(root + "/.windows-label", "PKBACK# 001\r\nsecond line\n");
    EXPECT_EQ(PlatVolumeLabel("C:\\", label, sizeof label), 1);
    EXPECT_STREQ(label, "PKBACK# 001");
    EXPECT_EQ(PlatVolumeLabel("C:\\", label, 7), 1);
    EXPECT_STREQ(label, "PKBACK");
    EXPECT_EQ(PlatVolumeLabel("Q:\\", label, sizeof label), 0);
}

TEST(HostFiles, EnvironmentAndFolders) {
    std::string root = FreshDriveC();
    setenv("MARLUP_TEST_VARIABLE", "C:\\some\\folder", 1);
    char buffer[8];
    EXPECT_EQ(PlatEnvironmentVariable("MARLUP_TEST_VARIABLE", buffer, sizeof buffer), 14u);
    EXPECT_STREQ(buffer, "C:\\some");  // cut to the buffer
    unsetenv("MARLUP_TEST_VARIABLE");
    EXPECT_EQ(PlatEnvironmentVariable("MARLUP_TEST_VARIABLE", buffer, sizeof buffer), 0u);

    char folder[300];
    Host().files.windowsFolder = "C:\\WINDOWS";
    EXPECT_EQ(PlatWindowsDirectory(folder, sizeof folder), 10u);
    EXPECT_STREQ(folder, "C:\\WINDOWS");
    Host().files.windowsFolder.clear();
    uint32_t n = PlatWindowsDirectory(folder, sizeof folder);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(PlatPathInfo(folder), kPathFolder);  // the default exists

    ASSERT_EQ(PlatSetCurrentDirectory("C:\\"), 1);
    n = PlatCurrentDirectory(folder, sizeof folder);
    EXPECT_EQ(std::string(folder), WindowsPathFromHost(fs::canonical(root).string()));
    EXPECT_EQ(n, strlen(folder));
    char small[4];
    EXPECT_EQ(PlatCurrentDirectory(small, sizeof small), n);
    EXPECT_EQ(strlen(small), 3u);
}

// Names as Windows finds them: a name that differs from an existing entry
// only in case is that entry, for files and folders alike, with letters
// beyond ASCII too.
TEST(HostNames, ANameDifferingOnlyInCaseLandsOnTheExistingEntry) {
    std::string root = FreshDriveC();
    fs::create_directories(root + "/Docs");
    fs::create_directories(root + "/\xC3\x89t\xC3\xA9");  // "Été" in UTF-8
    WriteFile(root + "/Docs/ReadMe.txt", "old");
    EXPECT_EQ(PlatPathInfo("C:\\DOCS"), kPathFolder);
    EXPECT_EQ(PlatPathInfo("C:\\docs\\README.TXT"), kPathFile);
    EXPECT_EQ(PlatPathInfo("C:\\\xC9T\xC9"), kPathFolder);  // "ÉTÉ" in code page 1252
    EXPECT_EQ(PlatCreateFolder("C:\\DOCS"), 0);             // it exists
    EXPECT_EQ(PlatCreateFolder("C:\\docs\\New"), 1);
    EXPECT_EQ(PlatCreateFolder("C:\\\xE9t\xE9\\sub"), 1);

    PlatFile f = PlatCreateFile("C:\\docs\\readme.TXT");
    ASSERT_GT(f, 0);
    ASSERT_EQ(PlatWriteFile(f, "new", 3), 3);
    PlatCloseFile(f);
    f = PlatOpenFile("C:\\DOCS\\new\\..\\README.txt", kOpenReadDenyWrite);
    ASSERT_GT(f, 0);
    PlatCloseFile(f);
    char name[64];
    ASSERT_EQ(PlatLongFileName("C:\\docs\\readme.txt", name, sizeof name), 1);
    EXPECT_STREQ(name, "ReadMe.txt");
    EXPECT_EQ(Tree(root), (std::map<std::string, std::string>{{"Docs", "d"},
                                                              {"Docs/New", "d"},
                                                              {"Docs/ReadMe.txt", "new"},
                                                              {"\xC3\x89t\xC3\xA9", "d"},
                                                              {"\xC3\x89t\xC3\xA9/sub", "d"}}));
}

// The names of a folder once read answer for it until it changes: a name
// missing there is missing, one added from outside is found once the folder
// shows the change, one this layer made is found at once, and a file created
// by another case lands on the existing entry.
TEST(HostNames, AFoldersNamesOnceReadFollowItsChanges) {
    std::string root = FreshDriveC();
    fs::create_directories(root + "/Box");
    WriteFile(root + "/Box/One.txt", "1");
    EXPECT_EQ(PlatPathInfo("C:\\Box\\ONE.TXT"), kPathFile);  // reads the folder's names
    EXPECT_EQ(PlatPathInfo("C:\\Box\\two.txt"), kPathMissing);

    WriteFile(root + "/Box/Two.TXT", "2");
    // The folder's change time moves on, whatever the clock's grain.
    struct stat st;
    ASSERT_EQ(stat((root + "/Box").c_str(), &st), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 7, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/Box").c_str(), times, 0), 0);
    EXPECT_EQ(PlatPathInfo("C:\\Box\\two.txt"), kPathFile);

    PlatFile f = PlatCreateFile("C:\\Box\\Three.txt");
    ASSERT_GT(f, 0);
    PlatCloseFile(f);
    EXPECT_EQ(PlatPathInfo("C:\\Box\\THREE.TXT"), kPathFile);
    f = PlatCreateFile("C:\\Box\\TWO.txt");
    ASSERT_GT(f, 0);
    ASSERT_EQ(PlatWriteFile(f, "x", 1), 1);
    PlatCloseFile(f);
    EXPECT_EQ(Tree(root), (std::map<std::string, std::string>{
                              {"Box", "d"}, {"Box/One.txt", "1"}, {"Box/Three.txt", ""}, {"Box/Two.TXT", "x"}}));

    // Where this layer made a file last, one added from outside is found
    // too, and one removed from outside is gone, while the names of another
    // folder have been read meanwhile.
    fs::create_directories(root + "/Bag");
    EXPECT_EQ(PlatPathInfo("C:\\Bag\\one.txt"), kPathMissing);
    WriteFile(root + "/Box/Four.txt", "4");
    fs::remove(root + "/Box/One.txt");
    ASSERT_EQ(stat((root + "/Box").c_str(), &st), 0);
    times[1] = {st.st_mtim.tv_sec + 7, 0};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/Box").c_str(), times, 0), 0);
    EXPECT_EQ(PlatPathInfo("C:\\Box\\FOUR.txt"), kPathFile);
    EXPECT_EQ(PlatPathInfo("C:\\Box\\One.txt"), kPathMissing);
}

// Two host names that differ only in case: the one asked for as it stands
// is the one used, whether the folder's names were read before or not.
TEST(HostNames, ANameThereAsItStandsIsThatEntry) {
    std::string root = FreshDriveC();
    fs::create_directories(root + "/Box");
    WriteFile(root + "/Box/Read.me", "1");
    WriteFile(root + "/Box/READ.ME", "2");
    for (const char* name : {"C:\\Box\\READ.ME", "C:\\Box\\Read.me"}) {
        EXPECT_EQ(PlatPathInfo("C:\\Box\\missing.txt"), kPathMissing);  // reads the folder's names
        PlatFile f = PlatCreateFile(name);
        ASSERT_GT(f, 0);
        ASSERT_EQ(PlatWriteFile(f, name + 7, 7), 7);  // its own name
        PlatCloseFile(f);
    }
    EXPECT_EQ(Tree(root), (std::map<std::string, std::string>{
                              {"Box", "d"}, {"Box/READ.ME", "READ.ME"}, {"Box/Read.me", "Read.me"}}));
}

// Names kept as Wine keeps them: the program's code-page text is UTF-8 on
// the host, and host names come back in the code page.
TEST(HostNames, CodePageTextIsUtf8OnTheHost) {
    struct Case {
        uint32_t codePage;
        std::string windows;  // a name in that code page
        std::string host;     // the same name in UTF-8
    } cases[] = {
        {1252, "r\xE9sum\xE9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
        {1252, "\x80 \x9C.txt", "\xE2\x82\xAC \xC5\x93.txt"},                // euro, oe
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {932, "\x95\x5C\\\x93\xFA", "\xE8\xA1\xA8/\xE6\x97\xA5"},  // a backslash as a second byte
        {437, "\x91o\x86.txt", "\xC3\xA6o\xC3\xA5.txt"},
        {1252, "plain.txt", "plain.txt"},
        {1252, "\x81.txt", "\x81.txt"},  // a byte the page leaves undefined stays as it is
        // A host name the page cannot hold reaches the program as it is, and back.
        {1252, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    };
    for (const Case& c : cases) {
        std::string root = FreshDriveC();
        Host().process.codePage = c.codePage;
        EXPECT_EQ(HostPathFromWindows("C:\\" + c.windows), root + "/" + c.host) << c.codePage;
        EXPECT_EQ(WindowsPathFromHost(root + "/" + c.host), "C:\\" + c.windows) << c.codePage;
    }
}

// The host platform's discarding output side: the calls the extraction
// makes behave as on a real, empty drive, and nothing reaches the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host/host_platform.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

// Every test leaves an ordinary machine behind.
class HostDiscard : public testing::Test {
protected:
    void TearDown() override { HostReset(); }
};

// Drive V: maps to a real, empty folder, so that a write that slipped past
// the discarding side would show there.
fs::path DiscardingMachine() {
    HostReset();
    const fs::path root = FreshFolder("discard");
    Host().files.driveRoots['V'] = root.string();
    Host().files.discardOutput = true;
    return root;
}

TEST_F(HostDiscard, FoldersFollowAFileSystemsRules) {
    const fs::path root = DiscardingMachine();
    struct Step {
        const char* what;
        int (*call)(const char*);
        const char* path;
        int result;
    } steps[] = {
        {"a folder in the root", PlatCreateFolder, "V:\\docs", 1},
        {"the same folder again", PlatCreateFolder, "V:\\docs", 0},
        {"the same in other case and separators", PlatCreateFolder, "v:/DOCS/", 0},
        {"a folder whose parent is missing", PlatCreateFolder, "V:\\none\\sub", 0},
        {"a folder inside the first", PlatCreateFolder, "V:\\Docs\\sub", 1},
        {"the drive itself", PlatCreateFolder, "V:\\", 0},
    };
    for (const Step& s : steps) EXPECT_EQ(s.call(s.path), s.result) << s.what;

    struct Look {
        const char* path;
        PlatPathKind kind;
    } looks[] = {
        {"V:\\docs", kPathFolder}, {"v:\\DOCS\\SUB", kPathFolder}, {"V:\\docs\\", kPathMissing},
        {"V:", kPathFolder},       {"V:\\none", kPathMissing},
    };
    for (const Look& l : looks) EXPECT_EQ(PlatPathInfo(l.path), l.kind) << l.path;
    EXPECT_EQ(Host().files.discarded.folders, 2u);
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(HostDiscard, FilesAreCountedAndDropped) {
    const fs::path root = DiscardingMachine();
    ASSERT_EQ(PlatCreateFolder("V:\\out"), 1);
    uint64_t told = 0;
    Host().files.discarded.onWrite = [&](uint64_t bytes) { told = bytes; };

    const PlatFile file = PlatCreateFile("V:\\out\\a.txt");
    ASSERT_NE(file, kFileError);
    char piece[2048] = {};
    EXPECT_EQ(PlatWriteFile(file, piece, 2048), 2048);
    EXPECT_EQ(PlatWriteFile(file, piece, 7), 7);
    EXPECT_EQ(told, 2055u);
    EXPECT_EQ(PlatReadFile(file, piece, 1), -1) << "an output file is not read";
    PlatStampFile(file, 0x5A21, 0x6000);
    PlatCloseFile(file);
    EXPECT_EQ(PlatWriteFile(file, piece, 1), -1) << "a closed handle takes nothing";
    EXPECT_EQ(PlatPathInfo("V:\\OUT\\A.TXT"), kPathFile);

    struct Create {
        const char* path;
        bool made;
    } creates[] = {
        {"V:\\out\\A.TXT", true},     // an existing file is emptied
        {"V:\\out", false},           // a folder is no file
        {"V:\\missing\\b.txt", false},
        {"V:\\out\\", false},
    };
    for (const Create& c : creates) {
        const PlatFile f = PlatCreateFile(c.path);
        EXPECT_EQ(f != kFileError, c.made) << c.path;
        if (f != kFileError) PlatCloseFile(f);
    }
    EXPECT_EQ(Host().files.discarded.files, 2u);
    EXPECT_EQ(Host().files.discarded.bytes, 2055u);
    EXPECT_TRUE(fs::is_empty(root));
}

// Without the flag the same calls reach the drive's folder: the test above
// would see a write that escaped.
TEST_F(HostDiscard, OffMeansTheRealFileSystem) {
    const fs::path root = DiscardingMachine();
    Host().files.discardOutput = false;
    ASSERT_EQ(PlatCreateFolder("V:\\real"), 1);
    const PlatFile file = PlatCreateFile("V:\\real\\a.txt");
    ASSERT_NE(file, kFileError);
    EXPECT_EQ(PlatWriteFile(file, "abc", 3), 3);
    PlatCloseFile(file);
    EXPECT_EQ(ReadText(root / "real" / "a.txt"), "abc");
}

}  // namespace

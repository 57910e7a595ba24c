// Output paths, folders and the overwrite question.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "common/text.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "extract/output_paths.h"
#include "platform/host/host_faults.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

std::string Joined(const std::string& folder, const std::string& name) {
    PrepareCore();
    CopyText(Startup.TargetFolder, folder.c_str(), kTargetFolderSize);
    CopyText(Archive.MemberPath, name.c_str(), kMemberPathSize);
    BuildTargetPath();
    return Archive.MemberPath;
}

const Member kA{.name = "a.txt", .data = "new content"};

}  // namespace

TEST(OutputPaths, TargetPathJoinsFolderAndName) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\Temp", "a.txt", "C:\\Temp\\a.txt"},
        {"C:\\Temp\\", "a.txt", "C:\\Temp\\a.txt"},
        {"C:\\Temp/", "a.txt", "C:\\Temp\\a.txt"},
        {"C:\\Temp", "/docs/a.txt", "C:\\Temp\\docs\\a.txt"},
        {"C:\\Temp", "\\\\x.txt", "C:\\Temp\\\\x.txt"},
        {"C:\\Temp", "d/e/f.txt", "C:\\Temp\\d\\e\\f.txt"},
        {"C:/Temp", "a.txt", "C:\\Temp\\a.txt"},
        {"\\\\server\\share", "a.txt", "\\\\server\\share\\a.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Joined(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

TEST(OutputPaths, TheLongestTargetPathFitsWhole) {
    std::string folder = "C:\\" + std::string(257, 'f');  // 260 characters
    std::string name = std::string(199, 'n') + "x";         // 200 characters
    std::string path = Joined(folder, name);
    EXPECT_EQ(path.size(), 461u);
    EXPECT_EQ(path, folder + "\\" + name);
}

TEST(OutputPaths, FoldersAreMadeInOrderAndOnlyWhenMissing) {
    auto archive = MakeZip({{.name = "a/b/c.txt", .data = "c"}, {.name = "a/b/d/", .method = 0},
                            {.name = "a/b/d/", .method = 0}, {.name = "e/f.txt", .data = "f"}});
    Options o;
    o.target = "C:\\x\\y";  // neither exists yet
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(Tree(e.host("x")), (std::map<std::string, std::string>{
                                     {"y", "d"}, {"y/a", "d"}, {"y/a/b", "d"}, {"y/a/b/c.txt", "c"},
                                     {"y/a/b/d", "d"}, {"y/e", "d"}, {"y/e/f.txt", "f"}}));
}

// Members come folder by folder; the folders a member shares with the one
// before are looked at once, at the deepest, however deep they lie, and the
// link test looks only at what lies below the folders it holds from the
// member before: the member's own name.
TEST(OutputPaths, FoldersSharedWithTheMemberBeforeAreLookedAtOnce) {
    struct Looks {
        double pathInfo, linkSteps;
    };
    auto looksPerLaterMember = [](const std::string& folder) {
        auto looks = [&](int members) {
            std::vector<Member> list;
            for (int i = 0; i < members; ++i) list.push_back({.name = folder + "f" + std::to_string(i), .data = "x"});
            Options o;
            o.before = [](const std::string&) { HostResetFaults(); };
            Extraction e = Extract(MakeZip(list), o);
            EXPECT_EQ(e.code, 0);
            EXPECT_EQ(e.filesUnzipped, uint32_t(members));
            return std::make_pair(HostLookups(kHostPathInfo), HostLookups(kHostLinkStep));
        };
        // The second member's walk is the first to find the folders the
        // first member made, and takes them: its steps are the members'
        // after it.
        auto one = looks(1);
        auto two = looks(2);
        auto ten = looks(10);
        return Looks{(ten.first - one.first) / 9.0, (ten.second - two.second) / 8.0};
    };
    // One look for the folders, one for the file (the overwrite question);
    // one step of the link test, the file's own name.
    for (const char* folder : {"a/", "a/b/c/d/e/f/", "com/google/common/cache/"}) {
        SCOPED_TRACE(folder);
        Looks l = looksPerLaterMember(folder);
        EXPECT_EQ(l.pathInfo, 2.0);
        EXPECT_EQ(l.linkSteps, 1.0);
    }
}

// What the member before made is looked at again: a folder removed in
// between is made again, not written into as if it stood.
TEST(OutputPaths, AFolderRemovedBetweenTwoMembersIsMadeAgain) {
    for (const char* removed : {"out/a", "out/a/b", "out"}) {
        SCOPED_TRACE(removed);
        Options o;
        o.before = [&](const std::string& root) {
            HostResetFaults();
            HostObserveCalls([root, removed](const HostCall& call) {
                if (call.op == kHostStamp && call.number == 1) fs::remove_all(root + "/" + removed);
            });
        };
        Extraction e = Extract(MakeZip({{.name = "a/b/y.txt", .data = "y"}, {.name = "a/b/x.txt", .data = "x"}}), o);
        HostObserveCalls(nullptr);
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.boxes.empty());
        EXPECT_EQ(ReadFile(e.host("out/a/b/x.txt")), "x");
    }
}

TEST(OutputPaths, FolderFailures) {
    struct Case {
        const char* what;
        std::string target;
        std::string message;
    } cases[] = {
        {"a drive that does not exist", "Q:\\out",
         "Drive Q is not a valid drive, unzip operation cancelled."},
        {"a folder that cannot be made", "Z:\\proc\\marlup-cannot-exist",
         "Could not create \"Z:\\proc\\marlup-cannot-exist\" - unzip operation cancelled."},
        {"a folder below one that cannot be made", "Z:\\proc\\marlup-cannot-exist\\deeper",
         "Could not create \"Z:\\proc\\marlup-cannot-exist\" - unzip operation cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.target = c.target;
        for (auto archive : {MakeZip({kA}), MakeZip({{.name = "folder/", .method = 0}})}) {
            Extraction e = Extract(archive, o);
            EXPECT_EQ(e.code, 2);
            ASSERT_EQ(e.boxes.size(), 1u);
            EXPECT_EQ(e.boxes[0].text, c.message);
            EXPECT_EQ(e.boxes[0].flags, 0x10u);
        }
    }
}

TEST(OutputPaths, UncSharesAreNeverLookedUpOrMade) {
    std::string share = FreshFolder();
    Options o;
    o.target = "\\\\Server\\Share\\out";
    o.uncRoots = {{"\\\\server\\share", share}};
    Extraction e = Extract(MakeZip({{.name = "sub/a.txt", .data = "unc"}}), o);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(ReadFile(share + "/out/sub/a.txt"), "unc");

    // A share the machine does not have: the first folder below it cannot
    // be made.
    o.uncRoots.clear();
    e = Extract(MakeZip({kA}), o);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text,
              "Could not create \"\\\\Server\\Share\\out\" - unzip operation cancelled.");
}

TEST(OutputPaths, TheOverwriteQuestion) {
    struct Case {
        const char* what;
        int overwrite;
        std::vector<int> answers;
        int code;
        std::string left;   // a.txt afterwards
        bool asked;
    } cases[] = {
        {"Yes replaces", 0, {Id::Yes}, 0, "new content", true},
        {"No keeps and goes on", 0, {Id::No}, 0, "old", true},
        {"Cancel ends the run with code 1", 0, {Id::Cancel}, 1, "old", true},
        {"overwrite without prompting", 1, {}, 0, "new content", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The existing file is made by an earlier member of the same archive.
        auto archive = MakeZip({{.name = "a.txt", .data = "old"}, kA, {.name = "b.txt", .data = "b"}});
        Options o;
        o.overwrite = c.overwrite;
        o.answers = c.answers;
        Extraction e = Extract(archive, o);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(ReadFile(e.host("out/a.txt")), c.left);
        EXPECT_EQ(Exists(e.host("out/b.txt")), c.code == 0);
        if (!c.asked) {
            EXPECT_TRUE(e.boxes.empty());
            continue;
        }
        // Cancel brings no message of its own.
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(e.boxes[0].text, "File C:\\out\\a.txt already exists.  Overwrite file?");
        EXPECT_EQ(e.boxes[0].caption, "Marlup Self-Extractor");
        EXPECT_EQ(e.boxes[0].flags, 0x3u);  // Yes/No/Cancel, no icon, Yes the default
    }
}

TEST(OutputPaths, TheQuestionQuotesTheWholeLongestPath) {
    std::string folder = "C:\\" + std::string(200, 'f') + "\\" + std::string(56, 'g');  // 260
    std::string name = std::string(96, 'n') + "/" + std::string(103, 'm');            // 200
    auto archive = MakeZip({{.name = name, .data = "1"}, {.name = name, .data = "2"}});
    Options o;
    o.target = folder;
    o.answers = {Id::No};
    Extraction e = Extract(archive, o);
    ASSERT_EQ(e.boxes.size(), 1u);
    std::string path = folder + "\\" + std::string(96, 'n') + "\\" + std::string(103, 'm');
    EXPECT_EQ(e.boxes[0].text, "File " + path + " already exists.  Overwrite file?");
}

TEST(OutputPaths, TheMeterIsBroughtUpToDateBeforeTheQuestion) {
    auto archive = MakeZip({{.name = "big", .data = std::string(70000, 'x')},
                            {.name = "big", .data = "again"}});
    Options o;
    o.withMeter = true;
    o.totalSize = 140000;
    o.answers = {Id::No};
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 0);
    // One move at 64 KiB, one before the question with all 34 pieces.
    EXPECT_EQ(e.meterPositions, (std::vector<intptr_t>{65536 * 100 / 140000, 34 * 2048 * 100 / 140000}));
}

TEST(OutputPaths, DeclinedEncryptedMembersAreNeverTested) {
    // No password is stored: testing the member would stop the run.
    auto archive = MakeZip({{.name = "a.txt", .data = "old"},
                            {.name = "a.txt", .data = "secret", .password = "pw"},
                            {.name = "b.txt", .data = "b"}});
    Options o;
    o.answers = {Id::No};
    Extraction e = Extract(archive, o);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(ReadFile(e.host("out/a.txt")), "old");
    EXPECT_EQ(ReadFile(e.host("out/b.txt")), "b");
}

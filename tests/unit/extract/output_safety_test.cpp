// Where output may not go: links and junctions planted inside the target
// folder, and the host's default folder, which lies in a folder every user
// shares. Each attack is a small fixture; each is refused or harmless, and
// what an archive without links writes stays as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/host_faults.h"
#include "platform/platform.h"
#include "support/extract_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

std::string UnsafeName(const std::string& name) {
    return "Zip contains an unsafe file name: " + name +
           ".  Marlup Self-Extractor cannot process this Zip file.";
}

}  // namespace

// The target is C:\out (root/out); "outside" is a folder beside it that no
// member may reach. Every case first writes first.txt, which stays.
TEST(OutputSafety, LinksInsideTheTargetFolderAreRefused) {
    struct Case {
        const char* what;
        std::string link;                // under root/out, made before the run
        std::string pointsTo;            // relative to root
        Member member;
        int overwrite;
    } cases[] = {
        {"a link to a folder outside", "link", "outside", {.name = "link/pwn.txt", .data = "x"}, 0},
        {"the same link in other case", "LINK", "outside", {.name = "link/pwn.txt", .data = "x"}, 0},
        {"a link further down", "d/link", "outside", {.name = "d/link/pwn.txt", .data = "x"}, 0},
        {"a folder entry through a link", "link", "outside", {.name = "link/sub/", .method = 0}, 0},
        {"a link to a file, overwritten without a question", "a.txt", "outside/secret.txt",
         {.name = "a.txt", .data = "x"}, 1},
        {"a link to a file, asked about", "a.txt", "outside/secret.txt", {.name = "a.txt", .data = "x"}, 0},
        {"a dangling link", "a.txt", "outside/new.txt", {.name = "a.txt", .data = "x"}, 1},
        {"a dangling link to a folder", "d", "outside/newdir", {.name = "d/pwn.txt", .data = "x"}, 0},
        {"a link to the target's parent", "up", ".", {.name = "up/out/first.txt", .data = "x"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.overwrite = c.overwrite;
        o.answers = {Id::Yes};
        o.before = [&](const std::string& root) {
            fs::create_directories(root + "/outside");
            WriteFile(root + "/outside/secret.txt", "secret");
            fs::path link = root + "/out/" + c.link;
            fs::create_directories(link.parent_path());
            fs::create_symlink(root + "/" + c.pointsTo, link);
        };
        Extraction e = Extract(MakeZip({{.name = "first.txt", .data = "first"}, c.member}), o);
        EXPECT_EQ(e.code, 2);
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(e.boxes[0].text, UnsafeName(c.member.name));
        EXPECT_EQ(e.boxes[0].flags, Mb::IconError);
        EXPECT_EQ(ReadFile(e.host("out/first.txt")), "first");
        EXPECT_EQ(Tree(e.host("outside")), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
        EXPECT_EQ(e.filesUnzipped, 1u);
    }
}

// The user chooses the target folder, and it may be a link; so may any
// folder above it. Entries below it that are no links are used as before.
TEST(OutputSafety, TheTargetFolderItselfMayBeALink) {
    Options o;
    o.target = "C:\\via\\out";
    o.before = [](const std::string& root) {
        fs::create_directories(root + "/real/out/docs");
        fs::create_symlink(root + "/real", root + "/via");
    };
    Extraction e = Extract(MakeZip({{.name = "docs/a.txt", .data = "a"}, {.name = "new/", .method = 0},
                                    {.name = "new/b.txt", .data = "b"}}),
                           o);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(Tree(e.host("real")), (std::map<std::string, std::string>{{"out", "d"},
                                                                         {"out/docs", "d"},
                                                                         {"out/docs/a.txt", "a"},
                                                                         {"out/new", "d"},
                                                                         {"out/new/b.txt", "b"}}));
}

TEST(OutputSafety, TheLinkTestStopsAtTheTargetFolder) {
    std::string root = FreshFolder();
    HostReset();
    Host().files.driveRoots['C'] = root;
    fs::create_directories(root + "/real/d");
    fs::create_symlink(root + "/real", root + "/link");
    fs::create_symlink(root + "/nowhere", root + "/real/dangling");
    struct Case {
        const char* path;
        uint32_t from;
        int link;
    } cases[] = {
        {"C:\\link\\d\\x.txt", 8, 0},         // the link is the target folder
        {"C:\\link\\d\\x.txt", 3, 1},         // below C:\ it is a link
        {"C:\\link\\dangling", 8, 1},         // a link that leads nowhere is one
        {"C:\\link\\DANGLING\\x", 8, 1},      // found as Windows finds names
        {"C:\\link\\missing\\x.txt", 8, 0},   // nothing below a missing step
        {"C:\\link\\d\\\\x.txt", 8, 0},       // an empty step is no step
        {"C:\\link\\/d/x.txt", 8, 0},
        {"Q:\\x\\y", 4, 0},                    // no such drive: nothing there
    };
    for (const Case& c : cases) EXPECT_EQ(PlatPathHasLink(c.path, c.from), c.link) << c.path << " " << c.from;
}

namespace {

// Changes made on disk behind the program's back, to a target folder
// (out) that holds the folders a and a/b, beside a folder "outside".
struct BehindItsBack {
    const char* what;
    std::function<void(const std::string& out)> change;
};
const BehindItsBack kChanges[] = {
    {"a folder replaced by a link",
     [](const std::string& out) {
         fs::rename(out + "/a", out + "/a.old");
         fs::create_symlink("../outside", out + "/a");
     }},
    {"a deeper folder replaced by a link",
     [](const std::string& out) {
         fs::rename(out + "/a/b", out + "/a/b.old");
         fs::create_symlink("../../outside", out + "/a/b");
     }},
    {"a folder removed, made again, with a link inside",
     [](const std::string& out) {
         fs::remove_all(out + "/a");
         fs::create_directory(out + "/a");
         fs::create_symlink("../../outside", out + "/a/b");
     }},
    {"the target folder replaced by one with a link inside",
     [](const std::string& out) {
         fs::rename(out, out + ".old");
         fs::create_directory(out);
         fs::create_symlink("../outside", out + "/a");
     }},
    {"a link in another case in place of a folder",
     [](const std::string& out) {
         fs::rename(out + "/a", out + "/a.old");
         fs::create_symlink("../outside", out + "/A");
     }},
    {"the file's own name made a link",
     [](const std::string& out) {
         fs::create_symlink("../../../outside/b/x.txt", out + "/a/b/x.txt");
         // The folder's change time moves on, whatever the clock's grain.
         struct stat st;
         ASSERT_EQ(stat((out + "/a/b").c_str(), &st), 0);
         struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 7, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, (out + "/a/b").c_str(), times, 0), 0);
     }},
};

}  // namespace

// The link test keeps the folders it walked open for the next member; a
// change made behind it, between two members, is seen all the same.
TEST(OutputSafety, TheLinkTestSeesWhatChangedSinceItsLastWalk) {
    for (const BehindItsBack& c : kChanges) {
        SCOPED_TRACE(c.what);
        std::string root = FreshFolder();
        HostReset();
        Host().files.driveRoots['C'] = root;
        fs::create_directories(root + "/out/a/b");
        fs::create_directories(root + "/outside/b");
        EXPECT_EQ(PlatPathHasLink("C:\\out\\a\\b\\x.txt", 7), 0);
        EXPECT_EQ(PlatPathHasLink("C:\\out\\a\\b\\y.txt", 7), 0);
        c.change(root + "/out");
        EXPECT_EQ(PlatPathHasLink("C:\\out\\a\\b\\x.txt", 7), 1);
    }
}

// The same changes in a whole run, made after the first member is written
// and before the second, in the same folder, is begun: the folders that the
// first member's made or found are not taken on trust, and the second
// member is refused before anything is written through the link.
TEST(OutputSafety, ALinkPlantedBetweenTwoMembersIsRefused) {
    for (const BehindItsBack& c : kChanges) {
        SCOPED_TRACE(c.what);
        std::string out;
        Options o;
        o.before = [&](const std::string& root) {
            out = root + "/out";
            fs::create_directories(root + "/outside/b");
            HostResetFaults();
            HostObserveCalls([&](const HostCall& call) {
                if (call.op == kHostStamp && call.number == 1) c.change(out);
            });
        };
        Extraction e = Extract(MakeZip({{.name = "a/b/y.txt", .data = "first"}, {.name = "a/b/x.txt", .data = "x"}}), o);
        HostObserveCalls(nullptr);
        EXPECT_EQ(e.code, 2);
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(e.boxes[0].text, UnsafeName("a/b/x.txt"));
        EXPECT_EQ(e.filesUnzipped, 1u);
        EXPECT_EQ(Tree(e.host("outside")), (std::map<std::string, std::string>{{"b", "d"}}));
    }
}

// The link test holds the folders it walked for the path before (on
// Windows open, so that none can be renamed, removed or swapped for a
// link) and looks only at the steps below the deepest of them that the
// next path shares; one the next path does not go through is let go. Each
// line is one walk after the ones above it, with the steps it looks at.
TEST(OutputSafety, TheLinkTestWalksOnlyBelowTheFoldersItHolds) {
    std::string root = FreshFolder();
    HostReset();
    Host().files.driveRoots['C'] = root;
    std::string deep = "C:\\out\\a", deepOnHost = root + "/out/a";
    for (int i = 0; i < 40; ++i) {
        deep += "\\d";
        deepOnHost += "/d";
    }
    fs::create_directories(deepOnHost);
    fs::create_directories(root + "/out/a/b");
    fs::create_directories(root + "/out/a/c");
    fs::create_directories(root + "/out/ab");
    struct Walk {
        std::string path;
        uint64_t steps;
    } walks[] = {
        {"C:\\out\\a\\b\\x.txt", 3},   // nothing held yet
        {"C:\\out\\a\\b\\y.txt", 1},   // a and b held: the name alone
        {"C:\\out\\a\\b\\", 0},        // a folder entry of a held folder
        {"C:\\out\\a\\c\\y.txt", 2},   // a held, b let go
        {"C:\\out\\a\\b\\y.txt", 2},   // so b is walked again
        {"C:\\out\\ab\\y.txt", 2},       // "ab" is not below "a"
        {"C:\\out\\a\\b\\y.txt", 3},   // and a was let go for it
        {"C:\\out\\a\\b\\y.txt", 1},
        {"C:\\out\\A\\b\\y.txt", 3},   // another text is another walk
        {deep + "\\x.txt", 42},
        {deep + "\\y.txt", 42 - kMostHeldFolders},  // the deepest ones are not held
    };
    for (const Walk& w : walks) {
        HostResetFaults();
        EXPECT_EQ(PlatPathHasLink(w.path.c_str(), 7), 0) << w.path;
        EXPECT_EQ(HostLookups(kHostLinkStep), w.steps) << w.path;
    }
    // Let go of, every step is walked again.
    PlatForgetWalkedFolders();
    HostResetFaults();
    EXPECT_EQ(PlatPathHasLink("C:\\out\\A\\b\\y.txt", 7), 0);
    EXPECT_EQ(HostLookups(kHostLinkStep), 3u);
}

// A link planted inside the folders the link test holds, after the member
// whose walk took them and before the next one: it is below them, where
// the next member's walk looks, and the member is refused. The steps
// counted say the third member's walk began below the held folders.
TEST(OutputSafety, ALinkPlantedBelowTheHeldFoldersIsRefused) {
    struct Case {
        const char* what;
        const char* link;      // under out, made as the second member is stamped
        const char* pointsTo;  // relative to root
        const char* third;     // the member that meets it
        uint64_t steps;        // of the whole run's walks
    } cases[] = {
        // None for the first (out is not there yet), a, b and second.txt
        // for the second, then what lies below b alone.
        {"a link where the next member's folder goes", "a/b/c", "outside", "a/b/c/pwn.txt", 4},
        {"a link where the next member's file goes", "a/b/third.txt", "outside/secret.txt", "a/b/third.txt", 4},
        {"a link two folders down", "a/b/c/d", "outside", "a/b/c/d/pwn.txt", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.overwrite = 1;
        o.before = [&](const std::string& root) {
            fs::create_directories(root + "/outside");
            WriteFile(root + "/outside/secret.txt", "secret");
            HostResetFaults();
            HostObserveCalls([&, root](const HostCall& call) {
                if (call.op != kHostStamp || call.number != 2) return;
                fs::path link = root + "/out/" + c.link;
                fs::create_directories(link.parent_path());
                fs::create_symlink(root + "/" + c.pointsTo, link);
            });
        };
        Extraction e = Extract(MakeZip({{.name = "a/b/first.txt", .data = "first"},
                                        {.name = "a/b/second.txt", .data = "second"},
                                        {.name = c.third, .data = "x"}}),
                               o);
        HostObserveCalls(nullptr);
        EXPECT_EQ(e.code, 2);
        ASSERT_EQ(e.boxes.size(), 1u);
        EXPECT_EQ(e.boxes[0].text, UnsafeName(c.third));
        EXPECT_EQ(e.filesUnzipped, 2u);
        EXPECT_EQ(Tree(e.host("outside")), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
        EXPECT_EQ(HostLookups(kHostLinkStep), c.steps);
    }
}

// A change made during a member's own calls, after its link test and
// before its folder or file is made: what is made goes into the folder that
// the test looked at, wherever that folder now stands, and never through
// the link planted on its path.
TEST(OutputSafety, ALinkPlantedWithinAMemberIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        HostOperation at;  // the change is made as this call begins
        const char* member;
        std::map<std::string, std::string> inOld;  // what out/a/b.old holds after
    } cases[] = {
        {"the file's folder replaced by a link before the file is made", kHostCreate, "a/b/y.txt",
         {{"y.txt", "data"}}},
        {"the parent replaced by a link before a folder is made", kHostCreateFolder, "a/b/c/y.txt",
         {{"c", "d"}, {"c/y.txt", "data"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        Options o;
        o.before = [&](const std::string& root) {
            out = root + "/out";
            fs::create_directories(out + "/a/b");
            fs::create_directories(root + "/outside/b");
            HostResetFaults();
            HostObserveCalls([&](const HostCall& call) {
                if (call.op != c.at || call.number != 1) return;
                fs::rename(out + "/a/b", out + "/a/b.old");
                fs::create_symlink("../../outside", out + "/a/b");
            });
        };
        Extraction e = Extract(MakeZip({{.name = c.member, .data = "data"}}), o);
        HostObserveCalls(nullptr);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(Tree(e.host("outside")), (std::map<std::string, std::string>{{"b", "d"}}));
        EXPECT_EQ(Tree(out + "/a/b.old"), c.inOld);
    }
    // The file's own name made a link to a file outside: nothing is written
    // through it.
    std::string out;
    Options o;
    o.before = [&](const std::string& root) {
        out = root + "/out";
        fs::create_directories(out + "/a/b");
        fs::create_directories(root + "/outside");
        HostResetFaults();
        HostObserveCalls([&](const HostCall& call) {
            if (call.op == kHostCreate && call.number == 1)
                fs::create_symlink("../../../outside/x.txt", out + "/a/b/x.txt");
        });
    };
    Extraction e = Extract(MakeZip({{.name = "a/b/x.txt", .data = "data"}}), o);
    HostObserveCalls(nullptr);
    EXPECT_EQ(e.filesUnzipped, 0u);
    EXPECT_TRUE(Tree(e.host("outside")).empty());
}

// The host's Windows folder, whose TEMP is the default target folder when
// TMP and TEMP are not set, is the user's own: made private, and refused
// when what stands there could be another user's doing.
TEST(OutputSafety, TheHostsDefaultFolderIsTheUsersOwn) {
    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string mine = "marlup-windows-" + std::to_string(geteuid());
    struct Case {
        const char* what;
        std::function<void(const std::string& tmp)> plant;
        bool usable;
    } cases[] = {
        {"made when missing", [](const std::string&) {}, true},
        {"already there and private",
         [&](const std::string& t) {
             fs::create_directory(t + "/" + mine);
             chmod((t + "/" + mine).c_str(), 0700);
         },
         true},
        {"a link planted in its place",
         [&](const std::string& t) {
             fs::create_directory(t + "/elsewhere");
             fs::create_symlink(t + "/elsewhere", t + "/" + mine);
         },
         false},
        {"a folder others may enter",
         [&](const std::string& t) {
             fs::create_directory(t + "/" + mine);
             chmod((t + "/" + mine).c_str(), 0755);
         },
         false},
        {"a folder others may change",
         [&](const std::string& t) {
             fs::create_directory(t + "/" + mine);
             chmod((t + "/" + mine).c_str(), 0733);
         },
         false},
        {"a file", [&](const std::string& t) { WriteFile(t + "/" + mine, ""); }, false},
        {"another user's folder",
         [&](const std::string& t) {
             fs::create_directory(t + "/" + mine);
             chmod((t + "/" + mine).c_str(), 0700);
             // Only the superuser can give a folder away; others cannot
             // make this case, and skip it below.
             if (chown((t + "/" + mine).c_str(), geteuid() + 1, getegid()) != 0) fs::remove(t + "/" + mine);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tmp = FreshFolder();
        c.plant(tmp);
        if (std::string(c.what) == "another user's folder" && !fs::exists(tmp + "/" + mine)) continue;
        setenv("TMPDIR", tmp.c_str(), 1);
        HostReset();
        char folder[300] = "untouched";
        uint32_t n = PlatWindowsDirectory(folder, sizeof folder);
        if (c.usable) {
            EXPECT_EQ(std::string(folder), WindowsPathFromHost(tmp + "/" + mine));
            EXPECT_EQ(n, std::string(folder).size());
            struct stat st;
            ASSERT_EQ(lstat((tmp + "/" + mine).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(n, 0u);
            EXPECT_TRUE(!fs::exists(tmp + "/elsewhere") || fs::is_empty(tmp + "/elsewhere"));
        }
    }
    if (saved.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", saved.c_str(), 1);
}

// Output files get what the user's umask lets through, so that a private
// umask keeps decrypted content private.
TEST(OutputSafety, OutputFilesTakeTheUsersUmask) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        mode_t old = umask(mask);
        Extraction e = Extract(MakeZip({{.name = "d/a.txt", .data = "a"}}));
        umask(old);
        ASSERT_EQ(e.code, 0);
        struct stat st;
        ASSERT_EQ(stat(e.host("out/d/a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        ASSERT_EQ(stat(e.host("out/d").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
    }
}

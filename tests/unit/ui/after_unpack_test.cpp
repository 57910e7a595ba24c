// The stub's steps around its run, on the host: the program started after a
// run that unpacked everything (and only then), the wait, the exit codes and
// the temporary folder. Self-extractors come from the real builder; the
// program is answered for by a stand-in unless a test runs a real one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/installer_config.h"
#include "container/archive_state.h"
#include "container/startup.h"
#include "marlup-sfx/host_run.h"
#include "platform/host/host_process.h"
#include "ui/main_dialog.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

struct Made {
    fs::path dir, sfx, target;
};

// A self-extractor of setup.exe, data/a.txt and data/b.txt, built with the
// options, its default folder `target` inside the test's folder.
Made MakeSfx(const std::string& name, std::vector<std::string> options, bool withFolder = true) {
    HostReset();  // the drives WindowsPathFromHost maps
    Made m;
    m.dir = FreshFolder(name);
    m.target = m.dir / "target";
    fs::create_directories(m.dir / "in" / "data");
    WriteText(m.dir / "in" / "setup.exe", "#!/bin/sh\necho \"$@\" > \"$MARKER\"\nexit ${CODE:-0}\n");
    WriteText(m.dir / "in" / "data" / "a.txt", "a\n");
    WriteText(m.dir / "in" / "data" / "b.txt", "b\n");
    m.sfx = m.dir / (name + ".exe");
    std::vector<std::string> args = {"build", "--stub", StubFile(), "--from", m.dir / "in", "-o", m.sfx};
    if (withFolder) args.insert(args.end(), {"--folder", WindowsPathFromHost(m.target)});
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return m;
}

struct Seen {
    int exitCode = -1;
    std::vector<HostMessageBoxRecord> boxes;
    std::vector<HostProcessStart> starts;
    std::vector<std::string> statusTexts;
    std::vector<std::string> temporaryFolders, removed;
};

// Runs it with the tail; the person clicks Unzip once, then closes. Boxes
// are answered by `answer` (default OK or Yes). The program, when started,
// answers `programCode`, or cannot be started when that is empty.
Seen RunSfx(const Made& m, const std::string& tail, std::optional<uint32_t> programCode = 0,
         std::function<int(const HostMessageBoxRecord&)> answer = nullptr,
         std::function<void(const HostProcessStart&)> whileRunning = nullptr) {
    HostResetProcesses();
    HostProcesses().temporaryRoot = m.dir / "tmp";
    fs::create_directories(m.dir / "tmp");
    HostProcesses().startHook = [&](const HostProcessStart& start) {
        if (whileRunning) whileRunning(start);
        // A program that cannot be started: ERROR_FILE_NOT_FOUND.
        return programCode ? HostStartAnswer{33, *programCode} : HostStartAnswer{2, 0};
    };
    Seen seen;
    bool clicked = false;
    seen.exitCode = RunSelfExtractorFile(
        m.sfx, tail,
        [&](HostMachine& host, uint8_t*) {
            host.windows.messageBoxHook = [&](const HostMessageBoxRecord& box) {
                if (answer) return answer(box);
                return (box.flags & 0xF) == Mb::YesNo ? int(Id::Yes) : int(Id::Ok);
            };
            host.windows.idleHook = [&](HostWindow* dialog) {
                if (!clicked && dialog->Child(kIdUnzip)) {
                    clicked = true;
                    HostClick(dialog, kIdUnzip);
                }
            };
        });
    seen.boxes = Host().windows.boxes;
    seen.statusTexts = Host().windows.statusTexts;
    seen.starts = HostProcesses().starts;
    seen.temporaryFolders = HostProcesses().temporaryFolders;
    seen.removed = HostProcesses().removedTrees;
    HostReset();
    HostResetProcesses();
    return seen;
}

TEST(AfterUnpack, ProgramStartsByItsFullPathInTheTargetFolderAfterTheSuccessBox) {
    const Made m = MakeSfx("run", {"--run", "setup.exe /S \"D=a b\""});
    const Seen seen = RunSfx(m, "");
    const std::string target = WindowsPathFromHost(m.target);
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, "3 file(s) unzipped successfully\n\nPress OK to start setup.exe /S \"D=a b\".");
    ASSERT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(seen.starts[0].program, target + "\\setup.exe");
    EXPECT_EQ(seen.starts[0].commandLine, "\"" + target + "\\setup.exe\" /S \"D=a b\"");
    EXPECT_EQ(seen.starts[0].folder, target);
    EXPECT_TRUE(seen.starts[0].handedBack);
    EXPECT_EQ(seen.exitCode, 0);
    EXPECT_TRUE(fs::exists(m.target / "data" / "b.txt"));  // not temporary: the files stay
}

// The program is joined to the target folder as a member's name is: one
// leading separator dropped, '/' made '\\'. So the program started is the
// file that was unpacked. (The builder refuses such a command; a file made
// otherwise may carry one.)
TEST(AfterUnpack, TheProgramIsJoinedAsMembersAre) {
    for (const char* command : {"/setup.exe S", "\\setup.exe S"}) {
        SCOPED_TRACE(command);
        const Made m = MakeSfx("joined", {"--run", "setup.exe /S", "--no-crc"});
        std::string bytes = ReadText(m.sfx);
        const size_t at = bytes.find(std::string("setup.exe /S\0", 13));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 12, command);
        WriteText(m.sfx, bytes);
        const Seen seen = RunSfx(m, "");
        const std::string target = WindowsPathFromHost(m.target);
        ASSERT_EQ(seen.starts.size(), 1u);
        EXPECT_EQ(seen.starts[0].program, target + "\\setup.exe");
        EXPECT_EQ(seen.starts[0].commandLine, "\"" + target + "\\setup.exe\" S");
        const ToolRun verify = RunTool({"verify", m.sfx});
        EXPECT_EQ(verify.status, 0) << verify.err;
    }
}

TEST(AfterUnpack, UnattendedStartsWithoutABoxAndTheFolderMayEndInABackslash) {
    const Made m = MakeSfx("unattended", {"--run", "setup.exe"}, false);
    const std::string target = WindowsPathFromHost(m.target) + "\\";
    const Seen seen = RunSfx(m, " /AUTO " + target);
    EXPECT_TRUE(seen.boxes.empty());
    ASSERT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(seen.starts[0].commandLine, "\"" + target + "setup.exe\"");
}

TEST(AfterUnpack, NothingStartsAfterACancelAnAbortOrAnError) {
    struct Case {
        const char* name;
        std::function<void(const Made&)> prepare;
        std::function<int(const HostMessageBoxRecord&)> answer;
        uint32_t exitCode;  // with --exit-codes
    } cases[] = {
        // An existing file: Cancel at the overwrite question.
        {"cancel", [](const Made& m) { fs::create_directories(m.target), WriteText(m.target / "setup.exe", "old"); },
         [](const HostMessageBoxRecord& b) { return (b.flags & 0xF) == Mb::YesNoCancel ? int(Id::Cancel) : int(Id::Ok); },
         kExitCancelled},
        // A folder that cannot be made: a fatal error.
        {"error", [](const Made& m) { WriteText(m.target, "a file where the folder goes"); }, nullptr, kExitError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made m = MakeSfx(c.name, {"--run", "setup.exe", "--run-wait", "--exit-codes"});
        c.prepare(m);
        const Seen seen = RunSfx(m, "", 0, c.answer);
        EXPECT_TRUE(seen.starts.empty());
        EXPECT_EQ(seen.exitCode, int(c.exitCode));
    }
}

TEST(AfterUnpack, ExitCodesOnlyWhenAskedFor) {
    struct Case {
        const char* name;
        std::string tail;
        std::optional<uint32_t> program;  // the program's code, or it cannot start
        int withCodes, without;
    } cases[] = {
        {"unzipped, the program's own code", "", 7, 7, 0},
        {"a program's code with every bit set", "", 0xFFFFFFFFu, -1, 0},
        {"program cannot start", "", std::nullopt, 2, 0},
        // Nothing is unpacked when the information text is shown.
        {"-info", " -info", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made with = MakeSfx("codes", {"--run", "setup.exe", "--run-wait", "--exit-codes", "--info", "i"});
        EXPECT_EQ(RunSfx(with, c.tail, c.program).exitCode, c.withCodes);
        const Made without = MakeSfx("nocodes", {"--run", "setup.exe", "--run-wait", "--info", "i"});
        EXPECT_EQ(RunSfx(without, c.tail, c.program).exitCode, c.without);
    }
    // Closed without unzipping: cancelled.
    const Made closed = MakeSfx("closed", {"--exit-codes"});
    HostResetProcesses();
    const int exitCode = RunSelfExtractorFile(closed.sfx, "", [](HostMachine& host, uint8_t*) {
        host.windows.idleHook = [](HostWindow* d) { HostClick(d, kIdClose); };
    });
    EXPECT_EQ(exitCode, int(kExitCancelled));
    HostReset();
    // Unzipped with exit codes and no program: 0.
    EXPECT_EQ(RunSfx(MakeSfx("plain", {"--exit-codes"}), "").exitCode, int(kExitUnpacked));
}

// The information switch is a plain search of the whole tail, so a folder
// argument that holds the five characters shows the information text: the
// exit code must not say the files were unpacked.
TEST(AfterUnpack, InfoInsideAFolderArgumentUnpacksNothingAndItsExitCodeSaysSo) {
    const Made m = MakeSfx("infofolder", {"--run", "setup.exe", "--exit-codes", "--info", "the info text"}, false);
    const fs::path folder = m.dir / "out-information";
    const Seen seen = RunSfx(m, " /AUTO " + WindowsPathFromHost(folder));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, "the info text");
    EXPECT_TRUE(seen.starts.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(seen.exitCode, int(kExitCancelled));
}

TEST(AfterUnpack, WaitingShowsWhatItWaitsFor) {
    const Made m = MakeSfx("wait", {"--run", "setup.exe", "--run-wait"});
    const Seen seen = RunSfx(m, "");
    ASSERT_FALSE(seen.statusTexts.empty());
    EXPECT_EQ(seen.statusTexts.back(), "Waiting for setup.exe to end...");
}

TEST(AfterUnpack, TemporaryUnzipsIntoANewFolderAndRemovesItAll) {
    const Made m = MakeSfx("temporary", {"--temporary", "--run", "setup.exe", "--exit-codes"}, false);
    fs::create_directories(m.dir / "outside");
    WriteText(m.dir / "outside" / "keep.txt", "not ours");
    std::vector<std::string> seenInside;
    const Seen seen = RunSfx(m, " /NOAUTO", 5, nullptr, [&](const HostProcessStart& start) {
        const fs::path folder = HostPathFromWindows(start.folder);
        for (const auto& e : fs::recursive_directory_iterator(folder))
            seenInside.push_back(fs::relative(e.path(), folder).string());
        // What the program leaves behind, and a link out of the folder.
        WriteText(folder / "setup.log", "log");
        fs::create_directory_symlink(m.dir / "outside", folder / "data" / "link");
    });
    EXPECT_TRUE(seen.boxes.empty());  // unattended in spite of /NOAUTO
    ASSERT_EQ(seen.temporaryFolders.size(), 1u);
    ASSERT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(seen.starts[0].folder, seen.temporaryFolders[0]);
    std::sort(seenInside.begin(), seenInside.end());
    EXPECT_EQ(seenInside, (std::vector<std::string>{"data", "data/a.txt", "data/b.txt", "setup.exe"}));
    EXPECT_EQ(seen.exitCode, 5);
    EXPECT_EQ(seen.removed, seen.temporaryFolders);
    EXPECT_TRUE(fs::is_empty(m.dir / "tmp"));
    EXPECT_EQ(ReadText(m.dir / "outside" / "keep.txt"), "not ours");
}

TEST(AfterUnpack, TemporaryFolderGoesAlsoWhenNothingWasUnzipped) {
    const fs::path password = FreshFolder("password") / "pw.txt";
    WriteText(password, "secret\n");
    const Made m = MakeSfx("temporary-error", {"--temporary", "--run", "setup.exe", "--exit-codes", "--encrypt",
                                               "--password-file", password}, false);
    // OK with no password leaves the password dialog open; then it and the
    // main dialog are closed.
    const Seen seen = RunSfx(m, "");
    EXPECT_TRUE(seen.starts.empty());
    ASSERT_EQ(seen.temporaryFolders.size(), 1u);
    EXPECT_TRUE(fs::is_empty(m.dir / "tmp"));
    EXPECT_EQ(seen.exitCode, int(kExitCancelled));
}

// A folder inside the temporary folder is swapped for a link to a folder
// outside after removal listed it and before it opens it, as a process
// racing the removal would do: the link goes, and nothing it points at.
TEST(AfterUnpack, TemporaryRemovalRemovesAFolderSwappedForALinkAsTheLink) {
    const Made m = MakeSfx("temporary-swap", {"--temporary", "--run", "setup.exe"}, false);
    const fs::path outside = m.dir / "outside";
    fs::create_directories(outside / "nested");
    for (int i = 0; i < 50; ++i) WriteText(outside / ("keep" + std::to_string(i) + ".txt"), "not ours");
    WriteText(outside / "nested" / "keep.txt", "not ours");
    const auto before = TreeOf(outside);
    fs::path folder;
    int swaps = 0;
    HostResetProcesses();
    const Seen seen = RunSfx(m, "", 0, nullptr, [&](const HostProcessStart& start) {
        folder = HostPathFromWindows(start.folder);
        fs::create_directories(folder / "made" / "deeper");
        WriteText(folder / "made" / "deeper" / "f.txt", "f");
        // The hook is set once the run has reset the records.
        HostProcesses().beforeFolderOpened = [&](const std::string& path) {
            if (fs::path(path).filename() != "data") return;
            ++swaps;
            fs::rename(path, m.dir / "moved-away");
            fs::create_directory_symlink(outside, path);
        };
    });
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(TreeOf(outside), before);
    std::error_code error;
    EXPECT_FALSE(fs::exists(folder, error));
    EXPECT_FALSE(fs::is_symlink(folder / "data"));
    EXPECT_TRUE(fs::is_empty(m.dir / "tmp"));
}

// The arguments a script gives the self-extractor after a lone "--" reach
// the program as they were written; everything before stays the
// self-extractor's own.
TEST(AfterUnpack, ArgumentsAfterADoubleDashGoToTheProgram) {
    struct Case {
        const char* name;
        const char* command;  // --run
        std::string tail;     // after the quoted program name
        std::string line;     // after the program's quoted path
        std::string folder = "";  // after TARGET: the folder it unpacked into
    } cases[] = {
        {"silent install", "setup.exe /S", R"( /AUTO TARGET -- /quiet "C:\Program Files\x")",
         R"( /S /quiet "C:\Program Files\x")"},
        {"quotes and backslashes as written", "setup.exe",
         R"( /AUTO TARGET --   "a \"b\" c" d\\"e f" "g\\" PROP="a b")", R"( "a \"b\" c" d\\"e f" "g\\" PROP="a b")"},
        {"in place of %*", "setup.exe /log x %* /end", R"( /auto TARGET -- one "two words")",
         R"( /log x one "two words" /end)"},
        {"%* with nothing given", "setup.exe %*", " /auto TARGET", ""},
        {"nothing given", "setup.exe /S", " /auto TARGET --", " /S"},
        // -info after it is the program's, not the self-extractor's.
        {"-info goes on", "setup.exe", " /auto TARGET -- -info", " -info"},
        // Not standing alone, or inside quotes, it is no separator.
        {"--x is no separator", "setup.exe", " /auto \"TARGET\" --x", ""},
        {"quoted", "setup.exe", " /auto \"TARGET -- y\"", "", " -- y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made m = MakeSfx("args", {"--run", c.command}, false);
        const std::string target = WindowsPathFromHost(m.target);
        std::string tail = c.tail;
        tail.replace(tail.find("TARGET"), 6, target);
        const Seen seen = RunSfx(m, tail);
        ASSERT_EQ(seen.starts.size(), 1u);
        EXPECT_EQ(seen.starts[0].folder, target + c.folder);
        EXPECT_EQ(seen.starts[0].commandLine, "\"" + target + c.folder + "\\setup.exe\"" + c.line);
    }
    // Without --run a "--" is nothing special: the folder argument is the
    // rest of the tail, as always.
    const Made plain = MakeSfx("args-plain", {}, false);
    RunSelfExtractorFile(plain.sfx, " /auto " + WindowsPathFromHost(plain.target) + " -- x", [](HostMachine& host, uint8_t*) {
        host.windows.messageBoxHook = [](const HostMessageBoxRecord&) { return int(Id::Ok); };
    });
    EXPECT_EQ(std::string(Startup.TargetFolder), WindowsPathFromHost(plain.target) + " -- x");
    HostReset();
}

// marlup-sfx run starts a real program through the host layer, waits, and
// passes its exit code on.
TEST(AfterUnpack, HostRunStartsTheRealProgram) {
    const Made m = MakeSfx("real", {"--run", "setup.exe one \"two words\"", "--run-wait", "--exit-codes", "--unattended"});
    const fs::path marker = m.dir / "marker.txt";
    const ToolRun r = RunTool({"run", m.sfx}, "", {"MARKER=" + marker.string(), "CODE=3"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(ReadText(marker), "one two words\n");
}

}  // namespace

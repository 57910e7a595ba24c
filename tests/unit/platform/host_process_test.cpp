// The host's one program starter: a program handed back is waited for and
// gives its exit code; one let go runs on its own. Both are started for real,
// by their Windows path on the imitated drives, with WinExec's statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_process.h"
#include "platform/platform.h"
#include "support/extract_fixture.h"

using namespace extract_test;

namespace {

// C: on a fresh folder holding a script that writes its current folder and
// its arguments to out.txt beside it, then ends with code 7.
std::string MachineWithScript(mode_t mode) {
    HostReset();
    HostResetProcesses();
    std::string root = FreshFolder();
    Host().files.driveRoots['C'] = root;
    WriteFile(root + "/prog.sh", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" + root +
                                     "/out.txt\"\nexit 7\n");
    chmod((root + "/prog.sh").c_str(), mode);
    mkdir((root + "/work").c_str(), 0755);
    return root;
}

}  // namespace

TEST(HostProcess, AProgramHandedBackRunsInItsFolderAndGivesItsExitCode) {
    // An unpacked program has no execute permission on the host; Windows
    // would run it all the same.
    std::string root = MachineWithScript(0644);
    char line[] = "\"C:\\prog.sh\" one \"two words\"";
    PlatProcess process = nullptr;
    ASSERT_GT(PlatStartProgram("C:\\prog.sh", line, "C:\\work", &process), 31u);
    ASSERT_NE(process, nullptr);
    while (!PlatWaitProcessOrMessage(process)) {
    }
    EXPECT_EQ(PlatProcessExitCode(process), 7u);
    PlatCloseProcess(process);
    EXPECT_EQ(ReadFile(root + "/out.txt"), root + "/work\none\ntwo words\n");
    ASSERT_EQ(HostProcesses().starts.size(), 1u);
    EXPECT_TRUE(HostProcesses().starts[0].handedBack);
    EXPECT_EQ(HostProcesses().starts[0].folder, "C:\\work");
}

TEST(HostProcess, AProgramLetGoRunsOnInThisProgramsFolder) {
    std::string root = MachineWithScript(0755);
    char line[] = "C:\\prog.sh x";
    ASSERT_GT(PlatStartProgram("C:\\prog.sh", line, nullptr, nullptr), 31u);
    ASSERT_EQ(HostProcesses().started.size(), 1u);
    int status = 0;
    ASSERT_EQ(waitpid(HostProcesses().started[0], &status, 0), HostProcesses().started[0]);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(ReadFile(root + "/out.txt"), std::string(here) + "\nx\n");
    EXPECT_FALSE(HostProcesses().starts[0].handedBack);
}

// What cannot be started gets WinExec's error numbers, and nothing is
// handed back.
TEST(HostProcess, WhatCannotStartGetsAnErrorNumber) {
    struct Case {
        const char* what;
        const char* program;
        const char* folder;
        bool handBack;
        uint32_t status;
    } cases[] = {
        {"no such file", "C:\\missing.exe", nullptr, false, 2},
        {"no such file, handed back", "C:\\missing.exe", "C:\\work", true, 2},
        {"a file where a folder should be", "C:\\prog.sh\\x.exe", nullptr, false, 3},
        {"a drive that does not exist", "Q:\\prog.exe", nullptr, false, 3},
        {"a folder", "C:\\work", nullptr, false, 5},
        {"a folder, handed back", "C:\\work", "C:\\work", true, 5},
        {"a current folder on no drive", "C:\\prog.sh", "Q:\\", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineWithScript(0755);
        char line[] = "prog";
        PlatProcess process = nullptr;
        EXPECT_EQ(PlatStartProgram(c.program, line, c.folder, c.handBack ? &process : nullptr), c.status);
        EXPECT_EQ(process, nullptr);
        EXPECT_TRUE(HostProcesses().started.empty());
    }
    HostReset();
    HostResetProcesses();
}

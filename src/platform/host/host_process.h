// The host's stand-ins for starting a program (an installer's program, or
// the archive tool) and for an installer's temporary folder. Programs are
// started for real (without a shell, the command line split as Windows
// programs split theirs) unless a test answers in their place.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostProcessStart {
    std::string program;      // Windows path, as the logic named it
    std::string commandLine;
    std::string folder;       // the current folder it was given; empty: this program's
    bool handedBack = false;  // the caller keeps the process to wait for it
};

// What a test answers in place of the system: the status as WinExec gives
// it (above 31: started) and, for a program handed back, its exit code.
struct HostStartAnswer {
    uint32_t status = 33;
    uint32_t exitCode = 0;
};

struct HostProcessState {
    // When set, starts nothing and answers in place of the system.
    std::function<HostStartAnswer(const HostProcessStart&)> startHook;
    std::vector<HostProcessStart> starts;  // every start asked for, in order
    std::vector<int> started;              // the ids of the programs started for real
    int waits = 0;                          // calls of the wait
    // Host folder that temporary folders are made in; empty: $TMPDIR or /tmp.
    std::string temporaryRoot;
    std::vector<std::string> temporaryFolders;  // made, in Windows form
    std::vector<std::string> removedTrees;      // asked to be removed, in Windows form
    // Told the host path of each folder inside a tree being removed, after
    // it was listed and right before it is opened: a test may swap it for a
    // link there, as another process could.
    std::function<void(const std::string&)> beforeFolderOpened;
};

HostProcessState& HostProcesses();
// Back to the defaults, forgetting every record.
void HostResetProcesses();

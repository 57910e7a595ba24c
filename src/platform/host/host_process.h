// The host's stand-ins for starting an installer's program and for its
// temporary folder. Programs are started for real (without a shell, in their
// folder, the command line split as Windows programs split theirs) unless a
// test answers in their place.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct HostProcessStart {
    std::string program;      // Windows path, as the logic named it
    std::string commandLine;
    std::string folder;       // the current folder it was given
};

struct HostProcessState {
    // When set, starts nothing: answers in place of the program with its
    // exit code, or nothing when it "cannot be started".
    std::function<std::optional<uint32_t>(const HostProcessStart&)> startHook;
    std::vector<HostProcessStart> starts;  // every start asked for, in order
    int waits = 0;                          // calls of the wait
    // Host folder that temporary folders are made in; empty: $TMPDIR or /tmp.
    std::string temporaryRoot;
    std::vector<std::string> temporaryFolders;  // made, in Windows form
    std::vector<std::string> removedTrees;      // asked to be removed, in Windows form
};

HostProcessState& HostProcesses();
// Back to the defaults, forgetting every record.
void HostResetProcesses();

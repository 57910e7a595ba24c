// Pieces the host platform's files share among themselves.
#pragma once
#include <csignal>
#include <string>

#include "platform/host/host_platform.h"

extern HostMachine hostMachine;
extern volatile sig_atomic_t hostInterruptPending;
std::string HostLower(std::string s);
// A host path as Windows would find it: when the exact name does not exist,
// each step that is missing is matched without regard to case against the
// entries of its folder. The path unchanged when nothing matches.
std::string HostExistingPath(const std::string& hostPath);
// Close every file the program left open, as a process end would.
void HostCloseAllFiles();

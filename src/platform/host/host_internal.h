// Pieces the host platform's files share among themselves.
#pragma once
#include <csignal>
#include <string>

#include "platform/host/host_platform.h"

extern HostMachine hostMachine;
extern volatile sig_atomic_t hostInterruptPending;
std::string HostLower(std::string s);
// Close every file the program left open, as a process end would.
void HostCloseAllFiles();

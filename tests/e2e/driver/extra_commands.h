// Script commands defined outside driver.cpp, each with the files of its own
// concern. A file defines its commands and registers them with a static
// ExtraCommandRegistration; the driver finds them by name when it checks a
// script and when it runs a line.
#pragma once
#include <windows.h>

#include <string>

#include "script.h"

// Runs one script line: 0 when it held, 1 when a check failed, 2 when the
// line itself is wrong; *why says why. timeoutMs is the script's longest wait.
using ExtraCommandRun = int (*)(const ScriptLine& line, DWORD timeoutMs, std::string* why);

struct ExtraCommand {
    const char* name;
    ExtraCommandRun run;
};

// The command of that name, or nullptr.
const ExtraCommand* FindExtraCommand(const std::string& name);

struct ExtraCommandRegistration {
    ExtraCommandRegistration(const char* name, ExtraCommandRun run);
};

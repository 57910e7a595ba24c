// The command an installer self-extractor starts once everything is
// unpacked, "PROGRAM ARGS" in its configuration strings. The builder checks
// the program with this rule and the stub starts it with the same one.
// Part of the format module that the stub and the host tool share.
#pragma once
#include <stdint.h>

struct RunCommandParts {
    uint32_t programStart;    // offset of the program's first character
    uint32_t programLength;   // without the quotes
    uint32_t argumentsStart;  // offset of the arguments (at the terminator when there are none)
};

// A quoted program runs to its closing quote (or the end, when it has none),
// an unquoted one to the first blank; the arguments start after the blanks
// that follow it. command is zero-terminated.
RunCommandParts SplitRunCommand(const char* command);

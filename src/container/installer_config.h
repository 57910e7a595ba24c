// This project's own additions to the configuration: option bits that the
// original layout leaves unused, and the second configuration string, which
// an unextended self-extractor reads past. Shared by the stub and the host
// tool; docs/installer-format.md describes both for other readers.
#pragma once
#include <stdint.h>

enum InstallerFlag : uint32_t {
    // ConfigStrings #2 is a command: a program inside the archive, relative
    // to the target folder, and its arguments. It starts after a run that
    // unpacked everything.
    kSfxRunProgram = 0x01000000,
    // Wait for that program to end before the self-extractor ends.
    kSfxRunWait = 0x02000000,
    // Unpack into a new, uniquely named folder under the user's temporary
    // folder, unattended; remove it when the self-extractor ends.
    kSfxTemporary = 0x04000000,
    // Exit code 0 unpacked (or the waited program's own), 1 cancelled or
    // aborted, 2 an error; without this bit the exit code is always 0.
    kSfxExitCodes = 0x08000000,
    // Names, the configuration strings and the password are UTF-8, and the
    // platform layer speaks to Windows through its wide calls; without it
    // they are bytes of the machine's ANSI code page.
    kSfxUnicode = 0x10000000,
    // Do not pass the self-extractor's own Mark of the Web (its
    // Zone.Identifier stream) on to the files it writes.
    kSfxNoZoneMark = 0x20000000,
};
constexpr uint32_t kInstallerFlags = kSfxRunProgram | kSfxRunWait | kSfxTemporary | kSfxExitCodes;

// The command's room in the stub, terminator included.
constexpr uint32_t kRunCommandSize = 512;

// Exit codes with kSfxExitCodes.
enum : uint32_t { kExitUnpacked = 0, kExitCancelled = 1, kExitError = 2 };

// The process-wide start-up state the other subsystems read, and the
// command line. The main sequence that fills it, runs the dialog and tears
// down is the program's own (program/main_sequence.h).
#pragma once
#include <stdint.h>

#include "container/config_block.h"
#include "container/installer_config.h"
#include "platform/platform.h"

// The scratch text for formatted messages. Larger than the texts strictly
// need, so that a message quoting a full 461-character target path always
// fits; FormatText still cuts anything longer rather than overrun it.
constexpr uint32_t kMessageBufferSize = 1024;
constexpr uint32_t kModulePathSize = 261;

struct StartupState {
    PlatInstance Instance;
    char ModulePath[kModulePathSize];
    int SubstituteFontInUse;
    PlatFont SubstituteDialogFont;
    PlatCursor BusyCursor;
    PlatCursor ArrowCursor;
    uint32_t VersionWord;
    int Version4OrLater;
    ShellEntryPoints Shell;
    char* CustomCaption;   // 65 bytes
    char* InfoText;        // 512 bytes
    char* MessageBuffer;   // kMessageBufferSize bytes
    char* StartupNotice;   // 514 bytes, or nullptr when there is no notice
    char TargetFolder[kTargetFolderSize];
    // ConfigStrings #2 (PROGRAM ARGS), taken only when kSfxRunProgram is set;
    // otherwise read past, as a self-extractor without that option does.
    char RunCommand[kRunCommandSize];
    int OverwriteWithoutPrompting;
    // One flag read by the password step and the member reading, holding in
    // turn:
    // - from start-up to the first run: whether the configuration asks for a
    //   password (SfxFlags kSfxPasswordPrompt), so the first Unzip asks;
    // - during a run: whether the member whose local header was read last is
    //   encrypted (its general-purpose bit 0): its encryption header is
    //   checked and its data decrypted while it is set;
    // - after a run: what the last local header said, which decides whether
    //   a further Unzip in the same dialog asks for the password again.
    // They stay one value: whether a later Unzip asks depends on the run before it.
    int EncryptedFlag;
    int Unattended;
};
extern StartupState Startup;

// The command tail: the text after the program name (a quoted name runs to
// its closing quote, an unquoted one to the first blank).
char* SkipProgramName(char* commandLine);
void ParseSwitches(char* commandTail);
void UseLongFileName(char* path, uint32_t size);
// A self-extractor that starts a program hands that program the arguments
// it was given for it: everything after a "--" that stands alone in the
// tail (a blank or the tail's start before it, a blank or the end after it,
// outside double quotes), as the caller wrote it. One rule a script can
// rely on whatever the arguments hold: its own switches before, the
// program's after, and nothing after the "--" is taken for -info or /AUTO.
// Cuts the tail at the "--" and returns the arguments (the blanks after
// the "--" skipped); nullptr when the tail has no such "--".
char* TakeProgramArguments(char* tail);

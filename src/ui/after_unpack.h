// What an installer-grade self-extractor does around its run: the program it
// starts once everything is unpacked, the wait for it, the temporary folder
// and the exit code. Every step does nothing unless its option bit is set
// (container/installer_config.h), so that a self-extractor built without
// them behaves as before.
#pragma once
#include <stdint.h>

#include "container/config_block.h"
#include "container/installer_config.h"
#include "platform/platform.h"

// The started program's command line: its path, the command's arguments and
// those given after "--", as long as Windows takes a command line (32,767
// characters), three bytes each in Unicode mode, where the core's texts
// are UTF-8.
constexpr uint32_t kCommandLineSize = 3 * 32768;

struct InstallerState {
    char TemporaryFolder[kTargetFolderSize];    // the folder this run made, or empty
    int OutcomeSet;                             // 0: the program ended before any outcome
    uint32_t Outcome;                           // the exit code with kSfxExitCodes
    const char* PassedArguments;                // given after "--" for the program, or nullptr
    char CommandLine[kCommandLineSize];
};
extern InstallerState Installer;

// Start-up, right before the main dialog: make the temporary folder, which becomes the target of an unattended run.
void PrepareInstaller();
// The exit code so far (with kSfxExitCodes): the last one noted counts.
void NoteOutcome(uint32_t code);
// The Unzip command's run ended with this code (0, or its unwind code).
void NoteRunEnd(int code);
// The success text, with what will start when it is confirmed appended.
const char* WithRunNotice(char* text);
// After a run that unpacked everything: start the program (and wait for it,
// the dialog kept painted). 1 when a program was due, started or not: the
// dialog has nothing left to do.
int StartProgramAfterUnpack(PlatWindow dialog);
// At the very end: remove the temporary folder; the process's exit code.
int FinishInstaller(int exitCode);

// Start-up, command line and shutdown: the program's spine, and the
// process-wide start-up state the other subsystems read.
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

// The ConfigBlock as loaded: the stub's own data on Windows, the block read
// from the self-extractor's file on the host. Set before StartSelfExtractor.
extern const uint8_t* LoadedConfigBlock;

inline uint32_t ConfigField(uint32_t offset) { return ReadLe32(LoadedConfigBlock + offset); }
inline uint32_t SfxFlags() { return ConfigField(kCfgFlags); }

// The command tail: the text after the program name (a quoted name runs to
// its closing quote, an unquoted one to the first blank).
char* SkipProgramName(char* commandLine);
// The main sequence; returns the exit code, always 0.
int StartSelfExtractor(PlatInstance instance, char* commandTail);
// The whole program: skip the name, run the main sequence.
int RunSelfExtractor(char* commandLine);
void ParseSwitches(char* commandTail);
void UseLongFileName(char* path, uint32_t size);
void InitialiseContainer();
void TearDown();
// Put every process-wide state back to its initial values (for a new run in
// the same process, which the host tools and tests do).
void ResetProcessState();

// The main dialog's procedure; the dialog's logic lives with the user interface.
intptr_t MainDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

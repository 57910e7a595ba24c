#include "ui/after_unpack.h"

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "container/dialog_state.h"
#include "extract/output_paths.h"
#include "format/run_command.h"
#include "ui/main_dialog.h"

InstallerState Installer;

namespace {

// Texts of these additions; the built-in message table stays as it is.
const char kRunNoticeText[] = "\n\nPress OK to start %s.";
const char kWaitingText[] = "Waiting for %s to end...";
const char kCannotStartText[] = "Could not start %s";
const char kNoTemporaryFolderText[] = "Could not create a temporary folder.";

int RunDue() { return (SfxFlags() & kSfxRunProgram) && Startup.RunCommand[0]; }

// Clicks and keys do nothing while the program runs; painting, timers and
// everything else go on as usual.
bool IsUserInput(uint32_t message) {
    return (message >= Wm::KeyDown && message <= 0x109) || (message >= Wm::LButtonDown && message <= 0x20E) ||
           (message >= Wm::NcLButtonDown && message <= 0xAD);
}

// The queue is emptied before each wait: the wait wakes only for messages
// that arrive after it.
void WaitForProgram(PlatProcess process) {
    do {
        PlatMessage m;
        while (PlatPeekMessage(&m))
            if (!IsUserInput(m.message)) PlatDispatchMessage(&m);
    } while (!PlatWaitProcessOrMessage(process));
}

}  // namespace

void PrepareInstaller() {
    uint32_t flags = SfxFlags();
    if (!(flags & kInstallerFlags)) return;
    // Leaving the dialog before a run has unpacked everything is a cancel.
    NoteOutcome(kExitCancelled);
    if (flags & kSfxTemporary) {
        if (!PlatCreateTemporaryFolder(Startup.TargetFolder, kTargetFolderSize))
            FatalError(kNoTemporaryFolderText);
        CopyText(Installer.TemporaryFolder, Startup.TargetFolder, kTargetFolderSize);
        Startup.Unattended = 1;
    }
}

void NoteOutcome(uint32_t code) {
    Installer.Outcome = code;
    Installer.OutcomeSet = 1;
}

void NoteRunEnd(int code) {
    // Code 2 is also a confirmed abort or a refused disk prompt: the user's
    // choice, not an error, unless a fatal message came first.
    if (code == 0)
        NoteOutcome(kExitUnpacked);
    else
        NoteOutcome(code == kUnwindFatal && Abort.FatalSeen ? kExitError : kExitCancelled);
    Abort.FatalSeen = 0;
}

const char* WithRunNotice(char* text) {
    if (RunDue()) {
        uint32_t length = TextLength(text);
        FormatText(text + length, kMessageBufferSize - length, kRunNoticeText, Startup.RunCommand);
    }
    return text;
}

int StartProgramAfterUnpack(PlatWindow dialog) {
    if (!RunDue()) return 0;
    // The program by its full path, the target folder and the program's
    // name from the command; on the command line it comes first, quoted.
    constexpr uint32_t kPathSize = kTargetFolderSize + kRunCommandSize;
    char path[kPathSize];
    const RunCommandParts parts = SplitRunCommand(Startup.RunCommand);
    const char* program = Startup.RunCommand + parts.programStart;
    const uint32_t length = parts.programLength;
    char* arguments = Startup.RunCommand + parts.argumentsStart;
    JoinToTargetFolder(path, kPathSize, program, length);
    // The arguments the self-extractor was given for the program go where
    // the command's own arguments hold "%*", or after them. They are passed
    // on as the caller wrote them: the caller quoted them by the rules the
    // program reads its command line by (CommandLineToArgvW's, or the
    // program's own, as msiexec's PROPERTY="a b"), and they start where a
    // new argument starts, so each arrives whole, as it was given.
    const char* passed = Installer.PassedArguments ? Installer.PassedArguments : "";
    char* mark = arguments;
    while (*mark && !(mark[0] == '%' && mark[1] == '*')) ++mark;
    const char* rest = mark;
    const char* between = *arguments && *passed ? " " : "";
    if (*mark) {
        *mark = 0;
        rest = mark + 2;
        between = "";
    }
    char* line = Installer.CommandLine;
    FormatText(line, kCommandLineSize, "\"%s\"%s%s%s%s%s", path, *arguments || *passed ? " " : "", arguments, between,
               passed, rest);
    if (rest != mark) *mark = '%';

    PlatProcess process;
    char* message = Startup.MessageBuffer;
    if (PlatStartProgram(path, line, Startup.TargetFolder, &process) < 32) {
        FormatText(message, kMessageBufferSize, kCannotStartText, path);
        PlatMessageBox(dialog, message, kProductCaption, Mb::Ok | Mb::IconError);
        NoteOutcome(kExitError);
        return 1;
    }
    uint32_t flags = SfxFlags();
    if (flags & (kSfxRunWait | kSfxTemporary)) {
        // The status line comes back to say what the dialog waits for.
        if (PlatWindow status = PlatDialogItem(dialog, kIdStatus)) {
            FormatText(message, kMessageBufferSize, kWaitingText, FileNamePart(path));
            PlatSetWindowText(status, message);
            PlatShowWindow(status, 1);
        }
        WaitForProgram(process);
        if (flags & kSfxRunWait) NoteOutcome(PlatProcessExitCode(process));
    }
    PlatCloseProcess(process);
    return 1;
}

int FinishInstaller(int exitCode) {
    // Not being able to remove some of it is no error for the user.
    if (Installer.TemporaryFolder[0]) PlatRemoveTree(Installer.TemporaryFolder);
    if (!(SfxFlags() & kSfxExitCodes)) return exitCode;
    // Nothing noted: the program ended at a refusal before its dialog.
    if (Abort.FatalSeen || !Installer.OutcomeSet) return kExitError;
    return int(Installer.Outcome);
}

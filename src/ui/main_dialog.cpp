/*
 * The main dialog's flow: Initialise fills in the controls, the title and the target folder, and
 * posts Unzip at once in an unattended run. Unzip checks the typed folder, asks for a password
 * when one is needed, prepares the meter and calls ExtractionRun. It then notes the result,
 * reports it and may start the program after unpacking. ExtractionRun makes RunPoint the point
 * that fatal errors unwind to, and puts StartupPoint back at its end. The meter timer lets
 * TimerTick decide, part-way through a run, whether the meter replaces the status line.
 */
#include "ui/main_dialog.h"

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "extract/disk_set.h"
#include "extract/record_walk.h"
#include "resources/resource_pack.h"
#include "ui/after_unpack.h"
#include "ui/commands.h"
#include "ui/default_folder.h"
#include "container/dialog_state.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"

namespace {

// A longer file name is shown in the description as the kMsgThisFile text; the window title still
// carries the whole name.
constexpr uint32_t kDescriptionNameLimit = 24;

// Dialog.Window is set only late in Initialise, so Initialise passes its own dialog handle to
// PlatDialogItem until then.
PlatWindow Item(int id) { return PlatDialogItem(Dialog.Window, id); }

void SetStatus(const char* text) {
    if (PlatWindow status = Item(kIdStatus)) PlatSetWindowText(status, text);
}

void Repaint() {
    PlatInvalidate(Dialog.Window, 0);
    PlatUpdateWindow(Dialog.Window);
}

// MeterShown tells Unzip that the meter must be hidden again after the run.
void ShowMeter() {
    if (PlatWindow status = Item(kIdStatus)) PlatShowWindow(status, 0);
    Dialog.MeterShown = 1;
    PlatShowWindow(Item(kIdMeter), 1);
}

// A zero id means no timer is running, so the kill happens at most once per run.
void StopMeterTimer() {
    if (Dialog.MeterTimer) {
        PlatKillTimer(Dialog.Window, kMeterTimerId);
        Dialog.MeterTimer = 0;
    }
}

bool SubstituteFontReady() { return Startup.SubstituteFontInUse && Startup.SubstituteDialogFont; }

void Initialise(PlatWindow dialog) {
    if (SubstituteFontReady())
        PlatSendMessage(dialog, Wm::SetFont, uintptr_t(Startup.SubstituteDialogFont), 1);
    CentreOnScreen(dialog);
    const ShellEntryPoints& shell = Startup.Shell;
    // BrowseForTargetFolder needs all three shell entry points and version 4, so without them the
    // button is removed.
    if (!shell.browseForFolder || !shell.getMalloc || !shell.getPathFromIdList ||
        !Startup.Version4OrLater)
        PlatDestroyWindow(PlatDialogItem(dialog, kIdBrowse));
    PlatSendMessage(PlatDialogItem(dialog, kIdOverwrite), Bm::SetCheck,
                    uintptr_t(Startup.OverwriteWithoutPrompting), 0);
    if (PlatWindow meter = PlatDialogItem(dialog, kIdMeter)) PlatShowWindow(meter, 0);
    Dialog.RunActive = 0;

    const char* name = FileNamePart(Startup.ModulePath);
    const char* shown = TextLength(name) > kDescriptionNameLimit ? MessageText(kMsgThisFile) : name;
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgDescription), shown);
    PlatSetWindowText(PlatDialogItem(dialog, kIdDescription), Startup.MessageBuffer);

    FormatText(Startup.MessageBuffer, kMessageBufferSize, "%s - %s", kProductCaption, name);
    PlatSetWindowText(dialog, Startup.MessageBuffer);
    if (SfxFlags() & kSfxCaptionAsTitle)
        PlatSetWindowText(dialog, Startup.CustomCaption[0] ? Startup.CustomCaption : MessageText(kMsgSetup));

    PlatSendMessage(PlatDialogItem(dialog, kIdFolder), Em::LimitText, kTargetFolderSize - 1, 0);
    // An empty folder gets the default, and "." alone becomes the full current directory. If no
    // default is usable, the field stays empty and Unzip later reports that no folder was given.
    if (!Startup.TargetFolder[0])
        ChooseDefaultFolder(Startup.TargetFolder);
    else if (Startup.TargetFolder[0] == '.' && !Startup.TargetFolder[1])
        PlatCurrentDirectory(Startup.TargetFolder, kTargetFolderSize);
    PlatSetWindowText(PlatDialogItem(dialog, kIdFolder), Startup.TargetFolder);

    // This must come before SetStatus, which finds its control through Item.
    Dialog.Window = dialog;
    PlatShowWindow(PlatDialogItem(dialog, kIdHiddenCheck), 0);
    SetStatus("");
    // The command is posted, so Unzip runs only after initialisation returns and the dialog is up.
    if (Startup.Unattended) PlatPostMessage(dialog, Wm::Command, kIdUnzip, 0);
    PlatBringToFront(dialog);
}

void Unzip(PlatWindow dialog) {
    // Close becomes the default button, and Unzip stays disabled until the run ends or the
    // password step is cancelled, which prevents a second run from starting inside the first.
    PlatSendMessage(dialog, Dm::SetDefId, kIdClose, 0);
    PlatSendMessage(Item(kIdUnzip), Bm::SetStyle, Bs::PushButton, 1);
    PlatSendMessage(Item(kIdClose), Bm::SetStyle, Bs::DefPushButton, 1);
    PlatEnableWindow(Item(kIdUnzip), 0);
    Startup.OverwriteWithoutPrompting = PlatSendMessage(Item(kIdOverwrite), Bm::GetCheck, 0, 0) == 1;
    // In Unicode mode a folder typed in any script may need more bytes of
    // UTF-8 than the room holds: cut, it would be another folder, so it is
    // refused as one the self-extractor cannot take (the buffer is then
    // left empty). An empty field has no unsupported characters.
    uint32_t typed = PlatGetWindowText(Item(kIdFolder), Startup.TargetFolder, kTargetFolderSize);

    // A length at or above the room means the text was cut.
    if (typed >= kTargetFolderSize || HasUnsupportedCharacters(Startup.TargetFolder)) {
        PlatMessageBox(dialog, MessageText(kMsgUnsupportedFolder), kProductCaption,
                       Mb::Ok | Mb::IconError);
    } else if (!Startup.TargetFolder[0]) {
        PlatMessageBox(dialog, MessageText(kMsgNoFolder), kProductCaption, Mb::Ok | Mb::IconError);
    } else {
        SetStatus("");
        if (!PasswordStep(dialog)) {
            PlatEnableWindow(Item(kIdUnzip), 1);
            return;
        }
        Dialog.MeterShown = 0;
        if (PlatWindow meter = Item(kIdMeter)) {
            PlatSendMessage(meter, METER_SETPOS, 0, 0);
            PlatSendMessage(meter, METER_SETRANGE, 100, 0);
            Dialog.MeterTimer = 0;
            // Only archives whose end record lies below 0x80000, and that are not disk sets, get
            // the timer. Their meter appears after 500 ms, if at all. Every other archive shows
            // the meter at once.
            if (int32_t(ConfigField(kCfgEndRecordOffset)) < kLargeArchiveOffset &&
                !(SfxFlags() & kSfxDiskSet))
                Dialog.MeterTimer = PlatSetTimer(dialog, kMeterTimerId, kMeterTimerPeriod);
            if (!Dialog.MeterTimer) ShowMeter();
        }
        // The counters are cleared so that the meter and the file count describe this run alone.
        Archive.BytesDecoded = Archive.LastMeterUpdate = Archive.FilesUnzipped = 0;
        int code = ExtractionRun();
        // The end code is noted before any message box or program start.
        NoteRunEnd(code);
        StopMeterTimer();
        // The meter is filled and painted before it is hidden, so its last look is complete.
        PlatSendMessage(Item(kIdMeter), METER_SETPOS, 100, 0);
        Repaint();
        if (Item(kIdMeter) && Dialog.MeterShown) PlatShowWindow(Item(kIdMeter), 0);
        Repaint();
        SetStatus("");
        // A cancelled or failed run closes the dialog once the status line has said so.
        if (code != 0) {
            SetStatus(MessageText(kMsgUnzipAborted));
            PlatEndDialog(dialog, 1);
        } else {
            FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgFilesUnzipped),
                       Archive.FilesUnzipped);
            SetStatus(Startup.MessageBuffer);
            if (!Startup.Unattended)
                PlatMessageBox(dialog, WithRunNotice(Startup.MessageBuffer), kProductCaption, Mb::Ok);
            // A program that was due ends the dialog. Otherwise an unattended run closes itself
            // through a posted Close.
            if (StartProgramAfterUnpack(dialog))
                PlatEndDialog(dialog, 1);
            else if (Startup.Unattended)
                PlatPostMessage(dialog, Wm::Command, kIdClose, 0);
        }
    }
    PlatEnableWindow(Item(kIdUnzip), 1);
}

void TimerTick(PlatWindow dialog, uintptr_t id) {
    // While another popup such as a question or the password box is active, the tick returns
    // before the timer is killed, so the check is simply retried on the next tick.
    if (id != kMeterTimerId || PlatLastActivePopup(dialog) != dialog) return;
    StopMeterTimer();
    PlatWindow meter = Item(kIdMeter);
    // For example, with a total of 9,000,000 bytes, the meter is shown only while fewer than
    // 3,000,000 bytes have been decoded; a run further along stays without one.
    if (meter && Dialog.RunActive && Archive.BytesDecoded < ConfigField(kCfgTotalSize) / 3) {
        ShowMeter();
        PlatInvalidate(meter, 0);
    }
}

}  // namespace

// Both dialogs sit in the middle of the screen; the division truncates
// toward zero as signed integers do.
void CentreOnScreen(PlatWindow window) {
    PlatRect r;
    int32_t width, height;
    PlatGetWindowRect(window, &r);
    PlatScreenSize(&width, &height);
    // For example, on a screen 1024 wide, a window with left 0 and right 400 moves to x = (1024 +
    // 0 - 400) / 2 = 312.
    PlatMoveWindow(window, (width + r.left - r.right) / 2, (height + r.top - r.bottom) / 2);
}

int ExtractionRun() {
    Dialog.RunActive = 1;
    // While a run is active, a fatal error or cancel unwinds to RunPoint rather than to start-up.
    Abort.CurrentPoint = &Abort.RunPoint;
    // The code must survive the return to this frame, hence volatile.
    volatile int code = 0;
    // On the unwound path, the partly written output file is closed so that no handle stays open.
    if (ABORT_POINT_RESUMED(RunPoint)) {
        code = Abort.Code;
        PlatSetCursor(Startup.BusyCursor);
        if (Archive.OutputFile != kNoFile) {
            PlatCloseFile(Archive.OutputFile);
            Archive.OutputFile = kNoFile;
        }
    } else {
        PlatSetCursor(Startup.BusyCursor);
        // A disk set asks for its first disk before anything is read.
        if (Archive.DiskSetMode) RequestDisk(1, Archive.ExeDiskFiles);
        // The seek is skipped only for disk sets whose disks are not executable files. A short
        // seek is fatal and unwinds back here.
        if (!(Archive.DiskSetMode && !Archive.ExeDiskFiles)) {
            int32_t start = int32_t(ConfigField(kCfgArchiveOffset));
            if (PlatSeekFile(Archive.ArchiveFile, start, kSeekSet) != start)
                FatalError(MessageText(kMsgIoError));
        }
        WalkArchive();
    }
    // Every run ends here, at its end or unwound (a cancel, a refusal, an
    // error): the folders the link test holds are let go before the
    // program after the run starts in them, a temporary folder is removed,
    // or the user moves what was unpacked.
    PlatForgetWalkedFolders();
    PlatSetCursor(Startup.ArrowCursor);
    Dialog.RunActive = 0;
    Abort.CurrentPoint = &Abort.StartupPoint;
    return code;
}

intptr_t MainDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case Wm::InitDialog:
        Initialise(dialog);
        return 1;
    case Wm::SetFont:
        // The substitute font is also passed on to the description and status controls.
        if (SubstituteFontReady()) {
            const int ids[2] = {kIdDescription, kIdStatus};
            for (int id : ids)
                if (PlatWindow control = PlatDialogItem(dialog, id))
                    PlatSendMessage(control, Wm::SetFont, uintptr_t(Startup.SubstituteDialogFont), 1);
        }
        return 0;
    case Wm::Timer:
        TimerTick(dialog, wParam);
        return 0;
    case Wm::Command:
        // Only clicks and commands the dialog posts itself: the whole first
        // parameter is the command, its notification code 0.
        switch (wParam) {
        case kIdUnzip:
            Unzip(dialog);
            return 1;
        case kIdClose:
            PlatEndDialog(dialog, 1);
            return 1;
        case kIdHelp:
            ShowHelp();
            return 1;
        case kIdAbout:
            ShowAbout();
            return 1;
        case kIdRunTool:
            // The tool has the archive now; this program has nothing left to do.
            if (RunArchiveTool()) PlatEndDialog(dialog, 1);
            return 1;
        case kIdBrowse:
            BrowseForTargetFolder();
            return 1;
        }
        return 0;
    }
    return 0;
}

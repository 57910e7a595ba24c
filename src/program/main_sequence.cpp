#include "program/main_sequence.h"

#include "common/text.h"
#include "container/archive_state.h"
#include "container/config_block.h"
#include "container/container_checks.h"
#include "container/dialog_state.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/zone_mark.h"
#include "decode/inflate.h"
#include "decode/zip_crypto.h"
#include "extract/disk_set.h"
#include "format/crc32.h"
#include "resources/resource_pack.h"
#include "ui/after_unpack.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

constexpr uint32_t kOwnPathSize = 512;

// The dialog font for Thai and East Asian code pages. Every one of them
// gets the same character set, 128.
const FontDescription kSubstituteFont = {14, 0, 128, 0, 18, 2, 2, "Helv"};

bool UsesSubstituteFont(uint32_t codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
           codePage == 950;
}

bool ContainsInfoSwitch(const char* tail) {
    for (const char* p = tail; *p; ++p)
        if (TextsEqual(p, "-info", 5)) return 1;
    return 0;
}

void ShowNoticeAndAsk(int* goOn) {
    uint32_t flags = SfxFlags();
    uint32_t buttons = Mb::Ok;
    if (flags & kSfxNoticeQuestion) buttons = (flags & kSfxNoticeOkCancel) ? Mb::OkCancel : Mb::YesNo;
    const char* caption = ((flags & kSfxCustomCaption) && Startup.CustomCaption[0])
                              ? Startup.CustomCaption
                              : kProductCaption;
    int answer = PlatMessageBox(nullptr, Startup.StartupNotice, caption, buttons | Mb::TaskModal);
    *goOn = answer != Id::No && answer != Id::Cancel;
}

}  // namespace

void InitialiseContainer() {
    BuildSignatures();
    BuildCrcTable();
    OpenOwnFile();
    // The block is taken where it was loaded, never searched for: one whose
    // marker is not the standard one is damage (or a decoy's twin), whatever
    // its header CRC says.
    if (!IsStandardMarker(LoadedConfigBlock)) HeaderCorruptError();
    uint32_t expectedCrc = ConfigField(kCfgHeaderCrc);
    if (expectedCrc != 0)
        CheckHeaderCrc(ConfigField(kCfgArchiveOffset), expectedCrc, LoadedConfigBlock + kCfgMarker);
    Archive.DiskSetMode = (SfxFlags() & kSfxDiskSet) != 0;
    Archive.ExeDiskFiles = (SfxFlags() & kSfxExeDiskFiles) != 0;
    Archive.CurrentDisk = 1;
    Inflate.Window = static_cast<uint8_t*>(PlatAlloc(kInflateWindowBlockSize));
    Archive.InputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    Archive.OutputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    if (!Inflate.Window || !Archive.InputBuffer || !Archive.OutputBuffer) HeaderCorruptError();
    if (!UnpackResourcePack()) HeaderCorruptError();
    if (Archive.DiskSetMode) {
        RequestDisk(1, 1);
        // The strings are read from the self-extractor on disk 1, which is
        // asked for once more right before they are read.
        if (ConfigField(kCfgStringsOffset) != 0) RequestDisk(1, 1);
    }
    ReadConfigStrings();
    ProbeEndRecord();
}

void TearDown() {
    PlatFree(Inflate.Window);
    Inflate.Window = nullptr;
    PlatFree(Archive.InputBuffer);
    Archive.InputBuffer = nullptr;
    PlatFree(Archive.OutputBuffer);
    Archive.OutputBuffer = nullptr;
    if (Archive.ArchiveFile != kNoFile) {
        PlatCloseFile(Archive.ArchiveFile);
        Archive.ArchiveFile = kNoFile;
    }
    if (Archive.OutputFile != kNoFile) {
        PlatCloseFile(Archive.OutputFile);
        Archive.OutputFile = kNoFile;
    }
}

namespace {

// The substitute dialog font where the code page needs one, and the cursors.
void PrepareFontAndCursors() {
    Startup.SubstituteFontInUse = UsesSubstituteFont(PlatActiveCodePage());
    if (Startup.SubstituteFontInUse) Startup.SubstituteDialogFont = PlatCreateFont(kSubstituteFont);
    Startup.BusyCursor = PlatLoadCursor(kCursorWait);
    Startup.ArrowCursor = PlatLoadCursor(kCursorArrow);
}

// The self-extractor's folder becomes the current folder.
void EnterOwnFolder() {
    char ownPath[kOwnPathSize];
    if (!PlatModuleFileName(ownPath, sizeof ownPath)) return;
    char* cut = nullptr;
    for (char* p = ownPath; *p; ++p)
        if (*p == '\\') cut = p;
    if (cut) {
        *cut = 0;
        PlatSetCurrentDirectory(ownPath);
    }
}

// The instance, quiet error boxes, the version word and the shell's entry
// points.
void TakeSystemFacts(PlatInstance instance) {
    Startup.Instance = instance;
    PlatQuietErrorMode();
    Startup.VersionWord = PlatVersion();
    PlatLoadShell(&Startup.Shell);
}

// The three text blocks. Without them there is nowhere to put the
// configuration or a message: the program ends with the one text it carries
// for that.
bool AllocateTextBlocks() {
    Startup.CustomCaption = static_cast<char*>(PlatAlloc(kCustomCaptionSize));
    Startup.InfoText = static_cast<char*>(PlatAlloc(kInfoTextSize));
    Startup.MessageBuffer = static_cast<char*>(PlatAlloc(kMessageBufferSize));
    if (Startup.CustomCaption && Startup.InfoText && Startup.MessageBuffer) return true;
    PlatMessageBox(nullptr, kNotEnoughMemoryText, kProductCaption, Mb::Ok | Mb::IconError);
    return false;
}

// The self-extractor's own path, with its long file name.
void TakeModulePath() {
    PlatModuleFileName(Startup.ModulePath, kModulePathSize);
    UseLongFileName(Startup.ModulePath, kModulePathSize);
}

// A file that fails the entry-point check is damaged.
bool EntryPointSound() {
    if (CheckEntryPoint()) return true;
    PlatMessageBox(nullptr, MessageText(kMsgDamaged), kProductCaption, Mb::Ok | Mb::IconError);
    return false;
}

// The information switch shows the information text, and the program ends.
// The started program's arguments are cut off first: no switch of its own
// is taken for one of the self-extractor's.
bool InformationShown(char* tail) {
    if (SfxFlags() & kSfxRunProgram) Installer.PassedArguments = TakeProgramArguments(tail);
    if (!ContainsInfoSwitch(tail)) return false;
    PlatMessageBox(nullptr, Startup.InfoText, kProductCaption, Mb::Ok);
    // The switch is found anywhere in the tail, inside a folder argument
    // too (/AUTO C:\x\out-information), so showing the text says nothing
    // of what the caller wanted: nothing was unpacked, and the exit code
    // says so.
    NoteOutcome(kExitCancelled);
    return true;
}

// The older family of Windows needs version 4.
bool PlatformSupported() {
    uint32_t major = Startup.VersionWord & 0xFF;
    Startup.Version4OrLater = 0;
    if (Startup.VersionWord & 0x80000000u) {
        if (major < 4) {
            PlatMessageBox(nullptr, MessageText(kMsgRequiresWindows95), kProductCaption, Mb::Ok);
            return false;
        }
        Startup.Version4OrLater = 1;
    } else if (major >= 4) {
        Startup.Version4OrLater = 1;
    }
    return true;
}

// A self-extractor whose making did not finish is refused.
bool MakingFinished() {
    if (ReadLe16(LoadedConfigBlock + kCfgCompleteness) != 0) return true;
    PlatMessageBox(nullptr, MessageText(kMsgIncomplete), kProductCaption, Mb::Ok | Mb::IconError);
    return false;
}

// The options for overwriting and the password, and the meter's class.
void TakeRunOptions(PlatInstance instance) {
    Startup.OverwriteWithoutPrompting = (SfxFlags() & kSfxOverwrite) != 0;
    Startup.EncryptedFlag = (SfxFlags() & kSfxPasswordPrompt) != 0;
    RegisterMeterClass(instance);
}

// The start-up notice, when there is one; false when the user declined it.
bool NoticeAccepted() {
    if (!Startup.StartupNotice) return true;
    int goOn;
    ShowNoticeAndAsk(&goOn);
    if (!goOn) {
        NoteOutcome(kExitCancelled);
        return false;
    }
    PlatFree(Startup.StartupNotice);
    Startup.StartupNotice = nullptr;
    return true;
}

// The Mark of the Web the files will carry on, unattended by option or by
// switch, and the installer's preparations.
void PrepareRun(char* tail) {
    TakeZoneMark();
    if (SfxFlags() & kSfxUnattended) Startup.Unattended = 1;
    ParseSwitches(tail);
    PrepareInstaller();
}

// The main dialog, run from a copy of its template.
void RunMainDialog(PlatInstance instance) {
    void* dialogTemplate = PlatAlloc(kDialogTemplateCopySize);
    if (!dialogTemplate) return;
    CopyBytes(dialogTemplate, MessageText(kMsgMainTemplate), kDialogTemplateCopySize);
    PlatDialogBox(instance, dialogTemplate, nullptr, MainDialogProc, 0);
    PlatFree(dialogTemplate);
}

// The archive's files and buffers, the texts, the shell.
void ReleaseEverything() {
    TearDown();
    PlatFree(Startup.CustomCaption);
    PlatFree(Startup.InfoText);
    PlatFree(Startup.MessageBuffer);
    Startup.CustomCaption = Startup.InfoText = Startup.MessageBuffer = nullptr;
    PlatFree(Resources.MessageTable);
    Resources.MessageTable = nullptr;
    PlatUnloadShell(&Startup.Shell);
}

}  // namespace

int StartSelfExtractor(PlatInstance instance, char* tail) {
    PrepareFontAndCursors();
    EnterOwnFolder();
    TakeSystemFacts(instance);
    if (!AllocateTextBlocks()) return 0;
    TakeModulePath();

    // From here on a fatal error ends the program, without teardown.
    Abort.CurrentPoint = &Abort.StartupPoint;
    if (ABORT_POINT_RESUMED(StartupPoint)) return 0;

    InitialiseContainer();
    if (!EntryPointSound() || InformationShown(tail) || !PlatformSupported() || !MakingFinished())
        return 0;
    TakeRunOptions(instance);
    if (!NoticeAccepted()) return 0;
    PrepareRun(tail);
    RunMainDialog(instance);
    ReleaseEverything();
    return 0;
}

int RunSelfExtractor(char* commandLine) {
    return FinishInstaller(StartSelfExtractor(PlatInstanceHandle(), SkipProgramName(commandLine)));
}

// Every mutable global of the core, back to what a new process holds. The
// platform's own state is not the core's: the host layer has HostReset.
void ResetProcessState() {
    LoadedConfigBlock = nullptr;
    FillBytes(&Startup, 0, sizeof Startup);
    FillBytes(&Archive, 0, sizeof Archive);
    FillBytes(&Dialog, 0, sizeof Dialog);
    FillBytes(&Abort, 0, sizeof Abort);
    FillBytes(&Resources, 0, sizeof Resources);
    FillBytes(&Inflate, 0, sizeof Inflate);
    FillBytes(&Crypto, 0, sizeof Crypto);
    FillBytes(&Installer, 0, sizeof Installer);
    FillBytes(&ZoneMark, 0, sizeof ZoneMark);
    FillBytes(&Crc, 0, sizeof Crc);
    ForgetDecodeTables();
}

#include "extract/disk_set.h"

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "resources/resource_pack.h"
#include "container/dialog_state.h"

namespace {

// A label holds at most 31 characters.
constexpr uint32_t kLabelSize = 32;
// Room for ModulePath with an extension appended to a name that has none.
constexpr uint32_t kDiskFilePathSize = kModulePathSize + 4;

const char kLabelPrefix[] = "PKBACK#";
constexpr uint32_t kLabelPrefixLength = 7;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint16_t ReadDiskNumber(const char* driveText) {
    char root[4] = {driveText[0], ':', '\\', 0};
    char label[kLabelSize];
    label[0] = 0;
    if (!PlatVolumeLabel(root, label, sizeof label)) return kNoDiskNumber;
    label[kLabelSize - 1] = 0;
    // A label shorter than the prefix differs from it at its terminator.
    if (!TextsEqual(label, kLabelPrefix, kLabelPrefixLength)) return kNoDiskNumber;
    const char* p = label;
    while (*p && *p != ' ' && *p != '.') ++p;
    if (!*p) return kNoDiskNumber;
    while (*p && !IsDigit(*p)) ++p;
    // "PKBACK# " with no digit after the blank names no disk: taking it for
    // disk 0 would send the user looking for a disk that no set has.
    if (!*p) return kNoDiskNumber;
    // Kept in 16 bits as it grows: the low 16 bits of the whole number.
    uint16_t number = 0;
    for (; IsDigit(*p); ++p) number = uint16_t(number * 10 + (*p - '0'));
    return number;  // 65535 reads as none, like a missing label
}

void DiskFilePath(const char* modulePath, int exeExtension, char* path, uint32_t size) {
    CopyText(path, modulePath, size);
    // The extension is looked for in the file name only, never in a folder
    // above it; a name without a '.' gets the extension appended, so that
    // "A:\SETUP" looks for "A:\SETUP.ZIP" beside itself rather than for a
    // file named after one of its folders.
    char* name = const_cast<char*>(FileNamePart(path));
    char* dot = nullptr;
    for (char* p = name; *p; ++p)
        if (*p == '.') dot = p;
    if (dot) *dot = 0;
    AppendText(path, exeExtension ? ".EXE" : ".ZIP", size);
}

void RequestDisk(uint16_t wanted, int exeExtension) {
    // No archive file stays open while the user changes disks.
    if (Archive.ArchiveFile != kNoFile) {
        PlatCloseFile(Archive.ArchiveFile);
        Archive.ArchiveFile = kNoFile;
    }
    // Nor any folder the link test holds: the target may be on that drive,
    // and a folder held on a disk taken out stands for nothing on the disk
    // put in; its steps are looked at again.
    PlatForgetWalkedFolders();
    // The drive the self-extractor was started from.
    const char drive[3] = {Startup.ModulePath[0], ':', 0};
    for (;;) {
        uint16_t n = ReadDiskNumber(drive);
        while (n == kNoDiskNumber) {
            FormatText(Startup.MessageBuffer, kMessageBufferSize,
                       MessageText(kMsgDiskMissingOrWrongLabel), uint32_t(wanted));
            int answer = PlatMessageBox(Dialog.Window, Startup.MessageBuffer, kProductCaption,
                                        Mb::AbortRetryIgnore | Mb::IconQuestion);
            if (answer == Id::Ignore) {
                // Whatever its label, the disk in the drive is taken as the wanted one.
                n = wanted;
            } else if (answer == Id::Retry) {
                n = ReadDiskNumber(drive);
            } else {
                // Abort, or a box that could not be shown.
                UnwindToAbortPoint(kUnwindFatal);
            }
        }
        Archive.CurrentDisk = n;
        if (n == wanted) break;
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgInsertDisk),
                   uint32_t(wanted), drive);
        if (PlatMessageBox(Dialog.Window, Startup.MessageBuffer, kProductCaption, Mb::OkCancel) !=
            Id::Ok)
            UnwindToAbortPoint(kUnwindFatal);
    }

    char path[kDiskFilePathSize];
    DiskFilePath(Startup.ModulePath, exeExtension, path, sizeof path);
    PlatFile file = PlatOpenFile(path, kOpenReadDenyWrite);
    if (file == kFileError) HeaderCorruptError();
    Archive.ArchiveFile = file;
}

void RequestNextDisk() { RequestDisk(uint16_t(Archive.CurrentDisk + 1), Archive.ExeDiskFiles); }

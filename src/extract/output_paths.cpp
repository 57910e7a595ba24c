#include "extract/output_paths.h"

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "extract/member_data.h"
#include "format/member_names.h"
#include "resources/resource_pack.h"
#include "container/dialog_state.h"

namespace {

void FatalWithText(uint32_t message, const char* argument) {
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(message), argument);
    FatalError(Startup.MessageBuffer);
}

// A link or junction already inside the target folder would take a folder
// or the output file elsewhere: such a member is refused as a name leading
// out of the folder is, and what was written before it stays. The target
// folder itself may be a link, since the user chose it; both kinds of work
// text start with it and one separator.
void RefuseLinksBelowTarget(const char* work) {
    uint32_t from = TextLength(Startup.TargetFolder);
    if (from == 0 || !IsNameSeparator(Startup.TargetFolder[from - 1])) ++from;
    if (PlatPathHasLink(work, from)) FatalWithText(kMsgUnsafeName, Archive.CurrentMemberName);
}

}  // namespace

void JoinToTargetFolder(char* path, uint32_t size, const char* name, uint32_t length) {
    CopyText(path, Startup.TargetFolder, size);
    AppendBackslash(path, size);
    // One leading separator is dropped (a second one stays).
    uint32_t skip = JoinSkip(name, length, PlatCharNext);
    uint32_t at = TextLength(path);
    CopyText(path + at, name + skip, length - skip + 1 <= size - at ? length - skip + 1 : size - at);
    for (char* p = path; *p; ++p)
        if (*p == '/') *p = '\\';
}

void BuildTargetPath() {
    char path[kMemberPathSize];
    JoinToTargetFolder(path, kMemberPathSize, Archive.MemberPath, TextLength(Archive.MemberPath));
    CopyText(Archive.MemberPath, path, kMemberPathSize);
}

bool DriveIsValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    uint32_t type = PlatDriveType(root);
    return type != 0 && type != 1;
}

bool PathExists(const char* path, int* isFolder) {
    PlatPathKind kind = PlatPathInfo(path);
    if (kind == kPathMissing) return 0;
    if (isFolder) *isFolder = kind == kPathFolder;
    return 1;
}

void MakeFolders() {
    char work[kMemberPathSize];
    uint32_t length = TextLength(Archive.MemberPath);
    if (IsFolderEntryName(Archive.MemberPath, length, PlatCharNext)) {
        // A folder entry: its name as read, whole, under the target folder.
        CopyText(work, Startup.TargetFolder, kMemberPathSize);
        AppendBackslash(work, kMemberPathSize);
        AppendText(work, Archive.MemberPath, kMemberPathSize);
    } else {
        CopyText(work, Archive.MemberPath, kMemberPathSize);
    }

    if (work[0] && work[1] == ':' && !DriveIsValid(work)) {
        work[1] = 0;  // the message names the letter alone
        FatalWithText(kMsgInvalidDrive, work);
    }
    RefuseLinksBelowTarget(work);

    uint32_t at = 0;
    if (work[0] == '\\' && work[1] == '\\') {
        // A UNC name: the server and the share are never looked up or made.
        at = 2;
        while (work[at] && !IsNameSeparator(work[at])) ++at;
        if (work[at]) ++at;
        while (work[at] && !IsNameSeparator(work[at])) ++at;
    }
    if (IsNameSeparator(work[at])) ++at;

    // Every step before the last name; a folder entry's text ends in a
    // separator, so its own folder is a step too. Steps end at separators
    // that are characters of their own: the second byte of a double-byte
    // character may be a backslash, and the name would be split there.
    const uint32_t end = uint32_t(NameFilePart(work, PlatCharNext) - work);

    // Members come folder by folder: the steps this member shares with the
    // member before need no look each. A folder stands only inside folders
    // that stand, so one look at the deepest shared one answers for all of
    // them, on every system; when it is gone (removed meanwhile) every step
    // is looked at as before. Links are no concern here: the link test
    // above has just walked every step below the target. The scan goes by
    // characters, as the steps do, so that a backslash that is the second
    // byte of a character never ends a shared step.
    uint32_t shared = 0;
    for (uint32_t i = 0; i < end;) {
        const uint32_t next = uint32_t(PlatCharNext(work + i) - work);
        uint32_t same = i;
        while (same < next && work[same] == Archive.MadeFolders[same]) ++same;
        if (same < next) break;
        if (next == i + 1 && IsNameSeparator(work[i])) shared = i;
        i = next;
    }
    if (shared > at) {
        const char separator = work[shared];
        work[shared] = 0;
        if (PlatPathInfo(work) == kPathFolder) at = shared + 1;
        work[shared] = separator;
    }
    while (at < end) {
        const uint32_t step = at;
        at = uint32_t(FindNameSeparator(work + at, PlatCharNext) - work);
        if (!work[at] || at >= end) break;
        // A doubled separator (a name with two leading ones, say) makes an
        // empty step: it names the folder before it, which is there by now.
        // Looked up with its final separator, that folder would be missing
        // to the system, and making it again would fail.
        if (at == step) {
            ++at;
            continue;
        }
        work[at] = 0;
        int bareDrive = work[1] == ':' && at == 2;
        if (!PathExists(work, nullptr) && !bareDrive && !PlatCreateFolder(work))
            FatalWithText(kMsgCouldNotCreateFolder, work);
        work[at] = '\\';
        ++at;
    }
    work[end] = 0;
    CopyText(Archive.MadeFolders, work, kMemberPathSize);
}

int DecideOverwrite() {
    if (Startup.OverwriteWithoutPrompting) return 1;
    if (!PathExists(Archive.MemberPath, nullptr)) return 1;
    if (Dialog.MeterShown) UpdateMeter();
    CopyText(Archive.CurrentMemberName, Archive.MemberPath, kMemberPathSize);
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgOverwriteQuestion),
               Archive.CurrentMemberName);
    int answer = PlatMessageBox(Dialog.Window, Startup.MessageBuffer, kProductCaption, Mb::YesNoCancel);
    if (answer == Id::Yes) return 1;
    if (answer == Id::No) return 0;
    // Cancel, Esc, or a box that could not be shown: nothing is overwritten
    // without a Yes.
    UnwindToAbortPoint(kUnwindCancel);
}

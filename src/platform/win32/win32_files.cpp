// Files and the file system on the real Win32 interface.
#include "platform/win32/win32.h"
#include "platform/platform.h"

// Files are opened as _lopen and _lcreat open them (they are CreateFile
// underneath, which hands back the same handle), by the mode's call.
HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return ModeCall(CreateFile)(SystemText(path, 0), access, share, nullptr, disposition, flags, nullptr);
}

namespace {

DWORD ShareFor(PlatOpenMode mode) {
    return mode == kOpenReadDenyWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

// FindFirstFile by the mode's call. The two records agree up to the name:
// attributes and the reparse tag are read from either.
HANDLE FindEntry(const char* path, WIN32_FIND_DATAW* found) {
    return ModeCall(FindFirstFile)(SystemText(path, 0), found);
}

}  // namespace

PlatFile PlatOpenFile(const char* path, PlatOpenMode mode) {
    return PlatFile(OpenPath(path, GENERIC_READ, ShareFor(mode), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
}

// By the wide name in either mode: a name the code page cannot hold comes
// back from the narrow call with '?' in it, which names no file, or, taken
// as a wildcard, another one.
PlatFile PlatOpenOwnFile(PlatOpenMode mode) {
    wchar_t* path = wideSlots[2];
    DWORD n = GetModuleFileNameW(nullptr, path, kWideRoom);
    if (n == 0 || n >= uint32_t(kWideRoom)) return kFileError;
    return PlatFile(CreateFileW(path, GENERIC_READ, ShareFor(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
}

PlatFile PlatCreateFile(const char* path) {
    return PlatFile(OpenPath(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL));
}
int32_t PlatReadFile(PlatFile file, void* buffer, uint32_t count) {
    return int32_t(_lread(HFILE(file), buffer, count));
}
int32_t PlatWriteFile(PlatFile file, const void* buffer, uint32_t count) {
    return int32_t(_lwrite(HFILE(file), static_cast<LPCCH>(buffer), count));
}
int32_t PlatSeekFile(PlatFile file, int32_t offset, PlatSeekOrigin origin) {
    return _llseek(HFILE(file), offset, int(origin));
}
void PlatCloseFile(PlatFile file) { _lclose(HFILE(file)); }

// A path with a wildcard is never looked up: the narrow module name holds
// '?' for each character the code page lacks, and the search would answer
// with whatever other file matches.
int PlatLongFileName(const char* path, char* name, uint32_t size) {
    for (const char* p = path; *p; ++p)
        if (*p == '?' || *p == '*') return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindEntry(path, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    if (Win32UnicodeMode) {
        Narrow(found.cFileName, name, size);
        return 1;
    }
    const char* longName = reinterpret_cast<WIN32_FIND_DATAA*>(&found)->cFileName;
    uint32_t i = 0;
    for (; i + 1 < size && longName[i]; ++i) name[i] = longName[i];
    if (size) name[i] = 0;
    return 1;
}

int PlatSetCurrentDirectory(const char* path) { return ModeCall(SetCurrentDirectory)(SystemText(path, 0)) != 0; }


namespace {

// Copy a system text into buffer, cut to size - 1 characters.
void CopyCut(const char* text, char* buffer, uint32_t size) {
    if (size == 0) return;
    uint32_t i = 0;
    for (; i + 1 < size && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = 0;
}

// The system's folder queries answer the size they need, terminator
// included, when the buffer is too small, and leave it unspecified: they are
// read whole into room of their own and cut from there. The full length, 0
// on failure.
uint32_t CopyFolderQuery(uint32_t n, const char* full, uint32_t fullSize, char* buffer,
                         uint32_t size) {
    if (n == 0 || n >= fullSize) return 0;
    CopyCut(full, buffer, size);
    return n;
}

// The same for a wide query answered into wideSlots[1]: the length is the
// UTF-8 form's.
uint32_t NarrowFolderQuery(uint32_t n, char* buffer, uint32_t size) {
    if (n == 0 || n > MAX_PATH) return 0;
    return Narrow(wideSlots[1], buffer, size);
}

}  // namespace

uint32_t PlatCurrentDirectory(char* buffer, uint32_t size) {
    if (Win32UnicodeMode) return NarrowFolderQuery(GetCurrentDirectoryW(MAX_PATH + 1, wideSlots[1]), buffer, size);
    char full[MAX_PATH + 1];
    return CopyFolderQuery(GetCurrentDirectoryA(sizeof full, full), full, sizeof full, buffer, size);
}

PlatPathKind PlatPathInfo(const char* path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindEntry(path, &found);
    if (search == INVALID_HANDLE_VALUE) return kPathMissing;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

int PlatCreateFolder(const char* path) { return ModeCall(CreateDirectory)(SystemText(path, 0), nullptr) != 0; }

namespace {

// The folders the last link test walked below the target, held open as
// themselves (never through a link) and shared for reading and writing but
// not for deleting: while one is held, nobody can rename it, remove it or
// put a link in its place, so the steps to it need no new look for the
// next member, which usually goes to the same folder. text holds the path
// walked last; its first ends[i] characters name the folder folders[i].
// Each held folder sits in the one held before it: a step that could not be
// held ends the chain, and the steps below it are looked at every time.
// Zero-filled: the chain costs the file no bytes.
struct WalkedChain {
    uint32_t held;
    uint32_t ends[kMostHeldFolders];
    HANDLE folders[kMostHeldFolders];
    char text[MAX_PATH * 2 + 8];
};
WalkedChain chain;

bool IsSlash(char c) { return c == '\\' || c == '/'; }

}  // namespace

void PlatForgetWalkedFolders() {
    while (chain.held) CloseHandle(chain.folders[--chain.held]);
}

// Each step below `from` is first opened as itself (a link or junction is
// not followed) with a share mode that refuses deleting, then looked up as
// an entry of its folder, which the system reports without following it.
// In that order nothing can come between the two: once the open holds the
// entry it cannot be swapped for another, so the look describes what is
// held. (A look first and an open after would need the opened handle
// checked again, for a swap in between, by a call of ntdll's that the
// look already answers.) A name that even the open as itself does not
// find is not there, and needs no look. A reparse point counts as a link
// unless its tag is one of the system's own that stands for no other name:
// cloud placeholders and deduplicated files are reparse points too, and are
// ordinary files to overwrite. Symbolic links and junctions carry the
// name-surrogate bit; a tag that is missing (Wine reports none, and leaves
// the field as it was) or not the system's own is taken for a link. A step
// that cannot be found ends the look-up: nothing below it exists. A step
// that cannot be opened (no right to list it, say) is looked up alone, as
// it always was, and not held.
bool PlatPathHasLink(const char* path, uint32_t from) {
    // Reached through a register rather than by its address at each use:
    // every absolute address costs the image a relocation too.
    WalkedChain* c = &chain;
    asm("" : "+r"(c));
    char* step = c->text;
    // The held folders this path goes through are kept, the others let go.
    // A held folder's text ends before a separator of the path walked last;
    // the deepest that this path shares ends before the first character
    // where the two part, or at it when this path has a separator or its
    // end there.
    uint32_t at = 0;
    while (path[at] && path[at] == step[at]) ++at;
    const uint32_t keep = at + (!path[at] || IsSlash(path[at]));
    while (c->held && c->ends[c->held - 1] >= keep) CloseHandle(c->folders[--c->held]);
    at = c->held ? c->ends[c->held - 1] : 0;
    for (; at < from && path[at]; ++at) step[at] = path[at];
    // Folders are held while every step before them was: once one could
    // not be, the chain ends there.
    uint32_t room = kMostHeldFolders;
    while (path[at]) {
        while (IsSlash(path[at])) {
            step[at] = path[at];
            ++at;
        }
        if (!path[at]) break;
        // Whole characters: a double-byte character's second byte may be a
        // backslash, and a step cut there would be found nowhere.
        while (path[at] && !IsSlash(path[at])) {
            uint32_t next = uint32_t(PlatCharNext(path + at) - path);
            if (next + 1 >= sizeof c->text) return 0;  // longer than any name the system takes
            for (; at < next; ++at) step[at] = path[at];
        }
        step[at] = 0;
        // Listing rights make the handle count for sharing: one that asks
        // for attributes alone would not keep a rename out.
        HANDLE held = OpenPath(step, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
        // Not there as itself, not even as a link that leads nowhere.
        if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        WIN32_FIND_DATAW found;
        HANDLE search = FindEntry(step, &found);
        int answer = -1;  // none yet: on to the next step
        if (search == INVALID_HANDLE_VALUE) {
            answer = 0;  // gone: nothing below it exists
        } else {
            FindClose(search);
            constexpr DWORD kMicrosoftTag = 0x80000000;   // IsReparseTagMicrosoft
            constexpr DWORD kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
            DWORD tag = found.dwReserved0;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                (!(tag & kMicrosoftTag) || (tag & kNameSurrogate)))
                answer = 1;
        }
        if (answer < 0 && held != INVALID_HANDLE_VALUE && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            c->held < room) {
            c->folders[c->held] = held;
            c->ends[c->held++] = at;
            continue;
        }
        // INVALID_HANDLE_VALUE is the process's own pseudo-handle, which
        // closing leaves as it is.
        CloseHandle(held);
        room = 0;
        if (answer >= 0) return answer;
    }
    return 0;
}

uint32_t PlatDriveType(const char* root) { return GetDriveTypeA(root); }

// A date the conversion refuses (the 31st of a 30-day month) leaves the
// file's times as they are rather than setting whatever the unconverted
// value would give.
void PlatStampFile(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local, universal;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return;
    LocalFileTimeToFileTime(&local, &universal);
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    SetFileTime(handle, &universal, &universal, &universal);
}

int PlatVolumeLabel(const char* root, char* label, uint32_t size) {
    if (size == 0) return 0;
    return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

uint32_t PlatEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (Win32UnicodeMode) {
        // A value longer than the slot is longer than any room the core has:
        // its length alone says so.
        DWORD n = GetEnvironmentVariableW(SystemText(name, 0), wideSlots[1], kWideRoom);
        return n == 0 || n >= uint32_t(kWideRoom) ? n : Narrow(wideSlots[1], buffer, size);
    }
    DWORD n = GetEnvironmentVariableA(name, buffer, size);
    if (n < size || n == 0) return n;
    // Too long for the buffer: read it whole into a block of its own and cut.
    char* whole = static_cast<char*>(PlatAlloc(n));
    if (!whole) return 0;
    DWORD m = GetEnvironmentVariableA(name, whole, n);
    if (m > 0 && m < n) {
        CopyCut(whole, buffer, size);
        n = m;
    } else {
        n = 0;
    }
    PlatFree(whole);
    return n;
}

uint32_t PlatWindowsDirectory(char* buffer, uint32_t size) {
    if (Win32UnicodeMode) return NarrowFolderQuery(GetWindowsDirectoryW(wideSlots[1], MAX_PATH + 1), buffer, size);
    char full[MAX_PATH + 1];
    return CopyFolderQuery(GetWindowsDirectoryA(full, sizeof full), full, sizeof full, buffer, size);
}

// Files and the file system on the real Win32 interface.
#include "platform/win32/win32.h"
#include "platform/platform.h"

namespace {

// Files are opened as _lopen and _lcreat open them (they are CreateFile
// underneath, which hands back the same handle), by the mode's call.
PlatFile OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
    return PlatFile(ModeCall(CreateFile)(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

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
    return OpenPath(SystemText(path, 0), GENERIC_READ, ShareFor(mode), OPEN_EXISTING);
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
    return OpenPath(SystemText(path, 0), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    CREATE_ALWAYS);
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

// Each step below `from` is looked up as an entry of its folder, which the
// system reports without following it when it is a symbolic link or a
// junction. A reparse point counts as a link unless its tag is one of the
// system's own that stands for no other name: cloud placeholders and
// deduplicated files are reparse points too, and are ordinary files to
// overwrite. Symbolic links and junctions carry the name-surrogate bit; a
// tag that is missing (Wine reports none, and leaves the field as it was)
// or not the system's own is taken for a link. A step that cannot be found
// ends the look-up: nothing below it exists.
bool PlatPathHasLink(const char* path, uint32_t from) {
    char step[MAX_PATH * 2 + 8];
    uint32_t at = 0;
    for (; at < from && path[at]; ++at) step[at] = path[at];
    while (path[at]) {
        while (path[at] == '\\' || path[at] == '/') {
            step[at] = path[at];
            ++at;
        }
        if (!path[at]) break;
        // Whole characters: a double-byte character's second byte may be a
        // backslash, and a step cut there would be found nowhere.
        while (path[at] && path[at] != '\\' && path[at] != '/') {
            uint32_t next = uint32_t(PlatCharNext(path + at) - path);
            if (next + 1 >= sizeof step) return 0;  // longer than any name the system takes
            for (; at < next; ++at) step[at] = path[at];
        }
        step[at] = 0;
        WIN32_FIND_DATAW found = {};
        HANDLE search = FindEntry(step, &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        FindClose(search);
        constexpr DWORD kMicrosoftTag = 0x80000000;   // IsReparseTagMicrosoft
        constexpr DWORD kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
        DWORD tag = found.dwReserved0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (!(tag & kMicrosoftTag) || (tag & kNameSurrogate)))
            return 1;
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

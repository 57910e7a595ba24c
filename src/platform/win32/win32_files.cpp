// Files and the file system on the real Win32 interface.
#include "platform/win32/win32.h"
#include "platform/platform.h"

PlatFile PlatOpenFile(const char* path, PlatOpenMode mode) {
    return _lopen(path, OF_READ | (mode == kOpenReadDenyWrite ? OF_SHARE_DENY_WRITE : OF_SHARE_DENY_NONE));
}
PlatFile PlatCreateFile(const char* path) { return _lcreat(path, 0); }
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

int PlatLongFileName(const char* path, char* name, uint32_t size) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    uint32_t i = 0;
    for (; i + 1 < size && found.cFileName[i]; ++i) name[i] = found.cFileName[i];
    if (size) name[i] = 0;
    return 1;
}

int PlatSetCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }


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

}  // namespace

uint32_t PlatCurrentDirectory(char* buffer, uint32_t size) {
    char full[MAX_PATH + 1];
    return CopyFolderQuery(GetCurrentDirectoryA(sizeof full, full), full, sizeof full, buffer, size);
}

PlatPathKind PlatPathInfo(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return kPathMissing;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

int PlatCreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

// Each step below `from` is looked up as an entry of its folder, which the
// system reports without following it when it is a symbolic link or a
// junction. A reparse point counts as a link unless its tag is one of the
// system's own that stands for no other name: cloud placeholders and
// deduplicated files are reparse points too, and are ordinary files to
// overwrite. Symbolic links and junctions carry the name-surrogate bit; a
// tag that is missing (Wine reports none, and leaves the field as it was)
// or not the system's own is taken for a link. A step that cannot be found
// ends the look-up: nothing below it exists.
int PlatPathHasLink(const char* path, uint32_t from) {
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
            uint32_t next = uint32_t(CharNextA(path + at) - path);
            if (next + 1 >= sizeof step) return 0;  // longer than any name the system takes
            for (; at < next; ++at) step[at] = path[at];
        }
        step[at] = 0;
        WIN32_FIND_DATAA found = {};
        HANDLE search = FindFirstFileA(step, &found);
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
    char full[MAX_PATH + 1];
    return CopyFolderQuery(GetWindowsDirectoryA(full, sizeof full), full, sizeof full, buffer, size);
}

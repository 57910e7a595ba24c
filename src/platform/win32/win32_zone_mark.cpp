// The Mark of the Web on the real Win32 interface: the own file's
// Zone.Identifier stream read once, and written onto each file made.
#include "platform/platform.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/win32.h"

namespace {

const wchar_t kZoneStream[] = L":Zone.Identifier";

}  // namespace

void* NtEntry(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
}

HANDLE OpenRelative(HANDLE root, const wchar_t* name, uint32_t bytes, ACCESS_MASK access, ULONG disposition) {
    UNICODE_STRING text = {USHORT(bytes), USHORT(bytes), const_cast<wchar_t*>(name)};
    OBJECT_ATTRIBUTES where = {};
    where.Length = sizeof where;
    where.RootDirectory = root;
    where.ObjectName = &text;
    IO_STATUS_BLOCK io;
    HANDLE handle;
    auto create = NtCall<decltype(NtCreateFile)>("NtCreateFile");
    if (!create) return nullptr;
    NTSTATUS status = create(&handle, access | SYNCHRONIZE, &where, &io, nullptr, 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                                   FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    return NT_SUCCESS(status) ? handle : nullptr;
}

// The stream is opened relative to the open file, whatever its name: a name
// that the ANSI code page cannot write would come out as look-alikes and
// miss the file, and the mark with it.
uint32_t PlatReadZoneMark(PlatFile file, char* buffer, uint32_t size) {
    HANDLE stream = OpenRelative(reinterpret_cast<HANDLE>(file), kZoneStream, sizeof kZoneStream - sizeof(wchar_t),
                                 FILE_READ_DATA, FILE_OPEN);
    if (!stream) return 0;
    // The file calls the rest of the stub reads and writes with take any handle.
    UINT got = _lread(HFILE(reinterpret_cast<intptr_t>(stream)), buffer, size);
    CloseHandle(stream);
    return got == UINT(HFILE_ERROR) ? 0 : got;
}

// The stream is opened relative to the file just made and still held: no
// path is looked up again, so neither a link nor a name swapped meanwhile
// can lead it elsewhere. A file system without streams (FAT32, some shares,
// Wine) refuses the open, and that is all.
void PlatWriteZoneMark(PlatFile file, const char*, const char* mark, uint32_t count) {
    HANDLE stream = OpenRelative(reinterpret_cast<HANDLE>(file), kZoneStream, sizeof kZoneStream - sizeof(wchar_t),
                                 FILE_WRITE_DATA, FILE_OVERWRITE_IF);
    if (!stream) return;
    _lwrite(HFILE(reinterpret_cast<intptr_t>(stream)), mark, count);
    CloseHandle(stream);
}

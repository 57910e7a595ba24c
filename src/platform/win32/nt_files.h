// The native file calls of ntdll that the Win32 layer needs where kernel32
// has no equal: opening an entry relative to an open folder or file (so no
// path is ever built again from a name, and nothing on the way can be
// swapped), listing a folder by its handle, and marking an open entry for
// deletion. ntdll is in every process from its start; nothing is searched
// for to load it. Its entries are looked up by name when first needed
// rather than imported: each import costs a word of the stub's data
// section, which its budget cannot spare.
#pragma once
#include "platform/win32/win32.h"

#include <winternl.h>

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN singleEntry,
                                               PUNICODE_STRING mask, BOOLEAN restart);

// The ntdll entry of that name (nullptr, on no Windows this runs on).
void* NtEntry(const char* name);
template <typename Function>
Function* NtCall(const char* name) {
    return reinterpret_cast<Function*>(NtEntry(name));
}

// Open the entry named by bytes bytes of UTF-16 name relative to the open
// handle root (a folder, or a file for a name ":stream"), as itself: a link
// or junction is not followed. The handle, or nullptr.
HANDLE OpenRelative(HANDLE root, const wchar_t* name, uint32_t bytes, ACCESS_MASK access, ULONG disposition);

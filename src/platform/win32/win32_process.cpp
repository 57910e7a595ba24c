// Starting the program an installer names, and the temporary folder it is
// unpacked into, on the real Win32 interface.
#include "common/text.h"
#include "platform/platform.h"
#include "format/private_descriptor.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/win32.h"

// WinExec would search for a program without a full path, from the
// program's own folder on; naming the program to CreateProcessA searches
// nothing. The answer keeps WinExec's meaning, which the callers test.
uint32_t PlatStartProgram(const char* program, char* commandLine, const char* folder, PlatProcess* process) {
    // The wide call takes a record of the same layout; its texts stay unset.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // A program waited for shows its window as it chooses.
    if (!process) startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started;
    // The command line may be changed in place: in Unicode mode its slot is.
    if (!ModeCall(CreateProcess)(SystemText(program, 0), const_cast<wchar_t*>(SystemText(commandLine, 1)), nullptr,
                                 nullptr, FALSE, 0, nullptr, SystemText(folder, 2),
                                 reinterpret_cast<STARTUPINFOW*>(&startup), &started)) {
        DWORD error = GetLastError();
        if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return 0;
        return error > 0 && error < 32 ? error : 31;  // ERROR_GEN_FAILURE
    }
    CloseHandle(started.hThread);
    if (process)
        *process = started.hProcess;
    else
        CloseHandle(started.hProcess);
    return 33;
}

bool PlatWaitProcessOrMessage(PlatProcess process) {
    HANDLE handle = static_cast<HANDLE>(process);
    // A failed wait counts as an end: waiting on would only spin.
    return MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 + 1;
}

uint32_t PlatProcessExitCode(PlatProcess process) {
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(process), &code);
    return code;
}

void PlatCloseProcess(PlatProcess process) { CloseHandle(static_cast<HANDLE>(process)); }

namespace {

using TempPathQuery = DWORD(WINAPI*)(DWORD, LPSTR);

// The user's SID from the process token, and the descriptor built for it;
// 0 when the token cannot be read (the older, non-NT family has none, and
// no rights on folders either).
uint32_t PrivateDescriptor(uint8_t* descriptor) {
    union {
        TOKEN_USER user;
        uint8_t room[sizeof(TOKEN_USER) + 68];
    } token;
    HANDLE handle;
    DWORD got;
    // The process's own pseudo handle, as GetCurrentProcess gives it.
    if (!OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &handle)) return 0;
    BOOL ok = GetTokenInformation(handle, TokenUser, &token, sizeof token, &got);
    CloseHandle(handle);
    return ok ? BuildPrivateDescriptor(descriptor, static_cast<const uint8_t*>(token.user.User.Sid)) : 0;
}

}  // namespace

int PlatCreateTemporaryFolder(char* path, uint32_t size) {
    char base[MAX_PATH + 1];
    // GetTempPath2A gives a program run as SYSTEM the system's own temporary
    // folder, which other users cannot read; systems before it have only
    // GetTempPathA.
    // Both are looked up by name: an import would cost a word of the stub's
    // data section.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    TempPathQuery query = reinterpret_cast<TempPathQuery>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2A")));
    if (!query) query = reinterpret_cast<TempPathQuery>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPathA")));
    DWORD n = query ? query(sizeof base, base) : 0;
    // GetTempFileName makes a file of a name nothing has yet; the folder
    // takes its place. Should anything take the name in between,
    // CreateDirectory fails: a folder made beforehand is never used.
    if (n == 0 || n >= sizeof base || size < MAX_PATH || !GetTempFileNameA(base, "mlp", 0, path)) return 0;
    DeleteFileA(path);
    uint8_t descriptor[kPrivateDescriptorMax];
    SECURITY_ATTRIBUTES rights = {sizeof rights, descriptor, FALSE};
    if (!CreateDirectoryA(path, PrivateDescriptor(descriptor) ? &rights : nullptr)) return 0;
    // In Unicode mode the core takes the folder in UTF-8, as every path: the
    // code page's name is converted. Should its UTF-8 form not fit, the run
    // does not start (the empty folder stays, as any folder that cannot be
    // removed does).
    if (Win32UnicodeMode) {
        MultiByteToWideChar(CP_ACP, 0, path, -1, wideSlots[0], kWideRoom);
        if (Narrow(wideSlots[0], path, size) >= size) return 0;
    }
    return 1;
}

namespace {

// Folders nested deeper than this inside the temporary folder stay, with
// the folders above them: each level holds its listing on the stack.
constexpr unsigned kMaxTreeDepth = 128;

void DeleteOpened(HANDLE entry) {
    IO_STATUS_BLOCK io;
    BOOLEAN remove = TRUE;
    if (auto mark = NtCall<decltype(NtSetInformationFile)>("NtSetInformationFile"))
        mark(entry, &io, &remove, sizeof remove, FileDispositionInformation);
    CloseHandle(entry);
}

// Each entry is opened by its name exactly as listed (UTF-16, no code page
// in between), relative to the folder's handle, as itself: a name made of
// look-alikes of "..\x" is one name in this folder, and a link, a junction
// or a folder swapped for one meanwhile is opened as the link, which is
// removed; what it points at is never listed. Folders are emptied through
// the handle they were opened by.
void EmptyFolder(HANDLE folder, unsigned depth) {
    alignas(8) uint8_t listing[2048];
    IO_STATUS_BLOCK io;
    auto list = NtCall<decltype(NtQueryDirectoryFile)>("NtQueryDirectoryFile");
    while (list && NT_SUCCESS(list(folder, nullptr, nullptr, nullptr, &io, listing, sizeof listing,
                                           FileDirectoryInformation, FALSE, nullptr, FALSE))) {
        for (uint8_t* at = listing;;) {
            const FILE_DIRECTORY_INFORMATION* e = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(at);
            const wchar_t* name = e->FileName;
            const ULONG bytes = e->FileNameLength;
            const bool isFolder =
                (e->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
            if (!(name[0] == '.' && (bytes == 2 || (bytes == 4 && name[1] == '.')))) {
                if (HANDLE entry = OpenRelative(folder, name, bytes, DELETE | (isFolder ? FILE_LIST_DIRECTORY : 0),
                                                FILE_OPEN)) {
                    if (isFolder && depth < kMaxTreeDepth) EmptyFolder(entry, depth + 1);
                    DeleteOpened(entry);
                }
            }
            if (!e->NextEntryOffset) break;
            at += e->NextEntryOffset;
        }
    }
}

}  // namespace

void PlatRemoveTree(const char* folder) {
    HANDLE top = OpenPath(folder, DELETE | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (top == INVALID_HANDLE_VALUE) return;
    EmptyFolder(top, 0);
    DeleteOpened(top);
}

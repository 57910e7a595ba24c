// Starting the program an installer names, and the temporary folder it is
// unpacked into, on the real Win32 interface.
#include "common/text.h"
#include "platform/platform.h"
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

int PlatWaitProcessOrMessage(PlatProcess process) {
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

int PlatCreateTemporaryFolder(char* path, uint32_t size) {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    // GetTempFileName makes a file of a name nothing has yet; the folder
    // takes its place. Should anything take the name in between,
    // CreateDirectory fails: a folder made beforehand is never used.
    if (n == 0 || n >= sizeof base || size < MAX_PATH || !GetTempFileNameA(base, "mlp", 0, path)) return 0;
    DeleteFileA(path);
    return CreateDirectoryA(path, nullptr) != 0;
}

namespace {

constexpr uint32_t kTreePathSize = 2 * MAX_PATH;

// path holds length characters: the folder to empty and remove. Its buffer
// is shared by every level below, which append their names to it.
void RemoveTreeAt(char* path, uint32_t length) {
    if (length + 3 > kTreePathSize) return;
    CopyText(path + length, "\\*", 3);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const char* name = found.cFileName;
            if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
            uint32_t end = length + 1 + TextLength(name);
            if (end + 1 > kTreePathSize) continue;
            CopyText(path + length + 1, name, kTreePathSize - length - 1);
            DWORD attributes = found.dwFileAttributes;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA(path);
            else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryA(path);  // the junction alone, not what it points at
            else
                RemoveTreeAt(path, end);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    path[length] = 0;
    RemoveDirectoryA(path);
}

}  // namespace

void PlatRemoveTree(const char* folder) {
    char path[kTreePathSize];
    CopyText(path, folder, sizeof path);
    RemoveTreeAt(path, TextLength(path));
}

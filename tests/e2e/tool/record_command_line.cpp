// wintest-tool: stands in for the archive tool that a self-extractor hands
// itself to. It writes the command line it was started with, as the system
// gave it, to command-line.txt beside its own file, and ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n > 0 && path[n - 1] != '\\') --n;
    // Written under another name and renamed when whole: the test reads the
    // file as soon as it appears.
    char final_path[MAX_PATH + 32];
    lstrcpyA(path + n, "command-line.txt");
    lstrcpyA(final_path, path);
    lstrcpyA(path + n, "command-line.part");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const char* line = GetCommandLineA();
    DWORD written = 0;
    BOOL ok = WriteFile(file, line, DWORD(lstrlenA(line)), &written, nullptr);
    CloseHandle(file);
    if (!ok) return 1;
    return MoveFileExA(path, final_path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

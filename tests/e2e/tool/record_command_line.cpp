// wintest-tool: stands in for the archive tool that a self-extractor hands
// itself to, and for an installer's program. It writes the command line it
// was started with, as the system gave it, to command-line.txt, and the
// arguments as CommandLineToArgvW splits that line to arguments.txt (UTF-8,
// "argc=N", then one "[ARGUMENT]" per line), both beside its own file, or in
// the folder WINTEST_REPORT_DIR names. With that folder set it also writes
// security.txt: the rights on its current folder as the system reports them
// (SDDL), or why it cannot. With WINTEST_LOOK_ALIKES set it makes, in its
// current folder, a folder and a file whose names are look-alikes of
// "..\x" and "..\y" (full-width dots and backslash), the folder with a file
// inside, as a program unpacked into a temporary folder could, and writes
// how the ANSI calls list its current folder then to ansi-listing.txt.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

namespace {

// Written under another name and renamed when whole: a test reads a file
// as soon as it appears.
bool WriteWhole(const wchar_t* folder, const wchar_t* name, const char* bytes, DWORD size) {
    wchar_t path[MAX_PATH + 64], part[MAX_PATH + 64];
    lstrcpyW(path, folder);
    lstrcatW(path, name);
    lstrcpyW(part, path);
    lstrcatW(part, L".part");
    HANDLE file = CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
    CloseHandle(file);
    return ok && MoveFileExW(part, path, MOVEFILE_REPLACE_EXISTING);
}

// Appends text as UTF-8 to out (room bytes, used so far *used).
void Put(char* out, DWORD room, DWORD* used, const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out + *used, int(room - *used), nullptr, nullptr);
    if (n > 0) *used += DWORD(n - 1);
}

void MakeLookAlikes() {
    // U+FF0E FULLWIDTH FULL STOP twice, U+FF3C FULLWIDTH REVERSE SOLIDUS.
    if (CreateDirectoryW(L"\xFF0E\xFF0E\xFF3Cx", nullptr)) {
        HANDLE inside = CreateFileW(L"\xFF0E\xFF0E\xFF3Cx\\inside.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (inside != INVALID_HANDLE_VALUE) CloseHandle(inside);
    }
    HANDLE file =
        CreateFileW(L"\xFF0E\xFF0E\xFF3Cy", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// What the current folder holds as the ANSI calls list it: the look-alike
// names come out as "..\x" and "..\y" where the code page has no such
// characters, which a removal by those names would take for the entries
// next to the folder.
void WriteAnsiListing(const wchar_t* folder) {
    static char out[4096];
    DWORD used = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.cFileName[0] == '.' && (!found.cFileName[1] || found.cFileName[1] == '.') &&
                (!found.cFileName[1] || !found.cFileName[2]))
                continue;
            int n = lstrlenA(found.cFileName);
            if (used + n + 4 >= sizeof out) break;
            out[used++] = '[';
            CopyMemory(out + used, found.cFileName, n);
            used += n;
            out[used++] = ']';
            out[used++] = '\n';
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    WriteWhole(folder, L"ansi-listing.txt", out, used);
}

void WriteSecurity(const wchar_t* folder) {
    static char out[8192];
    DWORD used = 0;
    static BYTE descriptor[4096];
    DWORD needed = 0;
    wchar_t* text = nullptr;
    if (!GetFileSecurityW(L".", DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed)) {
        Put(out, sizeof out, &used, L"no descriptor: GetFileSecurityW failed");
    } else if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                      DACL_SECURITY_INFORMATION, &text, nullptr)) {
        Put(out, sizeof out, &used, L"no text: ConvertSecurityDescriptorToStringSecurityDescriptorW failed");
    } else {
        Put(out, sizeof out, &used, text);
        LocalFree(text);
    }
    // The user's own SID, to compare with.
    HANDLE token;
    static BYTE user[256];
    DWORD got;
    wchar_t* sid = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (GetTokenInformation(token, TokenUser, user, sizeof user, &got) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
            Put(out, sizeof out, &used, L"\nuser=");
            Put(out, sizeof out, &used, sid);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    Put(out, sizeof out, &used, L"\n");
    WriteWhole(folder, L"security.txt", out, used);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t folder[MAX_PATH + 32];
    DWORD n = GetEnvironmentVariableW(L"WINTEST_REPORT_DIR", folder, MAX_PATH);
    const bool report = n > 0 && n < MAX_PATH;
    if (report) {
        if (folder[n - 1] != L'\\') lstrcatW(folder, L"\\");
    } else {
        n = GetModuleFileNameW(nullptr, folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return 1;
        while (n > 0 && folder[n - 1] != L'\\') --n;
        folder[n] = 0;
    }
    if (GetEnvironmentVariableW(L"WINTEST_LOOK_ALIKES", nullptr, 0)) {
        MakeLookAlikes();
        WriteAnsiListing(folder);
    }
    if (report) WriteSecurity(folder);

    static char out[65536];
    DWORD used = 0;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t number[16];
    wsprintfW(number, L"argc=%d\n", argv ? count - 1 : -1);
    Put(out, sizeof out, &used, number);
    for (int i = 1; argv && i < count; ++i) {
        Put(out, sizeof out, &used, L"[");
        Put(out, sizeof out, &used, argv[i]);
        Put(out, sizeof out, &used, L"]\n");
    }
    if (argv) LocalFree(argv);
    if (!WriteWhole(folder, L"arguments.txt", out, used)) return 1;
    const char* line = GetCommandLineA();
    return WriteWhole(folder, L"command-line.txt", line, DWORD(lstrlenA(line))) ? 0 : 1;
}

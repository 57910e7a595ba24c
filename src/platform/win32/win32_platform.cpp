// The platform operations on the real Win32 interface.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#undef MB_OK
#undef MB_OKCANCEL
#undef MB_ABORTRETRYIGNORE
#undef MB_YESNOCANCEL
#undef MB_YESNO
#undef MB_ICONERROR
#undef MB_ICONQUESTION
#undef MB_ICONEXCLAMATION
#undef MB_DEFBUTTON2
#undef MB_TASKMODAL
#undef IDOK
#undef IDCANCEL
#undef IDABORT
#undef IDRETRY
#undef IDIGNORE
#undef IDYES
#undef IDNO
#undef WM_SETCURSOR
#undef WM_NCMOUSEMOVE
#undef WM_NCLBUTTONDOWN
#undef WM_NCLBUTTONDBLCLK
#undef WM_KEYDOWN
#undef WM_CHAR
#undef WM_INITDIALOG
#undef WM_COMMAND
#undef WM_TIMER
#undef WM_MOUSEMOVE
#undef WM_LBUTTONDOWN
#undef WM_LBUTTONDBLCLK
#undef WM_SETFONT
#undef WM_CLOSE
#include "platform/platform.h"

namespace {

// The message the pump took last, whole, for TranslateMessage and dispatch.
MSG lastMessage;

// A dialog procedure is found through the dialog's own window once the
// dialog knows it; messages before WM_INITDIALOG (WM_SETFONT among them) go
// to the procedure of the dialog being created.
PlatDialogProc procBeingCreated;

INT_PTR CALLBACK DialogThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PlatDialogProc proc = reinterpret_cast<PlatDialogProc>(GetWindowLongPtrA(window, DWLP_USER));
    if (message == 0x0110 /* WM_INITDIALOG */ && !proc) {
        proc = procBeingCreated;
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(proc));
    }
    if (!proc) proc = procBeingCreated;
    if (!proc) return FALSE;
    return proc(window, message, wParam, lParam);
}

LRESULT CALLBACK MeterPlaceholderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

const char* PlatCommandLine() { return GetCommandLineA(); }
PlatInstance PlatInstanceHandle() { return GetModuleHandleA(nullptr); }

uint32_t PlatModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    DWORD n = GetModuleFileNameA(nullptr, buffer, size);
    buffer[size - 1] = 0;  // older systems leave a cut name unterminated
    return n;
}

uint32_t PlatVersion() { return GetVersion(); }
uint32_t PlatActiveCodePage() { return GetACP(); }
void PlatQuietErrorMode() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
void PlatExitProcess(uint32_t code) { ExitProcess(code); }

void* PlatAlloc(uint32_t size) { return GlobalAlloc(GPTR, size); }
void PlatFree(void* block) {
    if (block) GlobalFree(block);
}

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

void PlatOemToAnsi(char* text, uint32_t count) { OemToCharBuffA(text, text, count); }

int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, flags);
}

PlatFont PlatCreateFont(const FontDescription& d) {
    LOGFONTA font = {};
    font.lfHeight = d.height;
    font.lfWeight = d.weight;
    font.lfCharSet = d.charSet;
    font.lfOutPrecision = d.outPrecision;
    font.lfClipPrecision = d.clipPrecision;
    font.lfQuality = d.quality;
    font.lfPitchAndFamily = d.pitchAndFamily;
    for (int i = 0; d.faceName[i] && i < LF_FACESIZE - 1; ++i) font.lfFaceName[i] = d.faceName[i];
    return CreateFontIndirectA(&font);
}

PlatCursor PlatLoadCursor(PlatCursorKind kind) {
    return LoadCursorA(nullptr, kind == kCursorWait ? IDC_WAIT : IDC_ARROW);
}
void PlatSetCursor(PlatCursor cursor) { SetCursor(static_cast<HCURSOR>(cursor)); }

// The shell library is loaded by its full path in the system folder: a
// self-extractor usually runs from a downloads folder, where a planted DLL
// of the same name must never be picked up.
void PlatLoadShell(ShellEntryPoints* entries) {
    *entries = ShellEntryPoints{};
    char path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const char* name = "\\Shell32.dll";
    for (int i = 0; name[i]; ++i) path[n++] = name[i];
    path[n] = 0;
    HMODULE shell = LoadLibraryA(path);
    if (!shell) return;
    entries->module = shell;
    entries->browseForFolder = reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolder"));
    entries->getMalloc = reinterpret_cast<void*>(GetProcAddress(shell, "SHGetMalloc"));
    entries->getPathFromIdList = reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPathFromIDList"));
}

void PlatUnloadShell(ShellEntryPoints* entries) {
    if (entries->module) FreeLibrary(static_cast<HMODULE>(entries->module));
    *entries = ShellEntryPoints{};
}

intptr_t PlatDialogBox(PlatInstance instance, const void* dialogTemplate, PlatDialogProc proc,
                       intptr_t param) {
    PlatDialogProc outer = procBeingCreated;
    procBeingCreated = proc;
    INT_PTR result = DialogBoxIndirectParamA(static_cast<HINSTANCE>(instance),
                                             static_cast<LPCDLGTEMPLATEA>(dialogTemplate), nullptr,
                                             DialogThunk, param);
    procBeingCreated = outer;
    return result;
}

void PlatEndDialog(PlatWindow dialog, intptr_t result) { EndDialog(static_cast<HWND>(dialog), result); }

int PlatPeekMessage(PlatMessage* message) {
    if (!PeekMessageA(&lastMessage, nullptr, 0, 0, PM_REMOVE)) return 0;
    message->window = lastMessage.hwnd;
    message->message = lastMessage.message;
    message->wParam = lastMessage.wParam;
    message->lParam = lastMessage.lParam;
    return 1;
}

void PlatDispatchMessage(const PlatMessage*) {
    TranslateMessage(&lastMessage);
    DispatchMessageA(&lastMessage);
}

PlatWindow PlatParentWindow(PlatWindow window) { return GetParent(static_cast<HWND>(window)); }

int PlatRegisterMeterClass(PlatInstance instance) {
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterPlaceholderProc;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = static_cast<HINSTANCE>(instance);
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = "Meter";
    return RegisterClassA(&meterClass) != 0;
}

// The platform operations on the real Win32 interface.
#include "common/text.h"
#include "platform/win32/win32.h"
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

}  // namespace

// In Unicode mode the command line is the wide one as UTF-8. A line whose
// UTF-8 form is longer than its room (no switch and no folder the program
// takes comes near it) is taken as empty.
const char* PlatCommandLine() {
    static char line[3 * kWideRoom];
    if (!Win32UnicodeMode) return GetCommandLineA();
    Narrow(GetCommandLineW(), line, sizeof line);
    return line;
}
PlatInstance PlatInstanceHandle() { return GetModuleHandleA(nullptr); }

uint32_t PlatModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    if (Win32UnicodeMode) {
        wchar_t wide[MAX_PATH + 1];
        DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) return 0;
        return Narrow(wide, buffer, size);
    }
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

void PlatOemToAnsi(char* text, uint32_t count) { OemToCharBuffA(text, text, count); }

int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags) {
    return ModeCall(MessageBox)(static_cast<HWND>(owner), SystemText(text, 0), SystemText(caption, 1), flags);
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
    entries->browseForFolder = reinterpret_cast<void*>(
        GetProcAddress(shell, Win32UnicodeMode ? "SHBrowseForFolderW" : "SHBrowseForFolder"));
    entries->getMalloc = reinterpret_cast<void*>(GetProcAddress(shell, "SHGetMalloc"));
    entries->getPathFromIdList = reinterpret_cast<void*>(
        GetProcAddress(shell, Win32UnicodeMode ? "SHGetPathFromIDListW" : "SHGetPathFromIDList"));
}

void PlatUnloadShell(ShellEntryPoints* entries) {
    if (entries->module) FreeLibrary(static_cast<HMODULE>(entries->module));
    *entries = ShellEntryPoints{};
}

intptr_t PlatDialogBox(PlatInstance instance, const void* dialogTemplate, PlatWindow owner,
                       PlatDialogProc proc, intptr_t param) {
    PlatDialogProc outer = procBeingCreated;
    procBeingCreated = proc;
    // In Unicode mode the dialog and its controls are wide windows, so that
    // the folder field holds and takes any character.
    INT_PTR result = ModeCall(DialogBoxIndirectParam)(
        static_cast<HINSTANCE>(instance), static_cast<LPCDLGTEMPLATE>(dialogTemplate),
        static_cast<HWND>(owner), DialogThunk, param);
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

namespace {

HWND H(PlatWindow window) { return static_cast<HWND>(window); }

// The meter's procedure, called through the system's convention.
PlatWindowProc meterProc;

LRESULT CALLBACK MeterThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return meterProc(window, message, wParam, lParam);
}

}  // namespace

int PlatRegisterMeterClass(PlatInstance instance, PlatWindowProc proc) {
    meterProc = proc;
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterThunk;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = static_cast<HINSTANCE>(instance);
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.lpszClassName = "Meter";
    return RegisterClassA(&meterClass) != 0;
}

PlatWindow PlatDialogItem(PlatWindow dialog, int id) { return GetDlgItem(H(dialog), id); }

intptr_t PlatSendMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(H(window), message, wParam, lParam);
}

int PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return PostMessageA(H(window), message, wParam, lParam) != 0;
}

intptr_t PlatDefWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProcA(H(window), message, wParam, lParam);
}

void PlatSetWindowText(PlatWindow window, const char* text) { ModeCall(SetWindowText)(H(window), SystemText(text, 0)); }

// In Unicode mode the field's characters are counted in UTF-16 and its
// UTF-8 form may need more bytes than the room: the length answered is then
// at least size, and the caller refuses the text.
uint32_t PlatGetWindowText(PlatWindow window, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    if (Win32UnicodeMode) {
        wchar_t* wide = wideSlots[0];
        GetWindowTextW(H(window), wide, kWideRoom);
        return Narrow(wide, buffer, size);
    }
    return uint32_t(GetWindowTextA(H(window), buffer, int(size)));
}

void PlatShowWindow(PlatWindow window, int show) { ShowWindow(H(window), show ? SW_SHOW : SW_HIDE); }
void PlatEnableWindow(PlatWindow window, int enable) { EnableWindow(H(window), enable); }
void PlatDestroyWindow(PlatWindow window) { DestroyWindow(H(window)); }

void PlatGetWindowRect(PlatWindow window, PlatRect* rect) {
    RECT r = {};
    GetWindowRect(H(window), &r);
    *rect = PlatRect{r.left, r.top, r.right, r.bottom};
}

void PlatScreenSize(int32_t* width, int32_t* height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

// Without SWP_NOZORDER the window also goes to the top of the Z order
// (HWND_TOP), so a centred dialog is never left behind another window.
void PlatMoveWindow(PlatWindow window, int32_t x, int32_t y) {
    SetWindowPos(H(window), HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

uintptr_t PlatSetTimer(PlatWindow window, uintptr_t id, uint32_t milliseconds) {
    return SetTimer(H(window), id, milliseconds, nullptr);
}

void PlatKillTimer(PlatWindow window, uintptr_t id) { KillTimer(H(window), id); }
void PlatInvalidate(PlatWindow window, int erase) { InvalidateRect(H(window), nullptr, erase); }
void PlatUpdateWindow(PlatWindow window) { UpdateWindow(H(window)); }
PlatWindow PlatLastActivePopup(PlatWindow window) { return GetLastActivePopup(H(window)); }

void PlatBringToFront(PlatWindow window) {
    SetForegroundWindow(H(window));
    SetActiveWindow(H(window));
}

uint16_t PlatGetWindowWord(PlatWindow window, int offset) { return GetWindowWord(H(window), offset); }
void PlatSetWindowWord(PlatWindow window, int offset, uint16_t value) {
    SetWindowWord(H(window), offset, value);
}

// In Unicode mode a character is a UTF-8 sequence whatever the code page:
// on a Japanese system CharNextA would take the 0x81 that ends "ā" for a
// lead byte and swallow the separator after it.
const char* PlatCharNext(const char* text) { return Win32UnicodeMode ? Utf8Next(text) : CharNextA(text); }

// ---------------------------------------------------------------- painting

static_assert(sizeof(PAINTSTRUCT) <= sizeof(PlatPaint::system), "room for the system's paint record");

void PlatBeginPaint(PlatWindow window, PlatPaint* paint) {
    PAINTSTRUCT* record = reinterpret_cast<PAINTSTRUCT*>(paint->system);
    paint->context = BeginPaint(H(window), record);
}

void PlatEndPaint(PlatWindow window, PlatPaint* paint) {
    EndPaint(H(window), reinterpret_cast<PAINTSTRUCT*>(paint->system));
}

int32_t PlatDisplayDpiY() {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int32_t dpi = GetDeviceCaps(display, LOGPIXELSY);
    DeleteDC(display);
    return dpi;
}

namespace {
HDC C(PlatPaintContext context) { return static_cast<HDC>(context); }
}  // namespace

PlatFont PlatSelectFont(PlatPaintContext context, PlatFont font) {
    return SelectObject(C(context), static_cast<HFONT>(font));
}
void PlatDeleteFont(PlatFont font) { DeleteObject(static_cast<HFONT>(font)); }
PlatColor PlatSystemColor(int index) { return GetSysColor(index); }
PlatColor PlatSetTextColor(PlatPaintContext context, PlatColor color) { return SetTextColor(C(context), color); }
PlatColor PlatSetBackColor(PlatPaintContext context, PlatColor color) { return SetBkColor(C(context), color); }
PlatColor PlatGetBackColor(PlatPaintContext context) { return GetBkColor(C(context)); }
void PlatSetTextAlign(PlatPaintContext context, uint32_t align) { SetTextAlign(C(context), align); }

void PlatGetClientRect(PlatWindow window, PlatRect* rect) {
    RECT r = {};
    GetClientRect(H(window), &r);
    *rect = PlatRect{r.left, r.top, r.right, r.bottom};
}

int PlatTextExtent(PlatPaintContext context, const char* text, uint32_t count, int32_t* width,
                   int32_t* height) {
    SIZE size;
    if (!GetTextExtentPoint32A(C(context), text, int(count), &size)) return 0;
    *width = size.cx;
    *height = size.cy;
    return 1;
}

void PlatDrawText(PlatPaintContext context, int32_t x, int32_t y, uint32_t options,
                  const PlatRect* rect, const char* text, uint32_t count) {
    RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    ExtTextOutA(C(context), x, y, options, &r, text, count, nullptr);
}

// ---------------------------------------------------------------- shell, registry, launch, keyboard

// The shell's entry points were looked up at start-up; they are called
// through these types.
using GetMallocEntry = HRESULT(WINAPI*)(IMalloc**);
// In Unicode mode they are the wide entry points, whose request has the
// same layout with wide texts.
using BrowseEntry = LPITEMIDLIST(WINAPI*)(BROWSEINFOA*);
using ItemPathEntry = BOOL(WINAPI*)(LPCITEMIDLIST, void*);

void* PlatShellAllocator(const ShellEntryPoints& shell) {
    IMalloc* allocator = nullptr;
    if (!shell.getMalloc) return nullptr;
    if (FAILED(reinterpret_cast<GetMallocEntry>(shell.getMalloc)(&allocator))) return nullptr;
    return allocator;
}

void* PlatShellBrowse(const ShellEntryPoints& shell, const ShellBrowseRequest& request) {
    BROWSEINFOA info = {};
    info.hwndOwner = H(request.owner);
    info.pszDisplayName = request.displayName;
    info.lpszTitle = request.title;
    if (Win32UnicodeMode) {
        // The display name is not used: a slot has room for MAX_PATH characters.
        info.pszDisplayName = reinterpret_cast<char*>(wideSlots[1]);
        info.lpszTitle = reinterpret_cast<const char*>(SystemText(request.title, 2));
    }
    info.ulFlags = request.flags;
    return reinterpret_cast<BrowseEntry>(shell.browseForFolder)(&info);
}

// A path whose UTF-8 form does not fit the room is not taken: cut, it would
// name another folder.
int PlatShellItemPath(const ShellEntryPoints& shell, void* item, char* path) {
    void* answer = Win32UnicodeMode ? static_cast<void*>(wideSlots[0]) : path;
    if (!reinterpret_cast<ItemPathEntry>(shell.getPathFromIdList)(static_cast<LPCITEMIDLIST>(item), answer))
        return 0;
    return !Win32UnicodeMode || Narrow(static_cast<wchar_t*>(answer), path, MAX_PATH + 1) <= MAX_PATH;
}

void PlatShellFree(void* allocator, void* item) { static_cast<IMalloc*>(allocator)->Free(item); }
void PlatShellRelease(void* allocator) { static_cast<IMalloc*>(allocator)->Release(); }

int PlatClassesRootValue(const char* key, char* buffer, uint32_t size) {
    LONG length = LONG(size);
    if (size == 0) return 0;
    if (Win32UnicodeMode) {
        // The key is ASCII; the value, a command, may name any path.
        wchar_t* value = wideSlots[0];
        length = LONG(kWideRoom * sizeof(wchar_t));
        if (RegQueryValueW(HKEY_CLASSES_ROOT, SystemText(key, 1), value, &length) != ERROR_SUCCESS) return 0;
        value[kWideRoom - 1] = 0;
        return Narrow(value, buffer, size) < size;
    }
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key, buffer, &length) != ERROR_SUCCESS) return 0;
    // A value stored without its terminator still ends inside the room.
    buffer[size - 1] = 0;
    return 1;
}

bool PlatShiftKeyDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

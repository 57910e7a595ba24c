// The operations the self-extractor's logic needs from the system, and
// nothing more. Each is described by what the logic expects of it; the Win32
// side maps it onto the real call named beside it, the host side imitates
// that call on POSIX while keeping Windows' rules (backslash paths, drive
// letters, an ANSI code page, message boxes with the same answers).
//
// Unicode mode: when the self-extractor's option bits carry kSfxUnicode,
// every text that crosses this interface, in either direction, is UTF-8,
// and the Win32 side speaks to the system through the wide calls (the "A"
// named beside an operation is then its "W"), converting at its border. The
// platform's entry point chooses the mode from the configuration block
// before the core runs; the core itself works on bytes in both modes.
// Lengths stay counted in bytes of UTF-8.
//
// Nothing here includes <windows.h>: the constants the logic needs are
// repeated with their Windows values, under scoped names (Mb::Ok for MB_OK,
// Wm::Command for WM_COMMAND) so that the system's macros of the same
// values can sit beside them on the Win32 side.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------- handles

using PlatFile = intptr_t;        // an open file; kNoFile when none
using PlatWindow = void*;         // a window; nullptr when none
using PlatCursor = void*;
using PlatFont = void*;
using PlatInstance = void*;

constexpr PlatFile kNoFile = 0;
constexpr PlatFile kFileError = -1;  // HFILE_ERROR

// ---------------------------------------------------------------- process

// The whole command line as one text (GetCommandLineA).
const char* PlatCommandLine();
// The program's own module (GetModuleHandleA(NULL)).
PlatInstance PlatInstanceHandle();
// The full path of the program's own file, cut to size - 1 characters and
// terminated; returns the length, 0 on failure (GetModuleFileNameA).
uint32_t PlatModuleFileName(char* buffer, uint32_t size);
// The platform version word: low byte the major version, bit 31 set on the
// older non-NT family (GetVersion).
uint32_t PlatVersion();
// The active ANSI code page (GetACP).
uint32_t PlatActiveCodePage();
// No system boxes for critical errors or unopenable files (SetErrorMode 0x8001).
void PlatQuietErrorMode();
// End the process (ExitProcess).
[[noreturn]] void PlatExitProcess(uint32_t code);

// ---------------------------------------------------------------- memory

// A zero-filled block, or nullptr (GlobalAlloc/LocalAlloc with zero fill).
void* PlatAlloc(uint32_t size);
// Release a block from PlatAlloc; nullptr does nothing.
void PlatFree(void* block);

// ---------------------------------------------------------------- files

enum PlatOpenMode : int {
    kOpenReadDenyWrite = 0,  // OF_READ | OF_SHARE_DENY_WRITE
    kOpenReadDenyNone = 1,   // OF_READ | OF_SHARE_DENY_NONE
};
enum PlatSeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// Open an existing file for reading; kFileError on failure (_lopen).
PlatFile PlatOpenFile(const char* path, PlatOpenMode mode);
// Open the program's own file for reading, by its wide name in either mode
// (GetModuleFileNameW, CreateFileW); kFileError on failure.
PlatFile PlatOpenOwnFile(PlatOpenMode mode);
// Create or empty a file for writing; kFileError on failure (_lcreat).
PlatFile PlatCreateFile(const char* path);
// Read up to count bytes; the count read, or -1 on error (_lread).
int32_t PlatReadFile(PlatFile file, void* buffer, uint32_t count);
// Write count bytes; the count written, or -1 on error (_lwrite).
int32_t PlatWriteFile(PlatFile file, const void* buffer, uint32_t count);
// Move the file position; the new position, or -1 (_llseek).
int32_t PlatSeekFile(PlatFile file, int32_t offset, PlatSeekOrigin origin);
// Close a file (_lclose).
void PlatCloseFile(PlatFile file);

// ---------------------------------------------------------------- file system

// When the file named by path exists, copy its name as the file system keeps
// it in long form into name (size bytes, cut) and return 1; else 0. A path
// holding a wildcard ('?' or '*') is not looked up: 0 (FindFirstFileA/FindClose).
int PlatLongFileName(const char* path, char* name, uint32_t size);
// Make a folder current; 1 on success (SetCurrentDirectoryA).
int PlatSetCurrentDirectory(const char* path);
// The current folder, cut to size - 1 characters; its length, 0 on failure
// (GetCurrentDirectoryA).
uint32_t PlatCurrentDirectory(char* buffer, uint32_t size);

enum PlatPathKind : int { kPathMissing = 0, kPathFile = 1, kPathFolder = 2 };
// Whether an entry of that name exists, and whether it is a folder
// (FindFirstFileA on the path, then FindClose).
PlatPathKind PlatPathInfo(const char* path);
// Create one folder; 1 on success (CreateDirectoryA with default security).
int PlatCreateFolder(const char* path);
// Whether a step of path that ends after its first `from` characters is a
// link: a symbolic link or a junction (an entry carrying
// FILE_ATTRIBUTE_REPARSE_POINT), a dangling one included. The steps
// in the first `from` characters are not looked at: a folder the user chose
// may itself be a link. The look-up stops at the first step that does not
// exist (CreateFileA of each step as itself, FILE_FLAG_OPEN_REPARSE_POINT,
// then FindFirstFileA).
//
// The folders it finds on the way are kept for the next path: on Windows
// held open without FILE_SHARE_DELETE, so that they cannot be renamed,
// removed or replaced; on the host by descriptor, each proven again by one
// stat of its path before it is used. A later path looks only at the steps
// below the deepest kept folder it shares with the one before; one that
// does not share a kept folder lets it go. At most kMostHeldFolders are
// kept.
bool PlatPathHasLink(const char* path, uint32_t from);
constexpr uint32_t kMostHeldFolders = 32;
// Let go of every folder the link test keeps: before anything that may
// rename or remove them or run a program in them (the end of each run).
void PlatForgetWalkedFolders();
// The type of a drive root ("C:\\"): 0 when it cannot be determined, 1 when
// there is no such root, any other value for an existing drive; 2 is a
// removable drive (GetDriveTypeA).
uint32_t PlatDriveType(const char* root);
// Stamp an open file with a DOS date and time taken as local time, as its
// creation, last-access and last-write time (DosDateTimeToFileTime,
// LocalFileTimeToFileTime, SetFileTime). Failures are not reported.
void PlatStampFile(PlatFile file, uint16_t dosDate, uint16_t dosTime);
// The volume label of a drive root into label (size bytes, cut); 1 when the
// volume has one that could be read (GetVolumeInformationA).
int PlatVolumeLabel(const char* root, char* label, uint32_t size);
// An environment variable's value, cut to size - 1; its full length, 0 when
// it is not set (GetEnvironmentVariableA).
uint32_t PlatEnvironmentVariable(const char* name, char* buffer, uint32_t size);
// The Windows folder, cut to size - 1; its length, 0 on failure
// (GetWindowsDirectoryA).
uint32_t PlatWindowsDirectory(char* buffer, uint32_t size);

// ---------------------------------------------------------------- text

// Convert count bytes from the OEM to the ANSI code page in place (OemToCharBuffA).
void PlatOemToAnsi(char* text, uint32_t count);
// Whether the length bytes can name a file in the mode: always in code-page
// mode; in Unicode mode when they are UTF-8 that the wide calls take whole
// (MultiByteToWideChar with MB_ERR_INVALID_CHARS; on the host IsValidUtf8).
bool PlatValidName(const char* name, uint32_t length);
// The next character of an ANSI text: one byte on, or two for a double-byte
// character of the active code page; the terminator stays (CharNextA). In
// Unicode mode: one UTF-8 sequence on (Utf8Next), whatever the code page.
const char* PlatCharNext(const char* text);

// ---------------------------------------------------------------- user interface

// Message box flags (MB_), with their Windows values.
namespace Mb {
enum : uint32_t {
    Ok = 0x0,
    OkCancel = 0x1,
    AbortRetryIgnore = 0x2,
    YesNoCancel = 0x3,
    YesNo = 0x4,
    IconError = 0x10,
    IconQuestion = 0x20,
    IconExclamation = 0x30,
    DefButton2 = 0x100,
    TaskModal = 0x2000,
};
}  // namespace Mb
// A box's answers and the standard buttons' identifiers (ID), with their
// Windows values.
namespace Id {
enum : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}  // namespace Id

// Show a modal message box owned by owner (nullptr: none); the button chosen
// (MessageBoxA).
int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags);

// The substitute dialog font's logical-font description.
struct FontDescription {
    int32_t height;
    int32_t weight;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    const char* faceName;
};
// A font from the description, or nullptr (CreateFontIndirectA).
PlatFont PlatCreateFont(const FontDescription& description);

enum PlatCursorKind : int { kCursorWait = 0, kCursorArrow = 1 };
// A system cursor (LoadCursorA(NULL, IDC_WAIT / IDC_ARROW)).
PlatCursor PlatLoadCursor(PlatCursorKind kind);
// Make a cursor current (SetCursor).
void PlatSetCursor(PlatCursor cursor);

// Shell folder browser entry points, resolved at run time from Shell32.dll.
struct ShellEntryPoints {
    void* module;
    void* browseForFolder;     // SHBrowseForFolder
    void* getMalloc;           // SHGetMalloc
    void* getPathFromIdList;   // SHGetPathFromIDList
};
// Load the shell library from the system folder and look the three entry
// points up; every field is nullptr when it is missing.
void PlatLoadShell(ShellEntryPoints* entries);
// Unload the shell library when it was loaded.
void PlatUnloadShell(ShellEntryPoints* entries);

// Window messages (WM_) the logic handles or sends, with their Windows values.
namespace Wm {
enum : uint32_t {
    Close = 0x10,
    Paint = 0x0F,
    EraseBkgnd = 0x14,
    SetCursor = 0x20,
    VKeyToChar = 0x2E,
    SetFont = 0x30,
    NcMouseMove = 0xA0,
    NcLButtonDown = 0xA1,
    NcLButtonDblClk = 0xA3,
    KeyDown = 0x100,
    Char = 0x102,
    InitDialog = 0x110,
    Command = 0x111,
    Timer = 0x113,
    MouseMove = 0x200,
    LButtonDown = 0x201,
    LButtonDblClk = 0x203,
    User = 0x400,
};
}  // namespace Wm

// A dialog procedure in the logic's own calling convention; the Win32 side
// wraps it for the system.
using PlatDialogProc = intptr_t (*)(PlatWindow dialog, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

// Run a modal dialog from an in-memory template, owned by owner (nullptr:
// none), until its procedure ends it; the value passed to PlatEndDialog, or
// -1 (DialogBoxIndirectParamA).
intptr_t PlatDialogBox(PlatInstance instance, const void* dialogTemplate, PlatWindow owner,
                       PlatDialogProc proc, intptr_t param);
// End a modal dialog with a result (EndDialog).
void PlatEndDialog(PlatWindow dialog, intptr_t result);

// One message taken from the thread's queue.
struct PlatMessage {
    PlatWindow window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// Take the next waiting message; 0 when the queue is empty (PeekMessageA
// with PM_REMOVE).
int PlatPeekMessage(PlatMessage* message);
// Translate and dispatch a message (TranslateMessage, DispatchMessageA).
void PlatDispatchMessage(const PlatMessage* message);
// A window's parent, or nullptr (GetParent).
PlatWindow PlatParentWindow(PlatWindow window);

// ---------------------------------------------------------------- windows and dialogs

// Messages and styles of the dialog manager (DM_), edit fields (EM_) and
// buttons (BM_, BS_), with their Windows values.
namespace Dm {
enum : uint32_t { SetDefId = 0x401 };
}
namespace Em {
enum : uint32_t { LimitText = 0xC5 };
}
namespace Bm {
enum : uint32_t { GetCheck = 0xF0, SetCheck = 0xF1, SetStyle = 0xF4 };
}
namespace Bs {
enum : uint32_t { PushButton = 0x0, DefPushButton = 0x1 };
}

// A window procedure in the logic's own calling convention.
using PlatWindowProc = PlatDialogProc;

// A control of a dialog by its identifier, or nullptr (GetDlgItem).
PlatWindow PlatDialogItem(PlatWindow dialog, int id);
// Send a message and wait for its result (SendMessageA).
intptr_t PlatSendMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queue a message for a window; 1 on success (PostMessageA).
int PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The default handling of a message a window procedure does not handle
// (DefWindowProcA).
intptr_t PlatDefWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PlatSetWindowText(PlatWindow window, const char* text);  // SetWindowTextA
// A window's text, cut to size - 1 characters; its length (GetWindowTextA).
// In Unicode mode the cut keeps whole characters, and the length is the
// whole text's in bytes of UTF-8: size or more when it did not fit.
uint32_t PlatGetWindowText(PlatWindow window, char* buffer, uint32_t size);
void PlatShowWindow(PlatWindow window, int show);      // ShowWindow SW_SHOW / SW_HIDE
void PlatEnableWindow(PlatWindow window, int enable);  // EnableWindow
void PlatDestroyWindow(PlatWindow window);             // DestroyWindow

struct PlatRect {
    int32_t left, top, right, bottom;
};
void PlatGetWindowRect(PlatWindow window, PlatRect* rect);  // GetWindowRect
// The screen's width and height in pixels (GetSystemMetrics).
void PlatScreenSize(int32_t* width, int32_t* height);
// Move a window without changing its size or activating it, and raise it
// to the top of the Z order (SetWindowPos after HWND_TOP with SWP_NOSIZE |
// SWP_NOACTIVATE).
void PlatMoveWindow(PlatWindow window, int32_t x, int32_t y);

// Start a timer delivered as WM_TIMER with the identifier; its handle, or 0
// when it could not be started (SetTimer).
uintptr_t PlatSetTimer(PlatWindow window, uintptr_t id, uint32_t milliseconds);
void PlatKillTimer(PlatWindow window, uintptr_t id);  // KillTimer
// Mark a window for repainting, with or without erasing (InvalidateRect).
void PlatInvalidate(PlatWindow window, int erase);
void PlatUpdateWindow(PlatWindow window);  // UpdateWindow: repaint now
// The last active pop-up a window owns, or the window itself (GetLastActivePopup).
PlatWindow PlatLastActivePopup(PlatWindow window);
// Bring a window to the foreground and make it active (SetForegroundWindow,
// SetActiveWindow).
void PlatBringToFront(PlatWindow window);

// Read and write a 16-bit word of a window's extra bytes (GetWindowWord,
// SetWindowWord).
uint16_t PlatGetWindowWord(PlatWindow window, int offset);
void PlatSetWindowWord(PlatWindow window, int offset, uint16_t value);

// Register the "Meter" window class: redrawn whole on resize, four extra
// bytes per window, the arrow cursor, no background; 1 on success
// (RegisterClassA).
int PlatRegisterMeterClass(PlatInstance instance, PlatWindowProc proc);

// ---------------------------------------------------------------- painting

// A device context to draw in: the one a paint opened.
using PlatPaintContext = void*;

// One paint of a window, between PlatBeginPaint and PlatEndPaint. The system
// keeps its own record of the paint in `system`, which the caller only holds.
struct PlatPaint {
    PlatPaintContext context;
    alignas(8) uint8_t system[96];
};

// Colour values are the system's: 0x00BBGGRR.
using PlatColor = uint32_t;

// System colours (COLOR_), text alignment (TA_) and text drawing options
// (ETO_), with their Windows values.
namespace SysColor {
enum : int { Highlight = 13, HighlightText = 14 };
}
namespace Ta {
enum : uint32_t {
    Center = 6,  // the reference point is the text's horizontal centre and its top
};
}
namespace Eto {
enum : uint32_t {
    Opaque = 2,   // fill the rectangle with the background colour first
    Clipped = 4,  // draw nothing outside the rectangle
};
}

// Start painting a window; the context is paint->context (BeginPaint).
void PlatBeginPaint(PlatWindow window, PlatPaint* paint);
void PlatEndPaint(PlatWindow window, PlatPaint* paint);  // EndPaint
// The display's vertical resolution in dots per inch, read from a context
// opened on "DISPLAY" for the purpose and closed again (CreateDCA,
// GetDeviceCaps LOGPIXELSY, DeleteDC).
int32_t PlatDisplayDpiY();
// Make a font current in a context; the font it replaces (SelectObject).
PlatFont PlatSelectFont(PlatPaintContext context, PlatFont font);
void PlatDeleteFont(PlatFont font);  // DeleteObject
PlatColor PlatSystemColor(int index);  // GetSysColor
// Set a context's text or background colour; the colour it had (SetTextColor,
// SetBkColor).
PlatColor PlatSetTextColor(PlatPaintContext context, PlatColor color);
PlatColor PlatSetBackColor(PlatPaintContext context, PlatColor color);
PlatColor PlatGetBackColor(PlatPaintContext context);  // GetBkColor
void PlatSetTextAlign(PlatPaintContext context, uint32_t align);  // SetTextAlign
// A window's client area: left and top are 0, right and bottom its width and
// height (GetClientRect).
void PlatGetClientRect(PlatWindow window, PlatRect* rect);
// Width and height of count characters of text in the context's font; 1 when
// they could be measured (GetTextExtentPoint32A).
int PlatTextExtent(PlatPaintContext context, const char* text, uint32_t count, int32_t* width,
                   int32_t* height);
// Draw count characters of text at x, y with the options over the rectangle
// (ExtTextOutA, no spacing array).
void PlatDrawText(PlatPaintContext context, int32_t x, int32_t y, uint32_t options,
                  const PlatRect* rect, const char* text, uint32_t count);

// ---------------------------------------------------------------- shell, registry, keyboard

// The folder browser's request: owner window, a buffer of at least 260
// characters for the chosen item's display name, the title above the tree,
// and the Bif:: flags. No root (the whole shell namespace), no callback.
struct ShellBrowseRequest {
    PlatWindow owner;
    char* displayName;
    const char* title;
    uint32_t flags;
};
// The browser's flags (BIF_), with their Windows values.
namespace Bif {
enum : uint32_t { ReturnOnlyFsDirs = 0x1, ReturnFsAncestors = 0x8 };
}

// The shell's memory allocator through the loaded SHGetMalloc, or nullptr
// when the shell gives none.
void* PlatShellAllocator(const ShellEntryPoints& shell);
// Run the modal folder browser (SHBrowseForFolderA); the chosen item's
// identifier list, or nullptr when the user cancelled.
void* PlatShellBrowse(const ShellEntryPoints& shell, const ShellBrowseRequest& request);
// The file-system path of an item into path (room for 260 characters and the
// terminator); 1 on success (SHGetPathFromIDListA).
int PlatShellItemPath(const ShellEntryPoints& shell, void* item, char* path);
// Give an item back to the allocator (IMalloc::Free), and let the allocator
// go (IMalloc::Release).
void PlatShellFree(void* allocator, void* item);
void PlatShellRelease(void* allocator);

// The default value of a key under HKEY_CLASSES_ROOT into buffer (size bytes
// with the terminator); 1 when it was read whole (RegQueryValueA).
int PlatClassesRootValue(const char* key, char* buffer, uint32_t size);
// Whether the SHIFT key is held down (high bit of GetKeyState(VK_SHIFT)).
bool PlatShiftKeyDown();

// ---------------------------------------------------------------- programs and temporary folders

// A started program; nullptr when none.
using PlatProcess = void*;

// Start the program named by its full path with a command line whose first
// word names the program again; nothing is looked up on a search path or in
// this program's folder, and the command line may be changed in the
// process. folder becomes its current folder (nullptr: this program's).
// With process given, the started program is handed back there, to be
// waited for, asked for its exit code and let go (below); without, it is
// let go at once and its window is shown normally (SW_SHOWNORMAL), as the
// archive tool's launch wants. The status as WinExec gives it: 0 out of
// resources, below 32 an error, above 31 started (CreateProcessA naming the
// program, its thread handle closed at once).
uint32_t PlatStartProgram(const char* program, char* commandLine, const char* folder, PlatProcess* process);
// Sleep until the process has ended or a message arrives for this thread;
// true when it has ended (MsgWaitForMultipleObjects with QS_ALLINPUT).
bool PlatWaitProcessOrMessage(PlatProcess process);
// An ended process's exit code (GetExitCodeProcess).
uint32_t PlatProcessExitCode(PlatProcess process);
// Let the process go; it runs on if it has not ended (CloseHandle).
void PlatCloseProcess(PlatProcess process);
// Make a new folder with a unique name under the user's temporary folder and
// put its full path into path (size bytes with the terminator); 1 on success.
// The folder is private: only the user, SYSTEM and Administrators have
// rights on it, none inherited (format/private_descriptor.h). The temporary
// folder is the system's own for a program run as SYSTEM (GetTempPath2W
// where kernel32 has it, else GetTempPathW; CreateDirectoryA with that
// descriptor and a name no folder has yet).
int PlatCreateTemporaryFolder(char* path, uint32_t size);
// Remove a folder with everything in it. Every entry is opened by its name
// as listed, relative to its open parent, never followed: a link or junction
// inside, or one that takes a folder's place meanwhile, is removed itself,
// and nothing outside the folder is reached. Failures are not reported:
// whatever cannot be removed stays (NtQueryDirectoryFile, NtCreateFile with
// the parent as its root and FILE_OPEN_REPARSE_POINT, delete on close).
void PlatRemoveTree(const char* folder);

// ---------------------------------------------------------------- Mark of the Web

// Up to size bytes of the Zone.Identifier stream (the Mark of the Web a
// downloaded file carries) of the open file; the count read, 0 when the
// file has none or it cannot be read (NtCreateFile of ":Zone.Identifier"
// relative to the open file, _lread).
uint32_t PlatReadZoneMark(PlatFile file, char* buffer, uint32_t size);
// Give the file just created, still open as file and named by path, a
// Zone.Identifier stream holding count bytes of mark. Never follows a link;
// a file system without streams, or any failure, is passed over without a
// word (NtCreateFile of ":Zone.Identifier" relative to the open file).
void PlatWriteZoneMark(PlatFile file, const char* path, const char* mark, uint32_t count);

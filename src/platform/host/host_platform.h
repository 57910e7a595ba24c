// The host side of the platform layer: POSIX underneath, Windows' rules on
// top. This header is for the host's own programs (marlup-sfx run) and the
// tests, which configure the imitated machine and watch what it shows.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// One message box as it was shown.
struct HostMessageBoxRecord {
    PlatWindow owner;
    std::string text;
    std::string caption;
    uint32_t flags;
    int answer;
};

// A headless window: what the logic can set and the tests can read. Dialogs
// are built from their in-memory templates; controls keep what Windows'
// built-in controls would keep.
struct HostWindow {
    HostWindow* parent = nullptr;  // a control's dialog
    HostWindow* owner = nullptr;   // a dialog's or box's owner
    std::vector<std::unique_ptr<HostWindow>> children;
    int id = 0;
    std::string className;  // "#32770" for dialogs, "button", "edit", "static", or a registered class
    std::string text;
    uint32_t style = 0;
    bool visible = false;
    bool enabled = true;
    bool destroyed = false;
    int checked = 0;
    uint32_t textLimit = 0;  // Em::LimitText, 0 for none
    PlatFont font = nullptr;
    uint16_t words[4] = {};  // extra window bytes
    PlatDialogProc proc = nullptr;  // dialog procedure, or window procedure of a registered class
    bool isDialog = false;
    bool ended = false;
    intptr_t result = 0;
    int defaultId = 1;  // Dm::SetDefId
    PlatRect rect{};
    std::map<uintptr_t, uint64_t> timers;  // identifier -> time of the next tick (ms)
    std::map<uintptr_t, uint32_t> periods;
    int invalidations = 0;
    int paints = 0;
    bool needsPaint = false;  // invalidated and not painted since

    HostWindow* Child(int childId);  // nullptr when none or destroyed
};

// What the discarding output side (HostMachine::discardOutput) saw: the
// entries made, by their Windows path in lower case (folder or file), and
// how much was written.
struct HostDiscarded {
    std::map<std::string, bool> entries;  // path -> true for a folder
    uint64_t files = 0;                    // files created
    uint64_t folders = 0;                  // folders created
    uint64_t bytes = 0;                    // bytes written to all of them
    std::map<intptr_t, std::string> open;  // open handles -> their paths
    intptr_t nextHandle = 0;
    // Told after every write, with the bytes written so far (progress).
    std::function<void(uint64_t bytes)> onWrite;
};

// A font the program created; the handle the program holds points here.
struct HostFont {
    FontDescription description;
    std::string face;  // the description's face name, kept
    bool deleted = false;
};

// A device context a paint opened: what is current in it.
struct HostContext {
    HostWindow* window = nullptr;
    PlatFont font = nullptr;
    PlatColor textColor = 0x000000;
    PlatColor backColor = 0xFFFFFF;
    uint32_t align = 0;
};

// One text drawn (ExtTextOut), with the context's state at that moment.
struct HostTextDraw {
    int32_t x = 0, y = 0;
    uint32_t options = 0;
    PlatRect rect{};
    std::string text;
    PlatColor textColor = 0, backColor = 0;
    uint32_t align = 0;
    PlatFont font = nullptr;
};

// One paint of a window, from its start to its end.
struct HostPaintRecord {
    HostWindow* window = nullptr;
    std::vector<HostTextDraw> draws;
    PlatFont fontAtEnd = nullptr;  // the font current when the paint ended
    bool ended = false;
};

// An item the stand-in folder browser returns.
struct HostShellItem {
    std::string path;  // empty: an item without a file-system path
};

// The registry values the stand-in for HKEY_CLASSES_ROOT starts with: the
// archive tool's open command from MARLUP_ARCHIVE_TOOL, when that is set.
std::map<std::string, std::string> HostClassesRootFromEnvironment();

// The imitated machine, in groups by concern; HostReset makes a new one.

// The program's own process: what the system tells it about itself.
struct HostProcessFacts {
    uint32_t versionWord = 0x00000006;  // NT family, major version 6
    uint32_t codePage = 1252;
    // Unicode mode (kSfxUnicode): the program's texts are UTF-8, the host's
    // names are taken as they are, and a character is a UTF-8 sequence.
    // The runner sets it from the block it loads.
    bool unicode = false;
    std::vector<uint32_t> oemConversions;  // byte counts passed to the OEM-to-ANSI conversion
    std::string commandLine;
    std::string modulePath;  // in Windows form
};

// The file system (host_files.cpp, host_paths.cpp). Drive letters map to
// host folders; by default Z: is the host's root, as under Wine. A path
// without a drive is taken relative to the current folder.
struct HostFileSystem {
    std::map<char, std::string> driveRoots;
    char currentDrive = 'Z';
    // UNC shares: "\\server\share" (any case, either separator) -> host
    // folder; a share not listed does not exist.
    std::map<std::string, std::string> uncRoots;
    // Drive types by letter (GetDriveTypeA's values: 2 removable, 3 fixed,
    // 4 remote, 5 CD-ROM); a letter not listed is 3 when it has a root, 1
    // (no such root) when not.
    std::map<char, uint32_t> driveTypes;
    // The Windows folder in Windows form; empty: a folder under the host's
    // temporary folder, made when first asked for.
    std::string windowsFolder;
    // Output that goes nowhere (marlup-sfx verify): files are created,
    // written and stamped, and folders made, in a tree held in `discarded`
    // that only counts them; whether an entry exists is answered from that
    // tree alone. Nothing is written to the host's file system.
    bool discardOutput = false;
    HostDiscarded discarded;
};

// Message boxes, dialogs, the message queue and timers (host_windows.cpp),
// and the person in front of them.
struct HostWindowModel {
    // Message boxes: when set, the hook answers every box (tests); otherwise
    // the box is printed to standard output and the answer read from
    // standard input.
    std::function<int(const HostMessageBoxRecord&)> messageBoxHook;
    std::vector<HostMessageBoxRecord> boxes;  // every box shown, in order

    std::deque<PlatMessage> queue;
    HostWindow* mainWindow = nullptr;  // the first modal dialog of the run
    HostWindow* lastMainDialog = nullptr;  // kept after it ended, for the tests
    std::vector<std::unique_ptr<HostWindow>> dialogs;  // every dialog made since HostReset
    int dialogsRun = 0;
    std::vector<HostWindow*> timerWindows;  // windows with a running timer
    std::vector<HostWindow*> openDialogs;  // modal dialogs and boxes, innermost last
    std::map<std::string, PlatWindowProc> classes;  // registered classes, by lower-case name
    PlatWindow foreground = nullptr;  // the active window (SetForegroundWindow)
    PlatWindow topWindow = nullptr;   // the window last raised to the top of the Z order
    int screenWidth = 1024, screenHeight = 768;
    bool timersFail = false;  // SetTimer answers 0
    // Time for the timers: the real clock, or, when virtualTime is set, the
    // milliseconds in virtualNow that the tests advance.
    bool virtualTime = false;
    uint64_t virtualNow = 0;
    // The person in front of a dialog: called whenever a modal dialog has
    // nothing left to do (no message, no timer due) and has not ended. It
    // may click, type, advance the clock, or end the dialog; when it does
    // nothing, the dialog is closed as with Esc. Unset: the terminal
    // front-end asks on standard input.
    std::function<void(HostWindow* dialog)> idleHook;
    // Texts the status line of the main dialog showed, in order (terminal
    // front-end and tests).
    std::vector<std::string> statusTexts;
};

// Cursors, fonts and painting (host_painting.cpp). Windows marked for
// repainting are painted by UpdateWindow, or when the message loop or the
// pump finds nothing else to do; each paint is recorded with what it drew.
struct HostPainting {
    PlatCursor currentCursor = nullptr;
    std::vector<FontDescription> fontsCreated;
    std::string lastFontFace;
    int32_t displayDpi = 96;
    std::map<int, PlatColor> systemColors = {{13, 0xD77800}, {14, 0xFFFFFF}};
    int32_t charWidth = 6, charHeight = 13;  // every character's cell, in every font
    bool textMeasureFails = false;
    bool fontCreationFails = false;
    std::vector<HostPaintRecord> paintLog;
    std::vector<std::unique_ptr<HostFont>> fonts;  // every font created, deleted ones too
    std::vector<std::unique_ptr<HostContext>> contexts;
    HostFont systemFont;  // the font a new context starts with
};

// Stand-ins for the shell's folder browser, the registry and the keyboard
// (host_shell.cpp). Starting programs is host_process.h's.
struct HostShell {
    bool available = true;  // the shell library loads
    // The browser asks on the terminal unless browseHook answers: a path (in
    // Windows form, or a host path starting with '/'), an empty text for an
    // item without a file-system path, or nothing for Cancel.
    std::function<std::optional<std::string>(const ShellBrowseRequest&)> browseHook;
    bool allocatorFails = false;
    int allocatorsTaken = 0, allocatorsReleased = 0;
    int itemsGiven = 0, itemsFreed = 0;
    std::vector<std::unique_ptr<HostShellItem>> items;
    // Default values of keys under HKEY_CLASSES_ROOT, by lower-case key.
    std::map<std::string, std::string> classesRoot = HostClassesRootFromEnvironment();
    bool shiftDown = false;
};

struct HostMachine {
    HostProcessFacts process;
    HostFileSystem files;
    HostWindowModel windows;
    HostPainting painting;
    HostShell shell;
};

HostMachine& Host();
// Forget everything: drive roots and types from the environment
// (MARLUP_DRIVE_C=/dir, MARLUP_DRIVE_TYPE_A=2 and so on), defaults for the rest.
void HostReset();
// Blocks allocated and not yet released.
size_t HostLiveBlocks();
// Windows path -> host path, and back (empty when no drive holds it).
std::string HostPathFromWindows(const std::string& path);
std::string WindowsPathFromHost(const std::string& path);
// The text a box shows on the terminal, and the answer a typed word gives
// for a box's flags (0 when the word is no button of that box).
std::string DescribeMessageBox(const char* text, const char* caption, uint32_t flags);
int AnswerFromWord(const std::string& word, uint32_t flags);
int SafeAnswer(uint32_t flags);
// What a person does to a dialog: click a button (a disabled, hidden or
// missing one does nothing; a check box toggles), type into a control.
void HostClick(HostWindow* dialog, int id);
void HostType(HostWindow* dialog, int id, const std::string& text);
uint64_t HostNow();
// Ctrl-C during a run stands for a click on the main dialog: it is queued as
// one, and the pump turns it into the abort question at the next write.
void HostInstallInterruptHandler();
// A command line split into words as Windows programs split theirs: blanks
// separate, double quotes group and are removed, 2n backslashes before a
// quote give n and the quote groups, 2n+1 give n and a literal quote.
std::vector<std::string> HostCommandWords(const std::string& commandLine);

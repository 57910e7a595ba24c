// The host side of the platform layer: POSIX underneath, Windows' rules on
// top. This header is for the host's own programs (marlup-sfx run) and the
// tests, which configure the imitated machine and watch what it shows.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

// A headless window: what the logic can set and the tests can read.
struct HostWindow {
    HostWindow* parent = nullptr;
    int id = 0;
    std::string className;
    PlatDialogProc proc = nullptr;
    bool ended = false;
    intptr_t result = 0;
};

struct HostMachine {
    // The imitated machine. Drive letters map to host folders; by default
    // Z: is the host's root, as under Wine. A path without a drive is taken
    // relative to the current folder.
    std::map<char, std::string> driveRoots;
    char currentDrive = 'Z';
    uint32_t versionWord = 0x00000006;  // NT family, major version 6
    uint32_t codePage = 1252;
    bool shellAvailable = true;
    std::string commandLine;
    std::string modulePath;  // in Windows form

    // Message boxes: when set, the hook answers every box (tests); otherwise
    // the box is printed to standard output and the answer read from
    // standard input.
    std::function<int(const HostMessageBoxRecord&)> messageBoxHook;
    std::vector<HostMessageBoxRecord> boxes;  // every box shown, in order

    // Cursors, fonts and the message queue.
    PlatCursor currentCursor = nullptr;
    std::vector<FontDescription> fontsCreated;
    std::string lastFontFace;
    std::deque<PlatMessage> queue;
    HostWindow* mainWindow = nullptr;  // the first modal dialog of the run
    int dialogsRun = 0;
    bool meterClassRegistered = false;
    std::vector<uint32_t> oemConversions;  // byte counts passed to the OEM-to-ANSI conversion
};

HostMachine& Host();
// Forget everything: drive roots from the environment (MARLUP_DRIVE_C=/dir
// and so on), defaults for the rest.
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
// Ctrl-C during a run stands for a click on the main dialog: it is queued as
// one, and the pump turns it into the abort question at the next write.
void HostInstallInterruptHandler();

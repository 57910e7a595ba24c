// The user interface: message boxes on the terminal, cursors, fonts, and a
// headless window model for dialogs.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "platform/host/host_internal.h"

namespace {
HostMachine& machine = hostMachine;
}  // namespace

// ---------------------------------------------------------------- user interface

std::string DescribeMessageBox(const char* text, const char* caption, uint32_t flags) {
    static const char* const kButtons[] = {"[OK]", "[OK] [Cancel]", "[Abort] [Retry] [Ignore]",
                                           "[Yes] [No] [Cancel]", "[Yes] [No]", "[Retry] [Cancel]"};
    std::string icon;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = " (error)"; break;
    case MB_ICONQUESTION: icon = " (question)"; break;
    case MB_ICONEXCLAMATION: icon = " (warning)"; break;
    case 0x40: icon = " (information)"; break;
    }
    uint32_t kind = flags & 0xF;
    std::string out = "--- " + std::string(caption) + icon + " ---\n" + text + "\n" +
                      (kind < 6 ? kButtons[kind] : "[OK]");
    if (flags & MB_DEFBUTTON2) out += " (default: second)";
    return out + "\n";
}

int AnswerFromWord(const std::string& typed, uint32_t flags) {
    std::string w = HostLower(typed);
    struct Button { const char* name; char letter; int id; };
    static const Button kAll[] = {{"ok", 'o', IDOK},         {"cancel", 'c', IDCANCEL},
                                  {"abort", 'a', IDABORT},   {"retry", 'r', IDRETRY},
                                  {"ignore", 'i', IDIGNORE}, {"yes", 'y', IDYES},
                                  {"no", 'n', IDNO}};
    static const std::vector<int> kPerKind[] = {{IDOK},
                                                {IDOK, IDCANCEL},
                                                {IDABORT, IDRETRY, IDIGNORE},
                                                {IDYES, IDNO, IDCANCEL},
                                                {IDYES, IDNO},
                                                {IDRETRY, IDCANCEL}};
    uint32_t kind = flags & 0xF;
    const std::vector<int>& allowed = kPerKind[kind < 6 ? kind : 0];
    for (const Button& b : kAll) {
        bool match = w == b.name || (w.size() == 1 && w[0] == b.letter);
        if (!match) continue;
        for (int id : allowed)
            if (id == b.id) return id;
    }
    return 0;
}

// The answer that changes nothing: Cancel, No, or OK where OK is all there is.
int SafeAnswer(uint32_t flags) {
    switch (flags & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case 5: return IDCANCEL;
    default: return IDOK;
    }
}

namespace {

int DefaultButton(uint32_t flags) {
    static const int kFirst[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int kSecond[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    uint32_t kind = (flags & 0xF) < 6 ? flags & 0xF : 0;
    return (flags & MB_DEFBUTTON2) ? kSecond[kind] : kFirst[kind];
}

// On a terminal: print the box, read a word (an empty line takes the default
// button). Otherwise one answer per line; OK-only boxes read nothing, since
// there is nothing to decide; at the end of input the safe answer.
int AskOnTerminal(const char* text, const char* caption, uint32_t flags) {
    std::fputs(DescribeMessageBox(text, caption, flags).c_str(), stdout);
    bool interactive = isatty(0);
    if ((flags & 0xF) == MB_OK) {
        if (interactive) {
            std::fputs("Press Enter> ", stdout);
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
        std::fflush(stdout);
        return IDOK;
    }
    for (;;) {
        if (interactive) std::fputs("> ", stdout);
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) return SafeAnswer(flags);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (line.empty() && interactive) return DefaultButton(flags);
        if (int answer = AnswerFromWord(line, flags)) return answer;
        std::fputs("(answer with one of the buttons)\n", stdout);
    }
}

}  // namespace

int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags) {
    HostMessageBoxRecord record{owner, text, caption, flags, 0};
    record.answer = machine.messageBoxHook ? machine.messageBoxHook(record)
                                           : AskOnTerminal(text, caption, flags);
    machine.boxes.push_back(record);
    return record.answer;
}

PlatFont PlatCreateFont(const FontDescription& description) {
    machine.fontsCreated.push_back(description);
    machine.lastFontFace = description.faceName;
    return &machine.fontsCreated;
}

PlatCursor PlatLoadCursor(PlatCursorKind kind) {
    static int cursors[2];
    return &cursors[kind == kCursorWait ? 0 : 1];
}

void PlatSetCursor(PlatCursor cursor) { machine.currentCursor = cursor; }

void PlatLoadShell(ShellEntryPoints* entries) {
    static int shell[4];
    if (!machine.shellAvailable) {
        *entries = ShellEntryPoints{};
        return;
    }
    *entries = ShellEntryPoints{&shell[0], &shell[1], &shell[2], &shell[3]};
}

void PlatUnloadShell(ShellEntryPoints* entries) { *entries = ShellEntryPoints{}; }

intptr_t PlatDialogBox(PlatInstance, const void* dialogTemplate, PlatDialogProc proc, intptr_t param) {
    HostWindow window;
    window.proc = proc;
    window.className = "#32770";
    HostWindow* outer = machine.mainWindow;
    if (!outer) machine.mainWindow = &window;
    ++machine.dialogsRun;
    proc(&window, WM_INITDIALOG, 0, param);
    // The headless model runs the dialog on the messages already queued for
    // it; when none is left and it has not ended, nobody can press anything
    // more, so it ends as if closed.
    while (!window.ended) {
        PlatMessage m;
        if (!PlatPeekMessage(&m)) {
            window.ended = true;
            window.result = -1;
            break;
        }
        PlatDispatchMessage(&m);
    }
    if (machine.mainWindow == &window) machine.mainWindow = outer;
    return window.result;
}

void PlatEndDialog(PlatWindow dialog, intptr_t result) {
    HostWindow* w = static_cast<HostWindow*>(dialog);
    w->ended = true;
    w->result = result;
}

int PlatPeekMessage(PlatMessage* message) {
    if (hostInterruptPending && machine.mainWindow) {
        hostInterruptPending = 0;
        machine.queue.push_back(PlatMessage{machine.mainWindow, WM_LBUTTONDOWN, 0, 0});
    }
    if (machine.queue.empty()) return 0;
    *message = machine.queue.front();
    machine.queue.pop_front();
    return 1;
}

void PlatDispatchMessage(const PlatMessage* message) {
    HostWindow* w = static_cast<HostWindow*>(message->window);
    if (w && w->proc) w->proc(w, message->message, message->wParam, message->lParam);
}

PlatWindow PlatParentWindow(PlatWindow window) {
    return window ? static_cast<HostWindow*>(window)->parent : nullptr;
}

int PlatRegisterMeterClass(PlatInstance) {
    machine.meterClassRegistered = true;
    return 1;
}


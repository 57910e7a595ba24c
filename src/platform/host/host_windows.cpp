// The user interface: message boxes on the terminal, cursors, fonts, and a
// headless window model for dialogs.
#include <spawn.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include "common/terminal_text.h"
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
    std::fputs(terminal_text::Escape(DescribeMessageBox(text, caption, flags), {.keepLineFeeds = true}).c_str(), stdout);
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
    // While the box is open it is the owner's last active pop-up.
    HostWindow box;
    box.className = "#32770";
    box.owner = static_cast<HostWindow*>(owner);
    box.text = caption;
    machine.openDialogs.push_back(&box);
    record.answer = machine.messageBoxHook ? machine.messageBoxHook(record)
                                           : AskOnTerminal(text, caption, flags);
    machine.openDialogs.pop_back();
    machine.boxes.push_back(record);
    return record.answer;
}

PlatFont PlatCreateFont(const FontDescription& description) {
    if (machine.fontCreationFails) return nullptr;
    machine.fontsCreated.push_back(description);
    machine.lastFontFace = description.faceName;
    auto font = std::make_unique<HostFont>();
    font->description = description;
    font->face = description.faceName ? description.faceName : "";
    font->description.faceName = nullptr;  // the caller's text may not outlive the font
    machine.fonts.push_back(std::move(font));
    return machine.fonts.back().get();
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

// ---------------------------------------------------------------- the window model

HostWindow* HostWindow::Child(int childId) {
    for (auto& c : children)
        if (c->id == childId && !c->destroyed) return c.get();
    return nullptr;
}

namespace {

constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t ES_PASSWORD = 0x20;
constexpr uint32_t WM_CREATE = 0x01;

HostWindow* W(PlatWindow window) { return static_cast<HostWindow*>(window); }

bool Alive(HostWindow* w) { return w && !w->destroyed; }

// Reader of the platform's in-memory dialog template format.
struct TemplateReader {
    const uint8_t* p;
    size_t at = 0;
    uint16_t Word() {
        uint16_t w = uint16_t(p[at] | p[at + 1] << 8);
        at += 2;
        return w;
    }
    uint32_t Dword() {
        uint32_t lo = Word();
        return lo | uint32_t(Word()) << 16;
    }
    std::string Text() {
        std::string s;
        while (uint16_t w = Word()) s += char(w < 256 ? w : '?');
        return s;
    }
    void Align() { at = (at + 3) & ~size_t(3); }
};

std::string AtomClass(uint16_t atom) {
    switch (atom) {
    case 0x80: return "button";
    case 0x81: return "edit";
    case 0x82: return "static";
    case 0x83: return "listbox";
    case 0x84: return "scrollbar";
    case 0x85: return "combobox";
    }
    return "#" + std::to_string(atom);
}

// Dialog units to pixels, at a typical base unit of 6 x 13 pixels.
PlatRect Pixels(int x, int y, int cx, int cy) {
    return PlatRect{x * 3 / 2, y * 13 / 8, (x + cx) * 3 / 2, (y + cy) * 13 / 8};
}

std::string ButtonLabel(const std::string& text) {
    std::string label;
    for (char c : text)
        if (c != '&') label += c;
    while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.pop_back();
    return label;
}

bool IsCheckBox(const HostWindow* w) { return w->className == "button" && (w->style & 0xF) == 3; }
bool IsPushButton(const HostWindow* w) { return w->className == "button" && (w->style & 0xF) <= 1; }

void ForgetTimers(HostWindow* w) {
    for (auto it = machine.timerWindows.begin(); it != machine.timerWindows.end();)
        it = *it == w ? machine.timerWindows.erase(it) : it + 1;
}

// A timer that is due, as WM_TIMER; the queue's messages come first.
bool DueTimer(PlatMessage* message) {
    uint64_t now = HostNow();
    for (HostWindow* w : machine.timerWindows)
        for (auto& [id, due] : w->timers)
            if (due <= now) {
                due = now + w->periods[id];
                *message = PlatMessage{w, WM_TIMER, id, 0};
                return true;
            }
    return false;
}

uint64_t NextTimerDue() {
    uint64_t next = UINT64_MAX;
    for (HostWindow* w : machine.timerWindows)
        for (auto& [id, due] : w->timers) next = std::min(next, due);
    return next;
}

// ---- the terminal front-end: a dialog shown as text, driven by lines typed

std::string ReadPassword(bool* ok) {
    bool interactive = isatty(0);
    termios saved{};
    if (interactive) {
        tcgetattr(0, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    std::string line;
    *ok = bool(std::getline(std::cin, line));
    if (interactive) {
        tcsetattr(0, TCSANOW, &saved);
        std::fputs("\n", stdout);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void PrintDialog(HostWindow* d) {
    std::string out = "=== " + d->text + " ===\n";
    std::string commands;
    for (auto& c : d->children) {
        if (c->destroyed || !c->visible) continue;
        // Statics that show text as it is (no mnemonic), such as the
        // description line; labels of fields are left to the field's line.
        if (c->className == "static" && !c->text.empty() && c->id != 109 && (c->style & 0x80))
            out += c->text + "\n";
        else if (c->className == "edit")
            out += "Folder: " + c->text + "\n";
        else if (IsCheckBox(c.get()))
            out += std::string(c->checked ? "[x] " : "[ ] ") + ButtonLabel(c->text) + "\n";
    }
    for (auto& c : d->children)
        if (!c->destroyed && c->visible && c->enabled && IsPushButton(c.get()))
            commands += (commands.empty() ? "" : ", ") + HostLower(ButtonLabel(c->text));
    out += "Commands: " + commands + ", folder TEXT, overwrite\n";
    std::fputs(terminal_text::Escape(out, {.keepLineFeeds = true}).c_str(), stdout);
}

// Act on one typed line; false when the line meant nothing.
bool ActOnLine(HostWindow* d, const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    word = HostLower(word);
    if (word == "folder") {
        for (auto& c : d->children)
            if (c->className == "edit" && !c->destroyed) {
                HostType(d, c->id, rest);
                return true;
            }
        return false;
    }
    if (word == "overwrite") {
        for (auto& c : d->children)
            if (IsCheckBox(c.get()) && c->visible && !c->destroyed) {
                HostClick(d, c->id);
                return true;
            }
        return false;
    }
    for (auto& c : d->children)
        if (!c->destroyed && c->visible && IsPushButton(c.get())) {
            std::string label = HostLower(ButtonLabel(c->text));
            if (!word.empty() && (label == HostLower(line) || label.rfind(word, 0) == 0)) {
                HostClick(d, c->id);
                return true;
            }
        }
    return false;
}

void TerminalFrontEnd(HostWindow* d) {
    HostWindow* secret = nullptr;
    for (auto& c : d->children)
        if (c->className == "edit" && (c->style & ES_PASSWORD) && !c->destroyed) secret = c.get();
    if (secret) {
        std::string prompt = "=== " + d->text + " ===\n";
        for (auto& c : d->children)
            if (c->className == "static" && !c->destroyed) prompt += ButtonLabel(c->text) + " ";
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        bool ok;
        std::string password = ReadPassword(&ok);
        if (!ok) {
            HostClick(d, IDCANCEL);
            return;
        }
        HostType(d, secret->id, password);
        HostClick(d, IDOK);
        return;
    }
    PrintDialog(d);
    for (;;) {
        if (isatty(0)) std::fputs("> ", stdout);
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) {
            // The end of input closes the dialog, as Esc would.
            PlatPostMessage(d, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty()) continue;
        if (ActOnLine(d, line)) return;
        std::fputs("(type one of the commands)\n", stdout);
    }
}

// What the dialog manager does with a message the dialog procedure left.
intptr_t DefaultDialogHandling(HostWindow* d, uint32_t message, uintptr_t wParam) {
    if (message == DM_SETDEFID) d->defaultId = int(wParam);
    return 0;
}

intptr_t BuiltInControl(HostWindow* w, uint32_t message, uintptr_t wParam) {
    switch (message) {
    case BM_GETCHECK: return w->checked;
    case BM_SETCHECK: w->checked = int(wParam); return 0;
    case BM_SETSTYLE: w->style = (w->style & ~0xFu) | (uint32_t(wParam) & 0xF); return 0;
    case EM_LIMITTEXT: w->textLimit = uint32_t(wParam); return 0;
    }
    return 0;
}

intptr_t Deliver(HostWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!Alive(w)) return 0;
    if (message == WM_SETFONT) w->font = reinterpret_cast<PlatFont>(wParam);
    if (w->isDialog) {
        intptr_t handled = w->proc ? w->proc(w, message, wParam, lParam) : 0;
        return handled ? handled : DefaultDialogHandling(w, message, wParam);
    }
    if (w->proc) {
        intptr_t result = w->proc(w, message, wParam, lParam);
        // A window that does not paint is left as painted, as the system's
        // default handling would: it must not be asked again and again.
        if (message == WM_PAINT) w->needsPaint = false;
        return result;
    }
    if (message == WM_PAINT) w->needsPaint = false;
    return BuiltInControl(w, message, wParam);
}

// On the screen: alive and visible, and so is every window it lies in.
bool Showing(HostWindow* w) {
    for (; w; w = w->parent)
        if (!Alive(w) || !w->visible) return false;
    return true;
}

constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;

void MarkForPaint(HostWindow* w) {
    w->needsPaint = true;
    // A window that does not clip its children has them repainted with it.
    if (!(w->style & WS_CLIPCHILDREN))
        for (auto& c : w->children) MarkForPaint(c.get());
}

// A window of the program's own drawing that waits to be painted: the
// window itself or one inside it.
HostWindow* WaitingForPaint(HostWindow* w) {
    if (!Showing(w)) return nullptr;
    if (w->needsPaint && w->proc && !w->isDialog) return w;
    for (auto& c : w->children)
        if (HostWindow* found = WaitingForPaint(c.get())) return found;
    return nullptr;
}

}  // namespace

uint64_t HostNow() {
    if (machine.virtualTime) return machine.virtualNow;
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostClick(HostWindow* dialog, int id) {
    HostWindow* c = dialog->Child(id);
    if (!c) {
        // Esc and Enter reach the dialog as commands even without a button.
        if (id == IDCANCEL || id == IDOK) PlatPostMessage(dialog, WM_COMMAND, uintptr_t(id), 0);
        return;
    }
    if (!c->visible || !c->enabled) return;
    if (IsCheckBox(c)) c->checked = !c->checked;
    PlatPostMessage(dialog, WM_COMMAND, uintptr_t(id), intptr_t(c));
}

void HostType(HostWindow* dialog, int id, const std::string& text) {
    if (HostWindow* c = dialog->Child(id)) c->text = c->textLimit ? text.substr(0, c->textLimit) : text;
}

intptr_t PlatDialogBox(PlatInstance, const void* dialogTemplate, PlatWindow owner,
                       PlatDialogProc proc, intptr_t param) {
    auto holder = std::make_unique<HostWindow>();
    HostWindow* d = holder.get();
    machine.windows.push_back(std::move(holder));
    TemplateReader r{static_cast<const uint8_t*>(dialogTemplate)};
    d->isDialog = true;
    d->className = "#32770";
    d->proc = proc;
    d->owner = W(owner);
    d->style = r.Dword();
    r.Dword();
    uint16_t count = r.Word();
    int x = int16_t(r.Word()), y = int16_t(r.Word()), cx = int16_t(r.Word()), cy = int16_t(r.Word());
    d->rect = Pixels(x, y, cx, cy);
    if (r.Word() == 0xFFFF) r.Word(); else { r.at -= 2; r.Text(); }  // menu
    if (r.Word() == 0xFFFF) r.Word(); else { r.at -= 2; r.Text(); }  // class
    d->text = r.Text();
    if (d->style & 0x40) {  // DS_SETFONT: the dialog hears of its font before any control exists
        r.Word();
        r.Text();
        Deliver(d, WM_SETFONT, 0, 0);
    }
    for (int i = 0; i < count; ++i) {
        r.Align();
        auto c = std::make_unique<HostWindow>();
        c->style = r.Dword();
        r.Dword();
        int ix = int16_t(r.Word()), iy = int16_t(r.Word()), icx = int16_t(r.Word()), icy = int16_t(r.Word());
        c->rect = Pixels(ix, iy, icx, icy);
        c->id = r.Word();
        if (r.Word() == 0xFFFF) {
            c->className = AtomClass(r.Word());
        } else {
            r.at -= 2;
            c->className = HostLower(r.Text());
            auto cls = machine.classes.find(c->className);
            // A control of a class nobody registered: the dialog cannot be made.
            if (cls == machine.classes.end()) return -1;
            c->proc = cls->second;
        }
        if (r.Word() == 0xFFFF) r.Word(); else { r.at -= 2; c->text = r.Text(); }
        uint16_t extra = r.Word();
        r.at += extra;
        c->parent = d;
        c->visible = (c->style & WS_VISIBLE) != 0;
        c->enabled = (c->style & WS_DISABLED) == 0;
        HostWindow* control = c.get();
        d->children.push_back(std::move(c));
        if (control->proc) control->proc(control, WM_CREATE, 0, 0);
    }
    d->visible = (d->style & WS_VISIBLE) != 0;
    HostWindow* outerMain = machine.mainWindow;
    if (!outerMain) machine.mainWindow = d;
    ++machine.dialogsRun;
    machine.openDialogs.push_back(d);
    Deliver(d, WM_INITDIALOG, 0, param);
    while (!d->ended) {
        PlatMessage m;
        if (PlatPeekMessage(&m)) {
            PlatDispatchMessage(&m);
            continue;
        }
        if (!machine.virtualTime && NextTimerDue() != UINT64_MAX) {
            uint64_t now = HostNow(), due = NextTimerDue();
            if (due > now) std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
            continue;
        }
        size_t queued = machine.queue.size();
        uint64_t clock = machine.virtualNow;
        if (machine.idleHook) {
            machine.idleHook(d);
            // A person who did nothing at all has gone: close as with Esc.
            if (!d->ended && machine.queue.size() == queued && machine.virtualNow == clock)
                PlatPostMessage(d, WM_COMMAND, IDCANCEL, 0);
        } else {
            TerminalFrontEnd(d);
        }
    }
    machine.openDialogs.pop_back();
    d->visible = false;
    ForgetTimers(d);
    if (machine.mainWindow == d) {
        machine.lastMainDialog = d;
        machine.mainWindow = outerMain;
    }
    return d->result;
}

void PlatEndDialog(PlatWindow dialog, intptr_t result) {
    HostWindow* w = W(dialog);
    w->ended = true;
    w->result = result;
}

int PlatPeekMessage(PlatMessage* message) {
    if (hostInterruptPending && machine.mainWindow) {
        hostInterruptPending = 0;
        machine.queue.push_back(PlatMessage{machine.mainWindow, WM_LBUTTONDOWN, 0, 0});
    }
    if (!machine.queue.empty()) {
        *message = machine.queue.front();
        machine.queue.pop_front();
        return 1;
    }
    // As on Windows: painting once nothing else waits, timers last.
    for (auto& w : machine.windows)
        if (HostWindow* waiting = WaitingForPaint(w.get())) {
            *message = PlatMessage{waiting, WM_PAINT, 0, 0};
            return 1;
        }
    return DueTimer(message) ? 1 : 0;
}

void PlatDispatchMessage(const PlatMessage* message) {
    Deliver(W(message->window), message->message, message->wParam, message->lParam);
}

PlatWindow PlatParentWindow(PlatWindow window) {
    HostWindow* w = W(window);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

PlatWindow PlatDialogItem(PlatWindow dialog, int id) { return Alive(W(dialog)) ? W(dialog)->Child(id) : nullptr; }

intptr_t PlatSendMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Deliver(W(window), message, wParam, lParam);
}

int PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!Alive(W(window))) return 0;
    machine.queue.push_back(PlatMessage{window, message, wParam, lParam});
    return 1;
}

intptr_t PlatDefWindowProc(PlatWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

void PlatSetWindowText(PlatWindow window, const char* text) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    w->text = text;
    if (w->id == 109 && w->parent && w->parent == machine.mainWindow) {
        machine.statusTexts.push_back(text);
        if (!machine.idleHook && text[0]) std::printf("status: %s\n", terminal_text::Escape(text).c_str());
    }
}

uint32_t PlatGetWindowText(PlatWindow window, char* buffer, uint32_t size) {
    HostWindow* w = W(window);
    if (size == 0) return 0;
    std::string text = Alive(w) ? w->text.substr(0, size - 1) : std::string();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return uint32_t(text.size());
}

void PlatShowWindow(PlatWindow window, int show) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    // A window that appears has all of itself to paint.
    if (show && !w->visible) MarkForPaint(w);
    w->visible = show != 0;
}

void PlatEnableWindow(PlatWindow window, int enable) {
    if (Alive(W(window))) W(window)->enabled = enable != 0;
}

void PlatDestroyWindow(PlatWindow window) {
    if (Alive(W(window))) {
        W(window)->destroyed = true;
        W(window)->visible = false;
        ForgetTimers(W(window));
    }
}

void PlatGetWindowRect(PlatWindow window, PlatRect* rect) {
    *rect = Alive(W(window)) ? W(window)->rect : PlatRect{};
}

void PlatScreenSize(int32_t* width, int32_t* height) {
    *width = machine.screenWidth;
    *height = machine.screenHeight;
}

// As SetWindowPos after HWND_TOP without SWP_NOZORDER: the window is moved
// and raised to the top of the Z order, and not activated.
void PlatMoveWindow(PlatWindow window, int32_t x, int32_t y) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    w->rect = PlatRect{x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
    machine.topWindow = w;
}

uintptr_t PlatSetTimer(PlatWindow window, uintptr_t id, uint32_t milliseconds) {
    HostWindow* w = W(window);
    if (!Alive(w) || machine.timersFail) return 0;
    w->timers[id] = HostNow() + milliseconds;
    w->periods[id] = milliseconds;
    ForgetTimers(w);
    machine.timerWindows.push_back(w);
    return id;
}

void PlatKillTimer(PlatWindow window, uintptr_t id) {
    HostWindow* w = W(window);
    if (!w) return;
    w->timers.erase(id);
    w->periods.erase(id);
    if (w->timers.empty()) ForgetTimers(w);
}

void PlatInvalidate(PlatWindow window, int) {
    if (!Alive(W(window))) return;
    ++W(window)->invalidations;
    MarkForPaint(W(window));
}

// Paints now what waits to be painted in the window and the windows inside
// it; a window not on the screen waits until it is shown.
void PlatUpdateWindow(PlatWindow window) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    ++w->paints;
    while (HostWindow* waiting = WaitingForPaint(w)) Deliver(waiting, WM_PAINT, 0, 0);
}

PlatWindow PlatLastActivePopup(PlatWindow window) {
    for (auto it = machine.openDialogs.rbegin(); it != machine.openDialogs.rend(); ++it)
        if ((*it)->owner == window) return *it;
    return window;
}

void PlatBringToFront(PlatWindow window) { machine.foreground = window; }

uint16_t PlatGetWindowWord(PlatWindow window, int offset) {
    HostWindow* w = W(window);
    return Alive(w) && offset >= 0 && offset < 8 ? w->words[offset / 2] : 0;
}

void PlatSetWindowWord(PlatWindow window, int offset, uint16_t value) {
    HostWindow* w = W(window);
    if (Alive(w) && offset >= 0 && offset < 8) w->words[offset / 2] = value;
}

int PlatRegisterMeterClass(PlatInstance, PlatWindowProc proc) {
    machine.classes["meter"] = proc;
    return 1;
}

// ---------------------------------------------------------------- painting

namespace {

HostContext* Dc(PlatPaintContext context) { return static_cast<HostContext*>(context); }

HostPaintRecord* OpenPaint(HostContext* dc) {
    for (auto it = machine.paintLog.rbegin(); it != machine.paintLog.rend(); ++it)
        if (it->window == dc->window && !it->ended) return &*it;
    return nullptr;
}

}  // namespace

void PlatBeginPaint(PlatWindow window, PlatPaint* paint) {
    auto dc = std::make_unique<HostContext>();
    dc->window = W(window);
    dc->font = &machine.systemFont;
    paint->context = dc.get();
    machine.contexts.push_back(std::move(dc));
    if (Alive(W(window))) W(window)->needsPaint = false;
    machine.paintLog.push_back(HostPaintRecord{W(window), {}, nullptr, false});
}

void PlatEndPaint(PlatWindow, PlatPaint* paint) {
    HostContext* dc = Dc(paint->context);
    if (HostPaintRecord* record = OpenPaint(dc)) {
        record->fontAtEnd = dc->font;
        record->ended = true;
    }
}

int32_t PlatDisplayDpiY() { return machine.displayDpi; }

PlatFont PlatSelectFont(PlatPaintContext context, PlatFont font) {
    PlatFont old = Dc(context)->font;
    Dc(context)->font = font;
    return old;
}

void PlatDeleteFont(PlatFont font) {
    if (font) static_cast<HostFont*>(font)->deleted = true;
}

PlatColor PlatSystemColor(int index) {
    auto it = machine.systemColors.find(index);
    return it == machine.systemColors.end() ? 0 : it->second;
}

PlatColor PlatSetTextColor(PlatPaintContext context, PlatColor color) {
    return std::exchange(Dc(context)->textColor, color);
}

PlatColor PlatSetBackColor(PlatPaintContext context, PlatColor color) {
    return std::exchange(Dc(context)->backColor, color);
}

PlatColor PlatGetBackColor(PlatPaintContext context) { return Dc(context)->backColor; }
void PlatSetTextAlign(PlatPaintContext context, uint32_t align) { Dc(context)->align = align; }

void PlatGetClientRect(PlatWindow window, PlatRect* rect) {
    HostWindow* w = W(window);
    *rect = Alive(w) ? PlatRect{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}
                     : PlatRect{};
}

int PlatTextExtent(PlatPaintContext, const char*, uint32_t count, int32_t* width, int32_t* height) {
    if (machine.textMeasureFails) return 0;
    *width = int32_t(count) * machine.charWidth;
    *height = machine.charHeight;
    return 1;
}

void PlatDrawText(PlatPaintContext context, int32_t x, int32_t y, uint32_t options,
                  const PlatRect* rect, const char* text, uint32_t count) {
    HostContext* dc = Dc(context);
    HostPaintRecord* record = OpenPaint(dc);
    if (!record) return;
    record->draws.push_back(HostTextDraw{x, y, options, *rect, std::string(text, count), dc->textColor,
                                         dc->backColor, dc->align, dc->font});
}

// ---------------------------------------------------------------- shell, registry, launch, keyboard

void* PlatShellAllocator(const ShellEntryPoints& shell) {
    if (!shell.getMalloc || machine.shellAllocatorFails) return nullptr;
    ++machine.shellAllocatorsTaken;
    return &machine.shellItems;
}

namespace {

// The terminal's folder browser: one line, a folder; an empty line cancels.
std::optional<std::string> AskForFolder(const ShellBrowseRequest& request) {
    std::printf("--- %s ---\n", terminal_text::Escape(request.title).c_str());
    if (isatty(0)) std::fputs("Folder (empty to cancel)> ", stdout);
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

void* PlatShellBrowse(const ShellEntryPoints&, const ShellBrowseRequest& request) {
    std::optional<std::string> chosen =
        machine.browseHook ? machine.browseHook(request) : AskForFolder(request);
    if (!chosen) return nullptr;
    // The item's display name, as the browser fills it.
    std::string name = chosen->substr(chosen->find_last_of("\\/") + 1);
    std::snprintf(request.displayName, 260, "%s", name.c_str());
    std::string path = *chosen;
    // A host folder is one of the imitated machine's folders; outside every
    // drive it has no file-system path there.
    if (!path.empty() && path[0] == '/') path = WindowsPathFromHost(path);
    machine.shellItems.push_back(std::make_unique<HostShellItem>(HostShellItem{path}));
    ++machine.shellItemsGiven;
    return machine.shellItems.back().get();
}

int PlatShellItemPath(const ShellEntryPoints&, void* item, char* path) {
    const std::string& p = static_cast<HostShellItem*>(item)->path;
    // The system's path buffer holds 260 characters with the terminator.
    if (p.empty() || p.size() >= 260) return 0;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return 1;
}

void PlatShellFree(void*, void*) { ++machine.shellItemsFreed; }
void PlatShellRelease(void*) { ++machine.shellAllocatorsReleased; }

// A value whose program is a host path (/usr/local/bin/marlup "%1", or the
// path in double quotes) gets the program's Windows form, in double quotes,
// as a registry value would hold it.
std::map<std::string, std::string> HostClassesRootFromEnvironment() {
    std::map<std::string, std::string> values;
    const char* tool = std::getenv("MARLUP_ARCHIVE_TOOL");
    if (!tool) return values;
    std::string value = tool;
    bool quoted = value.size() > 1 && value[0] == '"';
    size_t start = quoted ? 1 : 0;
    size_t end = value.find(quoted ? '"' : ' ', start);
    if (end == std::string::npos) end = value.size();
    std::string program = value.substr(start, end - start);
    if (!program.empty() && program[0] == '/') {
        // Z: is the host's root on every imitated machine. (The machine is
        // being made when this runs: its drives cannot be asked.)
        std::string windows = "Z:" + program;
        for (char& c : windows)
            if (c == '/') c = '\\';
        value = "\"" + windows + "\"" + value.substr(std::min(value.size(), end + (quoted ? 1 : 0)));
    }
    values["marlup\\shell\\open\\command"] = value;
    return values;
}

int PlatClassesRootValue(const char* key, char* buffer, uint32_t size) {
    auto it = machine.classesRoot.find(HostLower(key));
    // As the registry's read: a value that does not fit whole is not read.
    if (it == machine.classesRoot.end() || it->second.size() + 1 > size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}

std::vector<std::string> HostCommandWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) return words;
        std::string word;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '\\') {
                size_t run = 0;
                while (i + run < line.size() && line[i + run] == '\\') ++run;
                bool beforeQuote = i + run < line.size() && line[i + run] == '"';
                word.append(beforeQuote ? run / 2 : run, '\\');
                i += run;
                if (beforeQuote && run % 2) {
                    word += '"';
                } else {
                    --i;
                }
                continue;
            }
            if (line[i] == '"') {
                quoted = !quoted;
                continue;
            }
            word += line[i];
        }
        words.push_back(word);
    }
}

// The command's words go to the program as they are: no shell sees them, so
// the self-extractor's path, whatever its name holds, is one argument. The
// program is the one named, found on the imitated drives: as on Windows,
// nothing is searched for it.
uint32_t PlatLaunch(const char* program, const char* commandLine) {
    machine.launches.push_back(commandLine);
    machine.launchPrograms.push_back(program);
    if (machine.launchHook) return machine.launchHook(commandLine);
    std::vector<std::string> words = HostCommandWords(commandLine);
    std::string host = HostPathFromWindows(program);
    if (host.empty() || host[0] != '/') return 3;  // ERROR_PATH_NOT_FOUND
    // CreateProcess fails at once for a program that is not there. A spawn
    // reports that only where the system's own spawn does (an emulator's
    // may start a child that then fails), so look first.
    struct stat entry;
    if (stat(host.c_str(), &entry) != 0) return errno == ENOTDIR ? 3 : 2;
    if (words.empty()) words.push_back(program);
    words[0] = host;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid;
    int error = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ);
    switch (error) {
    case 0:
        machine.launchedProcesses.push_back(int(pid));
        return 33;
    case ENOMEM:
    case EAGAIN: return 0;     // out of resources
    case ENOENT: return 2;     // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;    // ERROR_PATH_NOT_FOUND
    case EACCES: return 5;     // ERROR_ACCESS_DENIED
    case ENOEXEC: return 11;   // ERROR_BAD_FORMAT
    default: return 31;        // ERROR_GEN_FAILURE
    }
}

int PlatShiftKeyDown() { return machine.shiftDown; }

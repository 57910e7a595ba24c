// The headless window model: message boxes, dialogs built from their
// templates, controls, the message queue, timers and repainting, kept in
// memory so that the dialogs' logic runs and is watched on Linux. The
// terminal front-end (host_terminal.cpp) stands in for the person when no
// test does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/resource_ids.h"
#include "common/terminal_text.h"
#include "common/text.h"
#include "platform/host/host_dialog_template.h"
#include "platform/host/host_internal.h"

namespace {
HostMachine& machine = hostMachine;
}  // namespace

int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags) {
    HostMessageBoxRecord record{owner, text, caption, flags, 0};
    // While the box is open it is the owner's last active pop-up.
    HostWindow box;
    box.className = "#32770";
    box.owner = static_cast<HostWindow*>(owner);
    box.text = caption;
    machine.windows.openDialogs.push_back(&box);
    record.answer = machine.windows.messageBoxHook ? machine.windows.messageBoxHook(record)
                                                   : HostAskOnTerminal(text, caption, flags);
    machine.windows.openDialogs.pop_back();
    machine.windows.boxes.push_back(record);
    return record.answer;
}

// ---------------------------------------------------------------- the window model

HostWindow* HostWindow::Child(int childId) {
    for (auto& c : children)
        if (c->id == childId && !c->destroyed) return c.get();
    return nullptr;
}

std::string HostButtonLabel(const std::string& text) {
    std::string label;
    for (char c : text)
        if (c != '&') label += c;
    while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.pop_back();
    return label;
}

bool HostIsCheckBox(const HostWindow* w) { return w->className == "button" && (w->style & 0xF) == 3; }
bool HostIsPushButton(const HostWindow* w) { return w->className == "button" && (w->style & 0xF) <= 1; }

namespace {

constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WM_CREATE = 0x01;

HostWindow* W(PlatWindow window) { return static_cast<HostWindow*>(window); }

bool Alive(HostWindow* w) { return w && !w->destroyed; }

// Dialog units to pixels, at a typical base unit of 6 x 13 pixels.
PlatRect Pixels(int x, int y, int cx, int cy) {
    return PlatRect{x * 3 / 2, y * 13 / 8, (x + cx) * 3 / 2, (y + cy) * 13 / 8};
}

void ForgetTimers(HostWindow* w) {
    for (auto it = machine.windows.timerWindows.begin(); it != machine.windows.timerWindows.end();)
        it = *it == w ? machine.windows.timerWindows.erase(it) : it + 1;
}

// A timer that is due, as Wm::Timer; the queue's messages come first.
bool DueTimer(PlatMessage* message) {
    uint64_t now = HostNow();
    for (HostWindow* w : machine.windows.timerWindows)
        for (auto& [id, due] : w->timers)
            if (due <= now) {
                due = now + w->periods[id];
                *message = PlatMessage{w, Wm::Timer, id, 0};
                return true;
            }
    return false;
}

uint64_t NextTimerDue() {
    uint64_t next = UINT64_MAX;
    for (HostWindow* w : machine.windows.timerWindows)
        for (auto& [id, due] : w->timers) next = std::min(next, due);
    return next;
}

// What the dialog manager does with a message the dialog procedure left.
intptr_t DefaultDialogHandling(HostWindow* d, uint32_t message, uintptr_t wParam) {
    if (message == Dm::SetDefId) d->defaultId = int(wParam);
    return 0;
}

intptr_t BuiltInControl(HostWindow* w, uint32_t message, uintptr_t wParam) {
    switch (message) {
    case Bm::GetCheck: return w->checked;
    case Bm::SetCheck: w->checked = int(wParam); return 0;
    case Bm::SetStyle: w->style = (w->style & ~0xFu) | (uint32_t(wParam) & 0xF); return 0;
    case Em::LimitText: w->textLimit = uint32_t(wParam); return 0;
    }
    return 0;
}

intptr_t Deliver(HostWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!Alive(w)) return 0;
    if (message == Wm::SetFont) w->font = reinterpret_cast<PlatFont>(wParam);
    if (w->isDialog) {
        intptr_t handled = w->proc ? w->proc(w, message, wParam, lParam) : 0;
        return handled ? handled : DefaultDialogHandling(w, message, wParam);
    }
    if (w->proc) {
        intptr_t result = w->proc(w, message, wParam, lParam);
        // A window that does not paint is left as painted, as the system's
        // default handling would: it must not be asked again and again.
        if (message == Wm::Paint) w->needsPaint = false;
        return result;
    }
    if (message == Wm::Paint) w->needsPaint = false;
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
    if (machine.windows.virtualTime) return machine.windows.virtualNow;
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostClick(HostWindow* dialog, int id) {
    HostWindow* c = dialog->Child(id);
    if (!c) {
        // Esc and Enter reach the dialog as commands even without a button.
        if (id == Id::Cancel || id == Id::Ok) PlatPostMessage(dialog, Wm::Command, uintptr_t(id), 0);
        return;
    }
    if (!c->visible || !c->enabled) return;
    if (HostIsCheckBox(c)) c->checked = !c->checked;
    PlatPostMessage(dialog, Wm::Command, uintptr_t(id), intptr_t(c));
}

// The limit counts characters as the field holds them: bytes of the code
// page, or in Unicode mode UTF-16 units (two for a character outside the
// BMP), so that a field may hold more bytes of UTF-8 than its limit.
void HostType(HostWindow* dialog, int id, const std::string& text) {
    HostWindow* c = dialog->Child(id);
    if (!c) return;
    if (!c->textLimit) {
        c->text = text;
    } else if (!hostMachine.process.unicode) {
        c->text = text.substr(0, c->textLimit);
    } else {
        size_t at = 0;
        uint32_t units = 0;
        while (at < text.size()) {
            const char* next = Utf8Next(text.c_str() + at);
            uint32_t width = next - (text.c_str() + at) == 4 ? 2 : 1;
            if (units + width > c->textLimit) break;
            units += width;
            at = size_t(next - text.c_str());
        }
        c->text = text.substr(0, at);
    }
}

namespace {

// The dialog's window and its controls from the template; false when a
// control's class was never registered. The template read lives in this
// frame only: the dialog's loop, which a fatal error may unwind, holds
// nothing that needs destroying.
bool BuildDialog(HostWindow* d, const void* dialogTemplate, PlatDialogProc proc, PlatWindow owner) {
    const HostDialogTemplate t = ReadDialogTemplate(dialogTemplate);
    d->isDialog = true;
    d->className = "#32770";
    d->proc = proc;
    d->owner = W(owner);
    d->style = t.style;
    d->rect = Pixels(t.x, t.y, t.cx, t.cy);
    d->text = t.title;
    // The dialog hears of its font before any control exists.
    if (t.hasFont) Deliver(d, Wm::SetFont, 0, 0);
    for (const HostTemplateItem& item : t.items) {
        auto c = std::make_unique<HostWindow>();
        c->style = item.style;
        c->rect = Pixels(item.x, item.y, item.cx, item.cy);
        c->id = item.id;
        if (item.classByAtom) {
            c->className = item.className;
        } else {
            c->className = HostLower(item.className);
            auto cls = machine.windows.classes.find(c->className);
            // A control of a class nobody registered: the dialog cannot be made.
            if (cls == machine.windows.classes.end()) return false;
            c->proc = cls->second;
        }
        c->text = item.text;
        c->parent = d;
        c->visible = (c->style & WS_VISIBLE) != 0;
        c->enabled = (c->style & WS_DISABLED) == 0;
        HostWindow* control = c.get();
        d->children.push_back(std::move(c));
        if (control->proc) control->proc(control, WM_CREATE, 0, 0);
    }
    return true;
}

}  // namespace

intptr_t PlatDialogBox(PlatInstance, const void* dialogTemplate, PlatWindow owner,
                       PlatDialogProc proc, intptr_t param) {
    machine.windows.dialogs.push_back(std::make_unique<HostWindow>());
    HostWindow* d = machine.windows.dialogs.back().get();
    if (!BuildDialog(d, dialogTemplate, proc, owner)) return -1;
    d->visible = (d->style & WS_VISIBLE) != 0;
    HostWindow* outerMain = machine.windows.mainWindow;
    if (!outerMain) machine.windows.mainWindow = d;
    ++machine.windows.dialogsRun;
    machine.windows.openDialogs.push_back(d);
    Deliver(d, Wm::InitDialog, 0, param);
    while (!d->ended) {
        PlatMessage m;
        if (PlatPeekMessage(&m)) {
            PlatDispatchMessage(&m);
            continue;
        }
        if (!machine.windows.virtualTime && NextTimerDue() != UINT64_MAX) {
            uint64_t now = HostNow(), due = NextTimerDue();
            if (due > now) std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
            continue;
        }
        size_t queued = machine.windows.queue.size();
        uint64_t clock = machine.windows.virtualNow;
        if (machine.windows.idleHook) {
            machine.windows.idleHook(d);
            // A person who did nothing at all has gone: close as with Esc.
            if (!d->ended && machine.windows.queue.size() == queued && machine.windows.virtualNow == clock)
                PlatPostMessage(d, Wm::Command, Id::Cancel, 0);
        } else {
            HostTerminalFrontEnd(d);
        }
    }
    machine.windows.openDialogs.pop_back();
    d->visible = false;
    ForgetTimers(d);
    if (machine.windows.mainWindow == d) {
        machine.windows.lastMainDialog = d;
        machine.windows.mainWindow = outerMain;
    }
    return d->result;
}

void PlatEndDialog(PlatWindow dialog, intptr_t result) {
    HostWindow* w = W(dialog);
    w->ended = true;
    w->result = result;
}

int PlatPeekMessage(PlatMessage* message) {
    if (hostInterruptPending && machine.windows.mainWindow) {
        hostInterruptPending = 0;
        machine.windows.queue.push_back(PlatMessage{machine.windows.mainWindow, Wm::LButtonDown, 0, 0});
    }
    if (!machine.windows.queue.empty()) {
        *message = machine.windows.queue.front();
        machine.windows.queue.pop_front();
        return 1;
    }
    // As on Windows: painting once nothing else waits, timers last.
    for (auto& w : machine.windows.dialogs)
        if (HostWindow* waiting = WaitingForPaint(w.get())) {
            *message = PlatMessage{waiting, Wm::Paint, 0, 0};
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
    machine.windows.queue.push_back(PlatMessage{window, message, wParam, lParam});
    return 1;
}

intptr_t PlatDefWindowProc(PlatWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

void PlatSetWindowText(PlatWindow window, const char* text) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    w->text = text;
    if (w->id == kIdStatus && w->parent && w->parent == machine.windows.mainWindow) {
        machine.windows.statusTexts.push_back(text);
        // Shown as the names on disk are: the code page's text in UTF-8.
        if (!machine.windows.idleHook && text[0])
            std::printf("status: %s\n", terminal_text::Escape(HostNameFromWindows(text)).c_str());
    }
}

uint32_t PlatGetWindowText(PlatWindow window, char* buffer, uint32_t size) {
    HostWindow* w = W(window);
    if (size == 0) return 0;
    const std::string whole = Alive(w) ? w->text : std::string();
    std::string text = whole.substr(0, size - 1);
    // In Unicode mode as the wide field answers: a text that does not fit
    // is not cut (it would name another folder); the buffer is left empty
    // and the whole text's length tells the caller.
    if (hostMachine.process.unicode && text.size() < whole.size()) {
        buffer[0] = 0;
        return uint32_t(whole.size());
    }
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
    *width = machine.windows.screenWidth;
    *height = machine.windows.screenHeight;
}

// As SetWindowPos after HWND_TOP without SWP_NOZORDER: the window is moved
// and raised to the top of the Z order, and not activated.
void PlatMoveWindow(PlatWindow window, int32_t x, int32_t y) {
    HostWindow* w = W(window);
    if (!Alive(w)) return;
    w->rect = PlatRect{x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
    machine.windows.topWindow = w;
}

uintptr_t PlatSetTimer(PlatWindow window, uintptr_t id, uint32_t milliseconds) {
    HostWindow* w = W(window);
    if (!Alive(w) || machine.windows.timersFail) return 0;
    w->timers[id] = HostNow() + milliseconds;
    w->periods[id] = milliseconds;
    ForgetTimers(w);
    machine.windows.timerWindows.push_back(w);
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
    while (HostWindow* waiting = WaitingForPaint(w)) Deliver(waiting, Wm::Paint, 0, 0);
}

PlatWindow PlatLastActivePopup(PlatWindow window) {
    for (auto it = machine.windows.openDialogs.rbegin(); it != machine.windows.openDialogs.rend(); ++it)
        if ((*it)->owner == window) return *it;
    return window;
}

void PlatBringToFront(PlatWindow window) { machine.windows.foreground = window; }

uint16_t PlatGetWindowWord(PlatWindow window, int offset) {
    HostWindow* w = W(window);
    return Alive(w) && offset >= 0 && offset < 8 ? w->words[offset / 2] : 0;
}

void PlatSetWindowWord(PlatWindow window, int offset, uint16_t value) {
    HostWindow* w = W(window);
    if (Alive(w) && offset >= 0 && offset < 8) w->words[offset / 2] = value;
}

int PlatRegisterMeterClass(PlatInstance, PlatWindowProc proc) {
    machine.windows.classes["meter"] = proc;
    return 1;
}

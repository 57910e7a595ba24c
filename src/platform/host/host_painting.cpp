// The host's fonts, cursors and painting: what the program draws is
// recorded, paint by paint, for the tests to read.
#include <memory>
#include <utility>

#include "platform/host/host_internal.h"

namespace {
HostMachine& machine = hostMachine;

// A window counts only when the pointer is non-null and the window is not destroyed, so dead
// windows get no client size and keep their paint flag.
bool Alive(const HostWindow* w) { return w && !w->destroyed; }
}  // namespace

// When fontCreationFails is set, nothing is recorded and null is returned. Otherwise the font
// lives in the machine's fonts list, so the returned pointer stays valid after PlatDeleteFont,
// which only marks it deleted.
PlatFont PlatCreateFont(const FontDescription& description) {
    if (machine.painting.fontCreationFails) return nullptr;
    machine.painting.fontsCreated.push_back(description);
    machine.painting.lastFontFace = description.faceName;
    auto font = std::make_unique<HostFont>();
    font->description = description;
    font->face = description.faceName ? description.faceName : "";
    font->description.faceName = nullptr;  // the caller's text may not outlive the font
    machine.painting.fonts.push_back(std::move(font));
    return machine.painting.fonts.back().get();
}

PlatCursor PlatLoadCursor(PlatCursorKind kind) {
    // Two static ints serve as handles: the wait cursor gets one, and every other kind shares the
    // other.
    static int cursors[2];
    return &cursors[kind == kCursorWait ? 0 : 1];
}

void PlatSetCursor(PlatCursor cursor) { machine.painting.currentCursor = cursor; }

namespace {

HostContext* Dc(PlatPaintContext context) { return static_cast<HostContext*>(context); }

// Searches the log from the newest record back, so a repeated begin for one window pairs with its
// latest open record; null when none is open.
HostPaintRecord* OpenPaint(HostContext* dc) {
    for (auto it = machine.painting.paintLog.rbegin(); it != machine.painting.paintLog.rend(); ++it)
        if (it->window == dc->window && !it->ended) return &*it;
    return nullptr;
}

}  // namespace

// Each begin makes a fresh context on the system font, kept in the machine's contexts, and appends
// an open record even for a destroyed window.
void PlatBeginPaint(PlatWindow window, PlatPaint* paint) {
    auto dc = std::make_unique<HostContext>();
    dc->window = static_cast<HostWindow*>(window);
    dc->font = &machine.painting.systemFont;
    paint->context = dc.get();
    machine.painting.contexts.push_back(std::move(dc));
    if (Alive(static_cast<HostWindow*>(window))) static_cast<HostWindow*>(window)->needsPaint = false;
    machine.painting.paintLog.push_back(HostPaintRecord{static_cast<HostWindow*>(window), {}, nullptr, false});
}

// The open record takes the font selected at the end; with no open record the call does nothing.
void PlatEndPaint(PlatWindow, PlatPaint* paint) {
    HostContext* dc = Dc(paint->context);
    if (HostPaintRecord* record = OpenPaint(dc)) {
        record->fontAtEnd = dc->font;
        record->ended = true;
    }
}

int32_t PlatDisplayDpiY() { return machine.painting.displayDpi; }

PlatFont PlatSelectFont(PlatPaintContext context, PlatFont font) {
    PlatFont old = Dc(context)->font;
    Dc(context)->font = font;
    return old;
}

void PlatDeleteFont(PlatFont font) {
    if (font) static_cast<HostFont*>(font)->deleted = true;
}

// An index with no entry in systemColors reads as 0.
PlatColor PlatSystemColor(int index) {
    auto it = machine.painting.systemColors.find(index);
    return it == machine.painting.systemColors.end() ? 0 : it->second;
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
    HostWindow* w = static_cast<HostWindow*>(window);
    *rect = Alive(w) ? PlatRect{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}
                     : PlatRect{};
}

int PlatTextExtent(PlatPaintContext, const char*, uint32_t count, int32_t* width, int32_t* height) {
    // On a simulated failure the outputs are left unwritten; otherwise 5 characters at charWidth 8
    // give width 40.
    if (machine.painting.textMeasureFails) return 0;
    *width = int32_t(count) * machine.painting.charWidth;
    *height = machine.painting.charHeight;
    return 1;
}

void PlatDrawText(PlatPaintContext context, int32_t x, int32_t y, uint32_t options,
                  const PlatRect* rect, const char* text, uint32_t count) {
    HostContext* dc = Dc(context);
    HostPaintRecord* record = OpenPaint(dc);
    // Text drawn outside an open paint is dropped; rect must be non-null, and count bytes of text
    // are copied with the context's current state.
    if (!record) return;
    record->draws.push_back(HostTextDraw{x, y, options, *rect, std::string(text, count), dc->textColor,
                                         dc->backColor, dc->align, dc->font});
}

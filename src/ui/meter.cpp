#include "ui/meter.h"

#include "common/text.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "format/member_names.h"
#include "resources/resource_pack.h"
#include "container/dialog_state.h"

namespace {

constexpr int kRangeWord = 0;
constexpr int kPositionWord = 2;
constexpr uint32_t WM_CREATE = 0x01;
constexpr uint32_t WM_GETDLGCODE = 0x87;
constexpr intptr_t DLGC_STATIC = 0x100;

// "Unzipping " and a member's file-name part of at most 200 bytes; room for
// a whole target path's name part all the same.
constexpr uint32_t kMeterTextSize = kMemberPathSize + 16;
constexpr int32_t kMeterPoints = 6;
constexpr uint8_t kMeterCharSet = 128;
const char kMeterFace[] = "MS Sans Serif";

void StoreAndRepaint(PlatWindow window, int word, uintptr_t value) {
    PlatSetWindowWord(window, word, uint16_t(value));
    PlatInvalidate(window, 0);
    PlatUpdateWindow(window);
}

// Text colour takes the background colour and the background the old text
// colour: the two parts of the bar show the same pair of colours inverted.
void SwapColours(PlatPaintContext dc) {
    PlatSetBackColor(dc, PlatSetTextColor(dc, PlatGetBackColor(dc)));
}

// A font for this one paint: 6 points at the display's resolution, asked
// for as a character height (hence negative), character set 128, every
// other attribute left to the system.
PlatFont CreateMeterFont() {
    FontDescription font;
    FillBytes(&font, 0, sizeof font);
    font.height = -(kMeterPoints * PlatDisplayDpiY()) / 72;
    font.charSet = kMeterCharSet;
    font.faceName = kMeterFace;
    return PlatCreateFont(font);
}

// The bar filled from the left up to position / range, and "Unzipping NAME"
// centred across the whole bar, drawn twice: once clipped to the filled part
// in the highlight colours, once clipped to the rest with the colours
// swapped, so that the letters change colour where the fill ends. The two
// rectangles cover the client area, so the control needs no erasing.
void Paint(PlatWindow window) {
    int32_t range = int32_t(PlatSendMessage(window, METER_GETRANGE, 0, 0));
    int32_t position = int32_t(PlatSendMessage(window, METER_GETPOS, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    char text[kMeterTextSize];
    FormatText(text, sizeof text, MessageText(kMsgUnzippingName), NameFilePart(Archive.CurrentMemberName, PlatCharNext));
    uint32_t length = TextLength(text);

    PlatPaint paint;
    PlatBeginPaint(window, &paint);
    PlatPaintContext dc = paint.context;
    PlatFont font = CreateMeterFont();
    PlatFont kept = font ? PlatSelectFont(dc, font) : nullptr;
    PlatSetBackColor(dc, PlatSystemColor(SysColor::HighlightText));
    PlatSetTextColor(dc, PlatSystemColor(SysColor::Highlight));
    PlatSetTextAlign(dc, Ta::Center);
    SwapColours(dc);

    PlatRect client;
    PlatGetClientRect(window, &client);
    int32_t width = client.right, height = client.bottom;
    // Signed 32-bit arithmetic; the product wraps as the machine's would
    // rather than overflow.
    PlatRect filled = {0, 0, int32_t(uint32_t(width) * uint32_t(position)) / range, height};
    int32_t x = width / 2;
    int32_t charWidth, charHeight;
    int measured = PlatTextExtent(dc, "X", 1, &charWidth, &charHeight);
    // When "X" cannot be measured the filled part is left out, and the text
    // of the rest is placed as if its characters had no height, a quarter of
    // the bar's height down: the bar still names the member.
    if (!measured) charHeight = 0;
    int32_t y = (height - charHeight) >> 2;
    if (measured) PlatDrawText(dc, x, y, Eto::Opaque | Eto::Clipped, &filled, text, length);

    PlatRect rest = {filled.right, 0, width, height};
    SwapColours(dc);
    PlatDrawText(dc, x, y, Eto::Opaque | Eto::Clipped, &rest, text, length);

    if (font) {
        PlatSelectFont(dc, kept);
        PlatDeleteFont(font);
    }
    PlatEndPaint(window, &paint);
}

}  // namespace

int RegisterMeterClass(PlatInstance instance) { return PlatRegisterMeterClass(instance, MeterWindowProc); }

intptr_t MeterWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_CREATE:
        PlatSendMessage(window, METER_SETRANGE, 100, 0);
        PlatSendMessage(window, METER_SETPOS, 50, 0);
        return 0;
    case Wm::Paint:
        Paint(window);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case METER_SETRANGE:
        StoreAndRepaint(window, kRangeWord, wParam);
        return 0;
    case METER_SETPOS:
        StoreAndRepaint(window, kPositionWord, wParam);
        return 0;
    case METER_GETRANGE:
        return PlatGetWindowWord(window, kRangeWord);
    case METER_GETPOS:
        return PlatGetWindowWord(window, kPositionWord);
    }
    return PlatDefWindowProc(window, message, wParam, lParam);
}

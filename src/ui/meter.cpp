#include "ui/meter.h"

#include "common/text.h"
#include "container/startup.h"
#include "extract/archive_state.h"
#include "resources/resource_pack.h"
#include "ui/dialog_state.h"

namespace {

constexpr int kRangeWord = 0;
constexpr int kPositionWord = 2;
constexpr uint32_t WM_CREATE = 0x01;
constexpr uint32_t WM_GETDLGCODE = 0x87;
constexpr intptr_t DLGC_STATIC = 0x100;

void StoreAndRepaint(PlatWindow window, int word, uintptr_t value) {
    PlatSetWindowWord(window, word, uint16_t(value));
    PlatInvalidate(window, 0);
    PlatUpdateWindow(window);
}

}  // namespace

int RegisterMeterClass(PlatInstance instance) { return PlatRegisterMeterClass(instance, MeterWindowProc); }

intptr_t MeterWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_CREATE:
        PlatSendMessage(window, METER_SETRANGE, 100, 0);
        PlatSendMessage(window, METER_SETPOS, 50, 0);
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

void ShowUnzippingStatus() {
    if (Dialog.MeterShown) return;
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgUnzippingName),
               FileNamePart(Archive.CurrentMemberName));
    PlatWindow status = PlatDialogItem(Dialog.window, kStatusLineId);
    PlatSetWindowText(status, Startup.MessageBuffer);
    PlatInvalidate(status, 0);
}

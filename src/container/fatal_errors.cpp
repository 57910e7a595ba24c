#include "container/fatal_errors.h"

#include "common/text.h"
#include "container/archive_state.h"
#include "container/dialog_state.h"
#include "container/startup.h"
#include "resources/resource_pack.h"

const char kProductCaption[] = "Marlup Self-Extractor";
const char kHeaderCorruptText[] =
    "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kNotEnoughMemoryText[] = "not enough memory";
const char kNoMemoryForResourcesText[] = "no memory for resources";

void FatalError(const char* text) {
    Abort.FatalSeen = 1;
    PlatMessageBox(Dialog.window, text, kProductCaption, MB_OK | MB_ICONERROR);
    UnwindToAbortPoint(kUnwindFatal);
}

void HeaderCorruptError() { FatalError(kHeaderCorruptText); }

void ReadError(int code) {
    char suffix[16];
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgErrorReading),
               Startup.ModulePath);
    FormatText(suffix, sizeof suffix, " <%d>", code);
    AppendText(Startup.MessageBuffer, suffix, kMessageBufferSize);
    FatalError(Startup.MessageBuffer);
}

void CheckWrite(int32_t written, uint32_t meant) {
    if (written == -1 || uint32_t(written) != meant) {
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgErrorWriting),
                   Archive.CurrentMemberName);
        FatalError(Startup.MessageBuffer);
    }
    if (PumpDuringRun()) UnwindToAbortPoint(kUnwindFatal);
}

namespace {

// A click or key aimed at the main dialog, its title bar or one of its
// controls: during a run it asks whether to abort instead of acting.
int IsAbortCandidate(const PlatMessage& m) {
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_VKEYTOCHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        return 1;
    case WM_CHAR:
        return (uint32_t(m.lParam) & 0x80000000u) != 0;
    default:
        return 0;
    }
}

}  // namespace

int PumpDuringRun() {
    PlatMessage m;
    while (PlatPeekMessage(&m)) {
        switch (m.message) {
        case WM_SETCURSOR:
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
            PlatSetCursor(Startup.BusyCursor);
            continue;
        case WM_CHAR:
            if (!IsAbortCandidate(m)) continue;
            break;
        default:
            if (!IsAbortCandidate(m)) {
                PlatDispatchMessage(&m);
                continue;
            }
        }
        if (Dialog.window &&
            (m.window == Dialog.window || PlatParentWindow(m.window) == Dialog.window)) {
            return PlatMessageBox(Dialog.window, MessageText(kMsgAbortQuestion), kProductCaption,
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        }
    }
    return 0;
}

int AskOkCancel(const char* text) {
    return PlatMessageBox(Dialog.window, text, kProductCaption, MB_OKCANCEL) == IDOK;
}

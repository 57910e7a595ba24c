/*
 * Reports a fatal error as one message box, then unwinds to the abort point. ReadError and
 * CheckWrite first format their text into Startup.MessageBuffer. During a run PumpDuringRun keeps
 * the window answering between writes: it shows the busy cursor, dispatches ordinary messages, and
 * turns a click or key aimed at the dialog into the abort question. A yes to that question ends in
 * the same unwind as a fatal error.
 */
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
    // Dialog.Window is nullptr before the dialog exists, so an error that early gets a box with no
    // owner.
    PlatMessageBox(Dialog.Window, text, kProductCaption, Mb::Ok | Mb::IconError);
    UnwindToAbortPoint(kUnwindFatal);
}

void HeaderCorruptError() { FatalError(kHeaderCorruptText); }

void ReadError(int code) {
    char suffix[16];
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgErrorReading),
               Startup.ModulePath);
    // The code follows the formatted text, so code 5 adds " <5>"; AppendText stops at the buffer's
    // 1024 bytes.
    FormatText(suffix, sizeof suffix, " <%d>", code);
    AppendText(Startup.MessageBuffer, suffix, kMessageBufferSize);
    FatalError(Startup.MessageBuffer);
}

void CheckWrite(int32_t written, uint32_t meant) {
    // -1 is the platform's failure; any other count that differs from meant is a short write.
    if (written == -1 || uint32_t(written) != meant) {
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgErrorWriting),
                   Archive.CurrentMemberName);
        FatalError(Startup.MessageBuffer);
    }
    // Pumps after every write, successful ones included, so a confirmed abort stops the run
    // between two writes with the fatal code.
    if (PumpDuringRun()) UnwindToAbortPoint(kUnwindFatal);
}

namespace {

// A click or key aimed at the main dialog, its title bar or one of its
// controls: during a run it asks whether to abort instead of acting.
bool IsAbortCandidate(const PlatMessage& m) {
    switch (m.message) {
    case Wm::KeyDown:
    case Wm::VKeyToChar:
    case Wm::LButtonDown:
    case Wm::LButtonDblClk:
    case Wm::NcLButtonDown:
    case Wm::NcLButtonDblClk:
        return 1;
    case Wm::Char:
        // A character counts only when bit 31 of its lParam is set.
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
        case Wm::SetCursor:
        case Wm::MouseMove:
        case Wm::NcMouseMove:
            // Cursor and mouse-move messages are consumed after setting the busy cursor, so the
            // pointer stays busy during the run.
            PlatSetCursor(Startup.BusyCursor);
            continue;
        case Wm::Char:
            // Characters that are not abort candidates are dropped, not dispatched.
            if (!IsAbortCandidate(m)) continue;
            break;
        default:
            if (!IsAbortCandidate(m)) {
                PlatDispatchMessage(&m);
                continue;
            }
        }
        // Only a candidate aimed at the dialog itself or a direct child asks the question. One
        // aimed elsewhere, or any that arrives before the dialog exists, is dropped.
        if (Dialog.Window &&
            (m.window == Dialog.Window || PlatParentWindow(m.window) == Dialog.Window)) {
            // Returns at once with the answer, leaving later messages queued; DefButton2 makes No
            // the default, so Enter does not abort.
            return PlatMessageBox(Dialog.Window, MessageText(kMsgAbortQuestion), kProductCaption,
                                  Mb::YesNo | Mb::IconQuestion | Mb::DefButton2) == Id::Yes;
        }
    }
    // 0 once the queue is empty without a confirmed abort.
    return 0;
}

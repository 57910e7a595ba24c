#include "ui/password_dialog.h"

#include "common/text.h"
#include "container/dialog_state.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "decode/inflate.h"
#include "decode/zip_crypto.h"
#include "resources/resource_pack.h"
#include "ui/main_dialog.h"

namespace {

// OK: take the field's text as the new password. An empty field, or no
// memory for the copy, leaves the dialog open.
void AcceptPassword(PlatWindow dialog) {
    char text[kPasswordReadSize];
    text[0] = 0;
    PlatGetWindowText(PlatDialogItem(dialog, kIdPasswordField), text, kPasswordReadSize);
    if (!text[0]) return;
    PlatFree(Crypto.StoredPassword);
    uint32_t size = TextLength(text) + 1;
    Crypto.StoredPassword = static_cast<char*>(PlatAlloc(size));
    if (!Crypto.StoredPassword) return;
    CopyText(Crypto.StoredPassword, text, size);
    PlatEndDialog(dialog, 1);
}

}  // namespace

intptr_t PasswordDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case Wm::InitDialog:
        // The substitute font goes to the field through Wm::SetFont below.
        if (Startup.SubstituteFontInUse && Startup.SubstituteDialogFont)
            PlatSendMessage(dialog, Wm::SetFont, uintptr_t(Startup.SubstituteDialogFont), 1);
        CentreOnScreen(dialog);
        return 1;  // the system puts the focus on the field
    case Wm::SetFont:
        // While the dialog is built this comes before the field exists.
        if (Startup.SubstituteFontInUse && Startup.SubstituteDialogFont) {
            if (PlatWindow field = PlatDialogItem(dialog, kIdPasswordField))
                PlatSendMessage(field, Wm::SetFont, uintptr_t(Startup.SubstituteDialogFont), 1);
        }
        return 0;
    case Wm::Command:
        if (wParam == uintptr_t(Id::Ok)) {
            AcceptPassword(dialog);
            return 1;
        }
        if (wParam == uintptr_t(Id::Cancel)) {
            PlatEndDialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

int PasswordStep(PlatWindow owner) {
    if (!Startup.EncryptedFlag) return 1;
    uint8_t* unpacked = UnpackPasswordTemplate();
    if (!unpacked) FatalError(kNoMemoryForResourcesText);
    int goOn = 0;
    // The system gets the template in a block of its own. The answer is the
    // dialog's result as a byte: only an ending with 0 (Cancel) stops; a
    // dialog that could not be shown (-1) goes on, and an encrypted member
    // then meets whatever password is stored.
    if (uint8_t* copy = static_cast<uint8_t*>(PlatAlloc(kPasswordTemplateBlockSize))) {
        CopyBytes(copy, unpacked, kPasswordTemplateBlockSize);
        intptr_t result =
            PlatDialogBox(Startup.Instance, copy, owner, PasswordDialogProc, 0);
        PlatFree(copy);
        goOn = uint8_t(result) != 0;
    }
    Inflate.OutCursor = nullptr;
    PlatFree(unpacked);
    return goOn;
}

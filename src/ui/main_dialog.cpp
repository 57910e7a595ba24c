#include "container/startup.h"
#include "ui/dialog_state.h"

// The main dialog opens and, until its commands exist, closes again at once:
// start-up still copies the template, runs the dialog and tears down after it.
intptr_t MainDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_INITDIALOG) {
        Dialog.window = dialog;
        PlatEndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

// State of the main dialog that the layers below the user interface read:
// its window (the owner of every message box once it exists: fatal errors,
// disk prompts, overwrite questions) and the run flags. The dialog sets it;
// it is kept here, with the other shared state, so that the error reports
// and the extraction can read it without calling up into the dialog.
#pragma once
#include "platform/platform.h"

struct DialogState {
    PlatWindow Window;  // the main dialog, nullptr before it exists
    int RunActive;      // 1 while an extraction run is under way
    int MeterShown;     // 1 once the meter has replaced the status line
    uintptr_t MeterTimer;  // the meter timer's handle, 0 when no timer runs
};
extern DialogState Dialog;

// State of the main dialog that other subsystems read: its window (the owner
// of every message box once it exists) and the run flags.
#pragma once
#include "platform/platform.h"

struct DialogState {
    PlatWindow window;  // the main dialog, nullptr before it exists
    int RunActive;      // 1 while an extraction run is under way
    int MeterShown;     // 1 once the meter has replaced the status line
};
extern DialogState Dialog;

// Move a dialog to the middle of the screen without resizing or activating it.
void CentreOnScreen(PlatWindow window);

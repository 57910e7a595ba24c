// The main dialog: the program's whole user interface and its main loop.
#pragma once
#include <stdint.h>

#include "common/resource_ids.h"
#include "platform/platform.h"


constexpr uintptr_t kMeterTimerId = 69;
constexpr uint32_t kMeterTimerPeriod = 500;
constexpr int32_t kLargeArchiveOffset = 0x80000;

// The main dialog's procedure, which the main sequence runs as a modal
// dialog from a copy of its template.
intptr_t MainDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Move a dialog to the middle of the screen without resizing or activating it.
void CentreOnScreen(PlatWindow window);

// The extraction run: 0 when the walk came to its end, else the code the
// run was unwound with (1 Cancel at an overwrite question, 2 fatal or abort).
int ExtractionRun();

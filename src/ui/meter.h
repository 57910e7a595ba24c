// The progress meter control, a window class of its own named "Meter". The
// member data path moves it and, while it is hidden, names each member in
// the status line instead (extract/member_data.h).
#pragma once
#include "common/resource_ids.h"
#include "platform/platform.h"

enum : uint32_t {
    METER_SETRANGE = Wm::User + 0,
    METER_GETRANGE = Wm::User + 1,
    METER_SETPOS = Wm::User + 2,
    METER_GETPOS = Wm::User + 3,
};

// Register the meter's window class; the result is ignored by start-up.
int RegisterMeterClass(PlatInstance instance);
intptr_t MeterWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

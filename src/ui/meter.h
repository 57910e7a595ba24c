// The progress meter control, a window class of its own named "Meter". The
// member data path moves it and, while it is hidden, names each member in
// the status line instead (extract/member_data.h).
#pragma once
#include "platform/platform.h"

enum : uint32_t {
    METER_SETRANGE = WM_USER + 0,
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,
    METER_GETPOS = WM_USER + 3,
};

constexpr int kMeterControlId = 201;
constexpr int kStatusLineId = 109;

// Register the meter's window class; the result is ignored by start-up.
int RegisterMeterClass(PlatInstance instance);
intptr_t MeterWindowProc(PlatWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

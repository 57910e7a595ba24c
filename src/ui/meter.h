// The progress meter control, a window class of its own named "Meter".
#pragma once
#include "platform/platform.h"

// Register the meter's window class; the result is ignored by start-up.
int RegisterMeterClass(PlatInstance instance);

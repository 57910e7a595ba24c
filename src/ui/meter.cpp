#include "ui/meter.h"

int RegisterMeterClass(PlatInstance instance) { return PlatRegisterMeterClass(instance); }

// The CRC-32 lives in the format module, which the stub and the tool share.
#pragma once
#include "format/crc32.h"

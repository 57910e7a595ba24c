// The configuration block's layout lives in the format module, which the
// stub and the tool share.
#pragma once
#include "format/config_block.h"

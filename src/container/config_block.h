// The configuration block as this run loaded it. Its layout lives in the
// format module, which the stub and the tool share.
#pragma once
#include <stdint.h>

#include "format/config_block.h"

// The ConfigBlock as loaded: the stub's own data on Windows, the block read
// from the self-extractor's file on the host. Set before StartSelfExtractor.
extern const uint8_t* LoadedConfigBlock;

inline uint32_t ConfigField(uint32_t offset) { return ReadLe32(LoadedConfigBlock + offset); }
inline uint32_t SfxFlags() { return ConfigField(kCfgFlags); }

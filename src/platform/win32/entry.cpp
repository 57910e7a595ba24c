// The stub's entry point.
#include "container/config_block.h"
#include "container/startup.h"

// The block the builder patches (config_block.S).
extern "C" uint8_t ConfigBlockData[kConfigBlockSize];

extern "C" __attribute__((force_align_arg_pointer)) void WinEntry() {
    LoadedConfigBlock = ConfigBlockData;
    // The command line is changed in place: the switch word is upper-cased.
    PlatExitProcess(uint32_t(RunSelfExtractor(const_cast<char*>(PlatCommandLine()))));
}

// The stub's entry point and its configuration block.
#include "container/config_block.h"
#include "container/startup.h"

// The block the builder patches. It lives in initialised data, and its
// marker is the only copy of those eight bytes in the whole file: the
// header check compares against this block's own marker rather than a
// second copy. Until the builder fills it, the completeness word is 0.
extern "C" {
__attribute__((used, aligned(4))) uint8_t ConfigBlockData[kConfigBlockSize] = {
    'V', 'Q', 'D', 0x01, 's', 'f', 'x', 0x02};
}

extern "C" __attribute__((force_align_arg_pointer)) void WinEntry() {
    LoadedConfigBlock = ConfigBlockData;
    // The command line is changed in place: the switch word is upper-cased.
    PlatExitProcess(uint32_t(RunSelfExtractor(const_cast<char*>(PlatCommandLine()))));
}

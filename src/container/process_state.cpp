// One instance of each process-wide state that the layers above the
// container share. Each lives from start-up to teardown; the main sequence
// puts them back to zero for a new run in the same process.
#include "container/archive_state.h"
#include "container/config_block.h"
#include "container/dialog_state.h"
#include "container/startup.h"

StartupState Startup;
ArchiveState Archive;
DialogState Dialog;
const uint8_t* LoadedConfigBlock;

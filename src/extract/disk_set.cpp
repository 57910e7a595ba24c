#include "extract/disk_set.h"

#include "extract/archive_state.h"

// Prompting for disks and switching to each disk's file is not built yet:
// until it is, disk 1, which is the self-extractor's own file, is the only
// disk, and it is already open.
void RequestDisk(int disk, int exeExtension) { Archive.CurrentDisk = disk; }

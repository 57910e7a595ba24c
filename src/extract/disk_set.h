// Disk sets: archives spanned over removable disks.
#pragma once

// Make disk number `disk` the ArchiveFile, asking the user to insert it;
// exeExtension selects the .EXE rather than the .ZIP disk file name.
// A refused prompt unwinds with code 2.
void RequestDisk(int disk, int exeExtension);

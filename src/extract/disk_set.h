// Disk sets: an archive spanned over removable disks, each labelled
// "PKBACK# 001", "PKBACK# 002", ... The self-extractor is started from the
// first disk; whenever the archive needs another disk, the user is asked to
// insert it, its label is checked, and its file becomes the ArchiveFile.
#pragma once
#include <stdint.h>

// ReadDiskNumber's answer for a disk without a usable label.
constexpr uint16_t kNoDiskNumber = 0xFFFF;

// Make disk `wanted` (or the disk the user accepted in its place) the
// ArchiveFile, open at its beginning, with CurrentDisk = wanted.
// exeExtension selects the disk file NAME.EXE (1) rather than NAME.ZIP (0).
// Abort or Cancel at a prompt unwinds with code 2.
void RequestDisk(uint16_t wanted, int exeExtension);

// The next disk, CurrentDisk + 1 in 16 bits, with the set's own disk files:
// called where a read or a move runs off the end of the current disk.
void RequestNextDisk();

// The disk number in the volume label of the drive (drive text "A:"), or
// kNoDiskNumber when the label cannot be read or carries none.
uint16_t ReadDiskNumber(const char* driveText);

// The path of a disk file: `modulePath` with its extension replaced by
// ".EXE" or ".ZIP", into `path` of `size` bytes (cut to fit).
void DiskFilePath(const char* modulePath, int exeExtension, char* path, uint32_t size);

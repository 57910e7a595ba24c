// The checks start-up runs on the self-extractor's own file, and the
// reading of its configuration strings.
#pragma once
#include <stdint.h>

void BuildSignatures();
void OpenOwnFile();
// Returns only when the header region's CRC-32 matches.
void CheckHeaderCrc(uint32_t regionLength, uint32_t expectedCrc, const uint8_t* marker);
// Reads from the ArchiveFile as it stands: for a disk set the caller first
// makes disk 1 the archive file (RequestDisk, in extract/disk_set.h, a
// layer above this one).
void ReadConfigStrings();
void ProbeEndRecord();
// Whether the NT headers carry the block's entry-point value.
bool CheckEntryPoint();

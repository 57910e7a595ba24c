// One file member of the archive turned into one file on disk: the output
// file, the member's data read in pieces of at most 2048 bytes (decrypted
// when it is encrypted), copied or inflated, written in pieces of 2048 bytes
// with the CRC-32 and the progress count, then stamped, closed and checked.
#pragma once
#include <stdint.h>

// Called by the walk with the archive file at the member's data (after its
// encryption header) and MemberPath holding the target path. Returns when
// the file is written, stamped, closed and its CRC-32 matches.
void ExtractMemberData();
// The decoder's byte source in file mode: the next piece of the member's
// compressed data into the InputBuffer. Returns the bytes now available, 0
// when the member's data is used up; the first of them is taken at once.
uint32_t RefillInputBuffer();
// The decoder's output in file mode: 2048 bytes, from the full OutputBuffer
// or from where the decoder holds them, to the output file, with the CRC-32,
// the progress count and the meter.
void FlushOutputBuffer(const uint8_t* piece);
void CreateOutputFile();
// Stamp the output file with the member's DOS date and time, each field
// clamped to its range first.
void StampOutputFile();
// The clamps on their own: a DOS time and date with every field in range.
uint16_t ClampDosTime(uint16_t time);
uint16_t ClampDosDate(uint16_t date);
// BytesDecoded as a percentage of the total uncompressed size, for the meter.
uint32_t MeterPercentage();
// Move the meter to the current percentage when it is shown, and repaint it.
void UpdateMeter();
// Name the member being unzipped in the status line while the meter is
// hidden (once per member).
void ShowUnzippingStatus();

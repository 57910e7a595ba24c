// The ZIP format's CRC-32 (reflected polynomial 0xEDB88320, register preset
// to 0xFFFFFFFF, final complement). Part of the format module that the stub
// and the host tool share. The tables are built once (BuildCrcTable; the
// update builds them itself if nobody has); the stub keeps one process-wide
// register that serves the header check and the member check, which never
// overlap.
#pragma once
#include <stdint.h>

struct Crc32State {
    uint32_t Table[256];  // entry n: n shifted through a zero register eight times
    // The same for eight bytes at a time: slices[k][n] is table[n] shifted on
    // through k further zero bytes. The result is the byte-at-a-time
    // register's, eight bytes per step.
    uint32_t Slices[8][256];
    uint32_t Register;  // the stub's running register
};
extern Crc32State Crc;

void BuildCrcTable();
// The register after count more bytes (no preset, no complement).
uint32_t Crc32Update(uint32_t reg, const uint8_t* bytes, uint32_t count);
// Run the process-wide register over count bytes.
void UpdateCrc(const uint8_t* bytes, uint32_t count);
// The CRC-32 of count bytes, preset and complement included.
inline uint32_t Crc32(const uint8_t* bytes, uint32_t count) {
    return ~Crc32Update(0xFFFFFFFFu, bytes, count);
}

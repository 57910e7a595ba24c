// The ZIP format's CRC-32 (reflected polynomial 0xEDB88320). The tables are
// built once at initialisation; one process-wide register serves the header
// check and the member check, which never overlap.
#pragma once
#include <stdint.h>

struct Crc32State {
    uint32_t table[256];  // entry n: n shifted through a zero register eight times
    // The same for eight bytes at a time: slices[k][n] is table[n] shifted on
    // through k further zero bytes. The result is the byte-at-a-time
    // register's, eight bytes per step.
    uint32_t slices[8][256];
    uint32_t reg;  // the running register
};
extern Crc32State Crc;

void BuildCrcTable();
// Run the register over count bytes.
void UpdateCrc(const uint8_t* bytes, uint32_t count);

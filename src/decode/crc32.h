// The ZIP format's CRC-32 (reflected polynomial 0xEDB88320). The table is
// built once at initialisation; one process-wide register serves the header
// check and the member check, which never overlap.
#pragma once
#include <stdint.h>

struct Crc32State {
    uint32_t table[256];
    uint32_t reg;  // the running register
};
extern Crc32State Crc;

void BuildCrcTable();
// Run the register over count bytes.
inline void UpdateCrc(const uint8_t* bytes, uint32_t count) {
    uint32_t r = Crc.reg;
    while (count--) r = Crc.table[(r ^ *bytes++) & 0xFF] ^ (r >> 8);
    Crc.reg = r;
}

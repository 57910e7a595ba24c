#include "format/crc32.h"

Crc32State Crc;

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t r = n;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
        Crc.Table[n] = r;
        Crc.Slices[0][n] = r;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) {
            uint32_t prev = Crc.Slices[k - 1][n];
            Crc.Slices[k][n] = Crc.Table[prev & 0xFF] ^ (prev >> 8);
        }
}

uint32_t Crc32Update(uint32_t r, const uint8_t* bytes, uint32_t count) {
    // Entry 1 is never 0 once the tables are built.
    if (!Crc.Table[1]) BuildCrcTable();
    const uint32_t(*s)[256] = Crc.Slices;
    while (count >= 8) {
        uint32_t lo = r ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24);
        uint32_t hi = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                      uint32_t(bytes[7]) << 24;
        r = s[7][lo & 0xFF] ^ s[6][(lo >> 8) & 0xFF] ^ s[5][(lo >> 16) & 0xFF] ^ s[4][lo >> 24] ^
            s[3][hi & 0xFF] ^ s[2][(hi >> 8) & 0xFF] ^ s[1][(hi >> 16) & 0xFF] ^ s[0][hi >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count--) r = Crc.Table[(r ^ *bytes++) & 0xFF] ^ (r >> 8);
    return r;
}

void UpdateCrc(const uint8_t* bytes, uint32_t count) { Crc.Register = Crc32Update(Crc.Register, bytes, count); }

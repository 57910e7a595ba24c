/*
 * Fills the shared 256-entry CRC-32 table from the reflected polynomial 0xEDB88320.
 */
#include "decode/crc32.h"

Crc32State Crc;

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t r = n;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
        Crc.table[n] = r;
    }
}

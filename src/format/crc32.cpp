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

#if defined(__x86_64__) && defined(__linux__)
// The host tool's build only (the stub never has it): on a processor with
// carry-less multiplication, the data is folded 64 bytes at a time into
// four 128-bit lanes, each lane multiplied on by x to the power of the bits
// it moves (the constants below are x^(512+-32/+64) and x^(128..) mod P, in
// the reflected order of this CRC). The folded value stands for the data
// read so far modulo the polynomial, so the register of the whole is that
// of the last 16 folded bytes, with a zero start, followed by the rest:
// those go through the tables. A stored member is read at memory speed.
#include <immintrin.h>

namespace {

__attribute__((target("pclmul,sse2"))) __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldedCrc(uint32_t r, const uint8_t*& bytes, uint32_t& count) {
    const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(r)));
    __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
    bytes += 64;
    count -= 64;
    while (count >= 64) {
        x0 = Fold(x0, by4, load(bytes));
        x1 = Fold(x1, by4, load(bytes + 16));
        x2 = Fold(x2, by4, load(bytes + 32));
        x3 = Fold(x3, by4, load(bytes + 48));
        bytes += 64;
        count -= 64;
    }
    __m128i x = Fold(Fold(Fold(x0, by1, x1), by1, x2), by1, x3);
    while (count >= 16) {
        x = Fold(x, by1, load(bytes));
        bytes += 16;
        count -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    uint32_t folded = 0;
    for (uint8_t b : last) folded = Crc.Table[(folded ^ b) & 0xFF] ^ (folded >> 8);
    return folded;
}

}  // namespace
#endif

uint32_t Crc32Update(uint32_t r, const uint8_t* bytes, uint32_t count) {
    // Entry 1 is never 0 once the tables are built.
    if (!Crc.Table[1]) BuildCrcTable();
#if defined(__x86_64__) && defined(__linux__)
    static const bool clmul = __builtin_cpu_supports("pclmul");
    if (count >= 256 && clmul) r = FoldedCrc(r, bytes, count);
#endif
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

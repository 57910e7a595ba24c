// The straightforward Deflate decoder, written step by step as the format
// reads and kept for differential tests and the benchmark: a
// 32-bit bit buffer filled one byte at a time, tables allocated one by one and
// released with their block (fixed ones rebuilt for every fixed block), matches
// copied byte by byte. It makes the same choices as the real decoder where the
// format leaves them open (input that runs out, empty sets, the lone
// one-bit code-length code, bounded memory mode).
//
// It works on an InflateState of its own (same byte source and output fields,
// same refill and flush hooks), so the two can run side by side.
#pragma once
#include <stdint.h>

#include "decode/inflate.h"

namespace reference {

extern InflateState State;

int InflateStream();
int InflateToMemory(const uint8_t* stream, uint32_t length, uint8_t* destination,
                    uint32_t destinationSize);

// The classic table builder, on its own: its result (0, 1, 2) and
// the shape of what it built, for comparison with the real builder.
struct TableShape {
    uint32_t lookupBits;
    uint32_t tables;   // tables in the chain
    uint32_t entries;  // entries in all of them
};
int BuildAndMeasure(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits,
                    TableShape* shape);
// Decode with the set built from the lengths (s = 257 for literal/length
// lists, 0 for distance lists): for every bit pattern of `longest` bits, the
// symbol entry (op, value) reached and the bits consumed, as one 64-bit word
// per pattern, written to out (2^longest words).
void DecodeAllPatterns(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits,
                       uint64_t* out);

}  // namespace reference

// Bit reading of the Deflate decoder, the straightforward way: bytes are
// fetched one at a time, only when a step needs more bits than it holds.
// Internal to src/decode/inflate*.cpp.
#pragma once
#include <stdint.h>

#include "decode/inflate.h"
#include "decode/inflate_tables.h"

// The bit state a routine keeps in locals while it runs.
struct BitReader {
    uint64_t buffer;  // next stream bit in bit 0; bits above `count` are zero
    uint32_t count;
    // Bits, from bit 0 up, that came from real input. A request the source
    // could not answer still adds 8 (zero) bits, as the need-bits step does
    // not look at the answer; a routine that has dropped any of those
    // (realBits below 0) stops with kInflateBadData before it acts on what it read.
    // The lookahead at the end of a valid stream never drops them.
    int32_t realBits;

    void Load() {
        buffer = Inflate.BitBuffer;
        count = Inflate.BitCount;
        realBits = Inflate.RealBits;
    }
    void Store() const {
        Inflate.BitBuffer = buffer;
        Inflate.BitCount = count;
        Inflate.RealBits = realBits;
    }
    int RanDry() const { return realBits < 0; }

    // Need n bits: fetch bytes until at least n are held.
    void Need(uint32_t n) {
        while (count < n) {
            if (NextInputByte()) {
                if (realBits == static_cast<int32_t>(count)) realBits += 8;
                buffer |= static_cast<uint64_t>(Inflate.LastInputByte & 0xFF) << count;
            }
            count += 8;
        }
    }
    uint32_t Take(uint32_t n) const { return static_cast<uint32_t>(buffer) & ((1u << n) - 1); }
    void Drop(uint32_t n) {
        buffer >>= n;
        count -= n;
        realBits -= static_cast<int32_t>(n);
    }
    uint32_t Read(uint32_t n) {
        Need(n);
        uint32_t v = Take(n);
        Drop(n);
        return v;
    }

    // Decode one symbol with a code set's packed tables: 1 and the final
    // entry, its code's bits dropped (a length's or distance's extra bits
    // are left for the caller), or 0 for an invalid code or a set without
    // codes, whose missing table is never read. A paired entry gives its
    // first literal alone, with that code's bits: the step takes the same
    // bits, and asks for the same bytes, as for the entry before pairing.
    int Decode(const CodeSet& set, uint32_t* entry) {
        if (!set.root) return 0;
        Need(set.lookupBits);
        uint32_t e;
        __builtin_memcpy(&e, &set.root[Take(set.lookupBits)], 4);
        // (A literal's bits 8..15 may hold a paired literal: its flag is
        // tested first.)
        while ((e & (kFastLiteral | kFastLink)) == kFastLink) {
            Drop(e & 0xFF);
            const uint32_t j = e >> 8 & 0xF;
            Need(j);
            __builtin_memcpy(&e, &CodeTablePool[(e >> 16) + Take(j)], 4);
        }
        uint32_t bits = e & 0xFF;  // a literal or the end of the block
        if (e & kFastLiteral) {
            if (e & kFastPair) bits = e >> 25 & 0xF;
        } else if (e & kFastSpecial) {
            if (!(e & kFastEndOfBlock)) return 0;  // an invalid code
        } else {
            bits = e >> 8 & 0xF;  // a length or distance: its code alone
        }
        Drop(bits);
        *entry = e;
        return 1;
    }
};

// Append one byte to the window, handing the window over when it is full.
inline void PutByte(uint32_t& pos, uint8_t byte) {
    Inflate.Window[pos++] = byte;
    if (pos == kInflateWindowSize) {
        FlushWindow(kInflateWindowSize);
        pos = 0;
    }
}

// The routine that decodes the codes of one block (fast where input and
// output have room, straightforward near their ends): kInflateOk at the end
// of the block, kInflateBadData on an invalid code or input that ran out.
// All four sets are packed. fastLitLen and fastDist decode the same symbols
// as litLen and dist, for the fast loop only (whose lookahead never leaves
// the bytes at hand): the same tables for a dynamic block, a flat
// literal/length table for the fixed codes.
InflateResult DecodeBlockCodes(const CodeSet& litLen, const CodeSet& dist, const CodeSet& fastLitLen,
                               const CodeSet& fastDist);

// Decoding tables of the Deflate decoder, in the classic multi-level style: a
// root table indexed by a fixed number of lookup bits, with linked sub-tables
// for longer codes. Internal to src/decode/inflate*.cpp.
#pragma once
#include <stdint.h>

// One entry of a decoding table.
struct CodeEntry {
    uint8_t op;      // 0..13 length/distance code with that many extra bits, 15 end of
                     // block, 16 literal, 16 + j link to a sub-table of j index bits, 99 invalid
    uint8_t bits;    // stream bits this entry consumes at its level (a link: the set's lookup bits)
    uint16_t value;  // literal, 256, base length or distance; a link: the sub-table's
                     // first entry in CodeTablePool
};

enum : uint8_t {
    kOpEndOfBlock = 15,
    kOpLiteral = 16,
    kOpInvalid = 99,
};

// The decoder's form of an entry: the same decoding packed into one 32-bit
// word (in the entry's four bytes, little-endian), so that one load gives
// everything and the common cases cost a sign test or a shift. Both ways
// through a block's codes read the same packed tables:
//   bits 0..7    bits to drop: the code's bits at this level, and for a
//                length or distance its extra bits too (they follow the code)
//   bits 8..11   a length or distance: the code's bits at this level, where
//                its extra bits start; a link: the sub-table's index bits
//   bit 12       a link to a sub-table
//   bit 13       end of block
//   bit 14       a link, end of block or an invalid code (which drops nothing)
//   bits 16..31  the literal, the base length or distance, or the
//                sub-table's first entry in CodeTablePool
//   bit 31       a literal (every other value stays below 32768)
// A root entry may hold two literals whose codes fit its width together
// (PairLiterals): bits 0..7 then drop both codes, bits 16..23 are the first
// literal, bits 8..15 the second, bit 24 is set, and bits 25..28 hold the
// first code's bits, for the straightforward step, which takes the first
// literal alone.
enum : uint32_t {
    kFastLiteral = 0x80000000u,
    kFastPair = 0x01000000u,
    kFastSpecial = 0x4000,
    kFastEndOfBlock = 0x2000,
    kFastLink = 0x1000,
};
inline uint32_t PackedEntry(const CodeEntry& e) {
    const uint32_t word = static_cast<uint32_t>(e.value) << 16 | e.bits;
    if (e.op == kOpLiteral) return word | kFastLiteral;
    if (e.op < kOpEndOfBlock) return word + (static_cast<uint32_t>(e.bits) << 8) + e.op;
    if (e.op == kOpEndOfBlock) return word | kFastSpecial | kFastEndOfBlock;
    if (e.op == kOpInvalid) return kFastSpecial;
    return word | kFastSpecial | kFastLink | static_cast<uint32_t>(e.op - kOpLiteral) << 8;
}

// A code set is handled through its root table. A set whose lengths are all
// zero has no table (root nullptr, lookupBits 0).
struct CodeSet {
    const CodeEntry* root;
    uint32_t lookupBits;
    uint32_t entries;  // table entries the set occupies in its region
};

// Table space. Tables are not allocated one by one: each set is built into a
// region of one static pool, and a region is simply reused by the next block.
// The regions hold the largest tables of any set that is actually decoded
// with: complete sets, a lone one-bit code and the fixed distance set (an
// incomplete dynamic set is refused before anything is built).
//   fixed literal/length: 128 root entries, 76 sub-tables of 2, 28 of 4;
//   the same codes in one flat 9-bit table, for the fast loop: 512;
//   fixed distance: 32;
//   dynamic literal/length (root 9 bits, up to 286 codes of up to 15 bits):
//     852, the known bound for this table layout;
//   dynamic distance (root 6 bits, up to 30 codes): 154, the largest over
//     every complete set, counted exhaustively (see the tests);
//   the code-length set (codes of at most 7 bits): 128, in the
//     literal/length region, which it leaves before that set is built.
enum : uint32_t {
    kFixedLitLenRegion = 0,
    kFixedLitLenSpace = 392,
    kFixedFlatRegion = kFixedLitLenRegion + kFixedLitLenSpace,
    kFixedFlatSpace = 512,
    kFixedDistRegion = kFixedFlatRegion + kFixedFlatSpace,
    kFixedDistSpace = 32,
    kLitLenRegion = kFixedDistRegion + kFixedDistSpace,
    kLitLenSpace = 852,
    kDistRegion = kLitLenRegion + kLitLenSpace,
    kDistSpace = 154,
    kCodeTablePoolSize = kDistRegion + kDistSpace,
    kCodeLengthRegion = kLitLenRegion,
    kCodeLengthSpace = 128,
};
// Zero-filled storage must not take room in the stub's file. The stub is
// compiled with one data section per variable, and GCC for Windows names
// those .data$..., which the image then carries zeros and all; a common
// symbol goes to .bss instead. The attribute must be on the first
// declaration. (Clang has no common attribute for C++; its builds are host
// builds.)
#if defined(_WIN32) && !defined(__clang__)
#define DECODE_IN_BSS __attribute__((common))
#else
#define DECODE_IN_BSS
#endif
extern DECODE_IN_BSS CodeEntry CodeTablePool[kCodeTablePoolSize];

// Length and distance lists (RFC 1951 section 3.2.5), for symbols 257..287 and 0..29.
extern const uint16_t kLengthBase[31];
extern const uint8_t kLengthExtra[31];
extern const uint16_t kDistanceBase[30];
extern const uint8_t kDistanceExtra[30];
// The order in which code-length code lengths arrive.
extern const uint8_t kCodeLengthOrder[19];

// Build the tables of one code set from n code lengths (0..15). Symbols below s
// are simple (value = symbol; op 16 below 256, else 15); symbols s and up take
// their base and op from the lists at (symbol - s): the length lists for a
// literal/length set (s 257), the distance lists for a distance set (s 0).
// lookupBits is the requested root width; set->lookupBits receives the width
// used.
// With kBuildPacked every entry is stored in the decoder's packed form (the plain form is the tests').
// The tables go to CodeTablePool from region on, at most space entries.
enum : int {
    kBuildIncomplete = 1,
    kBuildPacked = 2,
};
// What BuildDecodeTables made of a set. The decoder turns a refused set into
// its own result through DecoderResult (inflate.cpp), by name.
enum TableBuild : int {
    kTablesBuilt = 0,           // a complete set, a lone code of length 1 (its twin carries
                                // op 99), or no codes at all (no table)
    kTablesIncomplete = 1,      // built only with kBuildIncomplete (the missing codes carry
                                // op 99); otherwise nothing is built and set->root is nullptr
    kTablesOverSubscribed = 2,  // more codes than the lengths allow: nothing is built
};
TableBuild BuildDecodeTables(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits, int flags,
                      uint32_t region, uint32_t space, CodeSet* set);

// The fixed codes of RFC 1951 section 3.2.6, built on first use and kept,
// packed: the literal/length set with the classic lookup width (7 bits),
// the same set in one flat table of 9 bits, which decodes the same symbols
// with one lookup each (the fast loop's), and the distance set.
struct FixedCodeSets {
    CodeSet litLen;
    CodeSet flatLitLen;
    CodeSet dist;
    int built;
};
const FixedCodeSets& FixedSets();

// Turn the packed root entries of a literal/length set into pairs wherever a
// literal's code is followed, within the root's width, by another literal's
// whole code: the fast loop then takes both with one lookup.
void PairLiterals(const CodeSet& set);

// Building the decoding tables of a code set from its code lengths.
#include "decode/inflate_tables.h"

#include "decode/inflate.h"

DECODE_IN_BSS CodeEntry CodeTablePool[kCodeTablePoolSize];

// Symbols 257..285, then 286 and 287, which no stream may use (op 99).
const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, kOpInvalid, kOpInvalid};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

constexpr uint32_t kMaxCodeLength = 15;
constexpr uint32_t kMaxSymbols = 288;

// An entry in the fast loop's packed form, kept in the entry's own bytes.
CodeEntry Packed(const CodeEntry& e) {
    const uint32_t word = PackedEntry(e);
    CodeEntry packed;
    __builtin_memcpy(&packed, &word, sizeof packed);
    return packed;
}

}  // namespace

TableBuild BuildDecodeTables(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits, int flags,
                      uint32_t region, uint32_t space, CodeSet* set) {
    set->root = nullptr;
    set->lookupBits = 0;
    set->entries = 0;

    // Count the codes of each length.
    uint32_t count[kMaxCodeLength + 2] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[lengths[i]];
    if (count[0] == n) return kTablesBuilt;  // no codes: no table at all

    uint32_t shortest = 1, longest = kMaxCodeLength;
    while (count[shortest] == 0) ++shortest;
    while (count[longest] == 0) --longest;
    uint32_t l = lookupBits;
    if (l < shortest) l = shortest;
    if (l > longest) l = longest;

    // Over-subscription test; what is left are the codes the set lacks. They
    // complete it as codes of the longest length without a symbol.
    int32_t missing = 1 << shortest;
    for (uint32_t k = shortest; k < longest; ++k) {
        missing -= count[k];
        if (missing < 0) return kTablesOverSubscribed;
        missing <<= 1;
    }
    missing -= count[longest];
    if (missing < 0) return kTablesOverSubscribed;
    // A lone code of length 1 counts as complete: its twin decodes as invalid.
    const TableBuild result = (missing != 0 && longest != 1) ? kTablesIncomplete : kTablesBuilt;
    if (result && !(flags & kBuildIncomplete)) return result;
    count[longest] += missing;

    // The symbols with a code, ordered by length and, within a length, by symbol.
    uint16_t sorted[kMaxSymbols];
    uint32_t offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (uint32_t k = 1; k <= kMaxCodeLength; ++k) offset[k + 1] = offset[k] + count[k];
    const uint32_t listed = n - count[0];
    for (uint32_t i = 0; i < n; ++i)
        if (lengths[i]) sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);

    // Give every code its canonical value in that order, the completion codes
    // last. Tables are indexed by stream bits in arrival order, so `code`
    // holds each code with its bits reversed (first stream bit in bit 0).
    CodeEntry* table[kMaxCodeLength + 1];  // the open table of each level
    uint32_t prefix[kMaxCodeLength + 1];   // the code bits above each level
    uint32_t tableSize[kMaxCodeLength + 1];  // entries of each open table
    int level = -1;                        // deepest open level, -1 for none
    int32_t w = -static_cast<int32_t>(l);  // code bits consumed above the deepest level
    uint32_t used = 0;                     // pool entries taken
    uint32_t code = 0;
    uint32_t place = 0;  // index of the next code in the order
    for (uint32_t k = shortest; k <= longest; ++k) {
        // Root codes are written once each, at their first slot, and the root
        // is doubled before every longer length: a code of fewer bits stands
        // at every multiple of its span, which one copy of the filled part
        // gives for all of them at once, rather than a store per slot. The
        // root is open from the first (shortest) code on, and is 2^l entries
        // whenever a code is longer than l (see the size below).
        if (k > shortest && k <= l) {
            const uint32_t half = 1u << (k - 1);
            __builtin_memcpy(table[0] + half, table[0], half * sizeof(CodeEntry));
        }
        for (uint32_t a = count[k]; a-- > 0; ++place) {
            // Open deeper levels until this code ends within the deepest one.
            while (static_cast<int32_t>(k) > w + static_cast<int32_t>(l)) {
                ++level;
                w += l;
                // The smallest table that the codes still to place can fill,
                // at most l bits and no deeper than the longest code. (Read
                // to the letter, the widening step would take a table that
                // starts at that limit one bit past it; for every set that is
                // decoded that only doubles a root table whose upper half is
                // never indexed, so the limit is kept.)
                const uint32_t z = longest - w < l ? longest - w : l;
                uint32_t j = k - w;
                uint32_t room = 1u << j;
                if (room > a + 1 && j < z) {
                    room -= a + 1;
                    for (uint32_t next = k; ++j < z;) {
                        room <<= 1;
                        if (room <= count[++next]) break;
                        room -= count[next];
                    }
                }
                const uint32_t size = 1u << j;
                // Each region is sized for the largest set it is given (see
                // inflate_tables.h), so this cannot happen; were it to, the
                // set is refused like an over-subscribed one, a result every
                // caller already handles, rather than written past its region.
                if (used + size > space) return kTablesOverSubscribed;
                // Not cleared first: the codes of a complete set, with the
                // completion codes, cover every slot of every table.
                CodeEntry* t = CodeTablePool + region + used;
                table[level] = t;
                tableSize[level] = size;
                if (level == 0) {
                    set->root = t;
                } else {
                    prefix[level] = code & ((1u << w) - 1);
                    CodeEntry link{static_cast<uint8_t>(16 + j), static_cast<uint8_t>(l),
                                   static_cast<uint16_t>(region + used)};
                    if (flags & kBuildPacked) link = Packed(link);
                    table[level - 1][(code >> (w - l)) & ((1u << l) - 1)] = link;
                }
                used += size;
            }

            CodeEntry entry;
            entry.bits = static_cast<uint8_t>(k - w);
            if (place >= listed) {
                entry.op = kOpInvalid;  // a completion code: no symbol
                entry.value = 0;
            } else {
                uint32_t symbol = sorted[place];
                if (symbol < s) {
                    entry.op = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
                    entry.value = static_cast<uint16_t>(symbol);
                } else {
                    // s is 0 only for a distance set.
                    entry.op = (s ? kLengthExtra : kDistanceExtra)[symbol - s];
                    entry.value = (s ? kLengthBase : kDistanceBase)[symbol - s];
                }
            }
            if (flags & kBuildPacked) entry = Packed(entry);
            // In the root, only the part filled so far: one slot, the code's
            // first; its other slots come with the doubling.
            const uint32_t filled = level ? tableSize[level] : 1u << k;
            for (uint32_t i = code >> w; i < filled; i += 1u << (k - w)) table[level][i] = entry;

            // The next code: increment the reversed code from its top bit down.
            uint32_t bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;
            // Close the levels this code has left.
            while (level > 0 && (code & ((1u << w) - 1)) != prefix[level]) {
                --level;
                w -= l;
            }
        }
    }
    set->lookupBits = l;
    set->entries = used;
    return result;
}

namespace {
uint32_t Entry32(const CodeEntry* e) {
    uint32_t w;
    __builtin_memcpy(&w, e, 4);
    return w;
}
}  // namespace

void PairLiterals(const CodeSet& set) {
    CodeEntry* const root = const_cast<CodeEntry*>(set.root);
    const uint32_t width = set.lookupBits;
    if (!root) return;  // a set without codes has no table
    // Index 0 holds the first canonical code, one of the shortest (a
    // length's code bits stand in bits 8..11, a literal's or the end's in
    // the low byte): when two of them do not fit, no two codes do.
    const uint32_t at0 = Entry32(root);
    const uint32_t shortest = (at0 >> 8 & 0xF) ? (at0 >> 8 & 0xF) : (at0 & 0xFF);
    if (2 * shortest > width) return;
    // From the top down: the entry for the second code, at the index's bits
    // after the first code, lies below (or is the entry itself, at index 0)
    // and is still a single one when it is read.
    for (uint32_t i = 1u << width; i-- > 0;) {
        uint32_t first = Entry32(&root[i]);
        if (!(first & kFastLiteral)) continue;
        const uint32_t second = Entry32(&root[i >> (first & 0xFF)]);
        if (!(second & kFastLiteral) || (first & 0xFF) + (second & 0xFF) > width) continue;
        first += (second & 0xFF) + (second >> 8 & 0xFF00) + kFastPair + ((first & 0xFF) << 25);
        __builtin_memcpy(&root[i], &first, 4);
    }
}

namespace {

FixedCodeSets Fixed;

// Literal/length lengths 8 (0..143), 9 (144..255), 7 (256..279), 8 (280..287),
// lookup bits 7 (and 9 for the flat table); 30 distance codes of length 5, lookup bits 5, an incomplete
// set whose two spare codes (30 and 31) decode as invalid.
void BuildFixedSets() {
    uint16_t lengths[kMaxSymbols];
    uint32_t i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    BuildDecodeTables(lengths, 288, 257, 7, kBuildPacked, kFixedLitLenRegion, kFixedLitLenSpace, &Fixed.litLen);
    BuildDecodeTables(lengths, 288, 257, 9, kBuildPacked, kFixedFlatRegion, kFixedFlatSpace, &Fixed.flatLitLen);
    for (i = 0; i < 30; ++i) lengths[i] = 5;
    BuildDecodeTables(lengths, 30, 0, 5, kBuildIncomplete | kBuildPacked, kFixedDistRegion, kFixedDistSpace,
                      &Fixed.dist);
    Fixed.built = 1;
}

}  // namespace

void ForgetDecodeTables() {
    Fixed = FixedCodeSets{};
    __builtin_memset(CodeTablePool, 0, sizeof CodeTablePool);
}

const FixedCodeSets& FixedSets() {
    if (!Fixed.built) BuildFixedSets();
    return Fixed;
}

// The straightforward Deflate decoder: see inflate_reference.h.
#include "inflate_reference.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace reference {

// The reference decoder's own state, separate from the real decoder's Inflate; every function
// below reads and writes this one, so runs of the two decoders do not disturb each other.
InflateState State;

namespace {

// ------------------------------------------------------------------ tables

struct Entry {
    uint8_t op;      // 0..13 extra bits, 15 end of block, 16 literal, 16 + j link, 99 invalid
    // Bits this entry consumes at its own table level; for a link, the parent's lookup width.
    uint8_t bits;
    // The symbol for ops 15 and 16, the base length or distance for extra-bit entries, and in a
    // header the table's entry count.
    uint16_t value;
    Entry* link;     // the sub-table, for a link
};
// A table of 2^j entries is one allocation of 2^j + 1 entries; the first is a
// header whose link chains the tables of one set in allocation order.

const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// Extra bits per length symbol from 257; symbols 286 and 287 get 99, so their entries are invalid
// and decoding either one fails.
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code's lengths are sent.
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// kMask[n] keeps the low n bits, n from 0 to 16.
const uint32_t kMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
                            0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

// root points just past its block's header, and each header's link is the next table (again past
// its header), so the loop steps back one entry to free each allocation; null does nothing.
void ReleaseDecodeTables(Entry* root) {
    if (!root) return;
    Entry* block = root - 1;
    while (block) {
        Entry* next = block->link ? block->link - 1 : nullptr;
        std::free(block);
        block = next;
    }
}

// An incomplete set (result 1) is built only when it will be used, that is for
// the fixed distance codes: any other is refused by its block at once, and
// what its tables would hold is never looked at.
int BuildDecodeTables(const uint16_t* lengths, uint32_t n, uint32_t s, const uint16_t* base,
                      const uint8_t* extra, Entry** root, uint32_t* lookupBits,
                      int buildIncomplete = 0) {
    *root = nullptr;
    // Codes per length; c[0] counts unused symbols. For lengths {1,2,2}: c[1] = 1, c[2] = 2.
    uint32_t c[17] = {};
    for (uint32_t i = 0; i < n; ++i) c[lengths[i]]++;
    // All lengths zero: no tables, root null, width 0, and result 0; DECODE then fails if the set
    // is ever used.
    if (c[0] == n) {
        *lookupBits = 0;
        return 0;
    }
    // j is the shortest and g the longest length in use; the lookup width asked for is clamped to
    // [j, g].
    uint32_t j = 1;
    while (!c[j]) j++;
    uint32_t g = 16;
    while (!c[g]) g--;
    uint32_t l = *lookupBits;
    if (l < j) l = j;
    if (l > g) l = g;
    *lookupBits = l;

    // Counts free slots: 2^j at length j, minus that length's codes, doubled for the next.
    // {1,2,2}: 2-1 = 1, doubled 2, minus 2 leaves 0, complete; {1,2} leaves 1, so completion is 1
    // and the result 1. Over-subscription returns 2 before anything is allocated.
    int32_t free = 1 << j;
    for (uint32_t k = j; k < g; ++k) {
        free -= c[k];
        if (free < 0) return 2;
        free *= 2;
    }
    free -= c[g];
    if (free < 0) return 2;
    const uint32_t completion = static_cast<uint32_t>(free);
    // A single code of length 1 (g == 1) counts as complete although one slot stays free.
    const int result = (completion && g != 1) ? 1 : 0;
    if (result && !buildIncomplete) return result;

    // symbols ordered by length, then by symbol
    uint32_t order[300];
    uint32_t listed = 0;
    for (uint32_t k = 1; k <= 16; ++k)
        for (uint32_t i = 0; i < n; ++i)
            if (lengths[i] == k) order[listed++] = i;
    // codes of each length still to place, completion codes counted with g
    uint32_t left[17];
    // Free slots are placed after all real symbols as op-99 entries of length g.
    for (uint32_t k = 0; k <= 16; ++k) left[k] = c[k];
    left[g] += completion;

    // One open table per depth: its entries, its size, the bits consumed before it (w) and the low
    // w code bits that lead into it.
    struct Level {
        Entry* table;
        uint32_t size;
        uint32_t w;
        uint32_t prefix;
    } level[17];
    int depth = -1;
    Entry* lastAllocated = nullptr;  // header of the last table, to chain the next
    // The code is kept bit-reversed so its low bits are the first read and index tables directly.
    uint32_t code = 0;               // reversed
    for (uint32_t index = 0; index < listed + completion; ++index) {
        uint32_t k = index < listed ? lengths[order[index]] : g;
        // A new table opens whenever the code is longer than the open table covers; w is the bits
        // consumed before it and z the most it may take (l, or what remains up to g).
        while (depth < 0 || k > level[depth].w + l) {
            uint32_t w = depth < 0 ? 0 : level[depth].w + l;
            uint32_t z = g - w < l ? g - w : l;
            uint32_t width = k - w;
            // room is the slots still unfilled at each trial width; the width grows while the
            // codes of length k and longer left to place do not fill it, stopping at z.
            int32_t room = 1 << width;
            if (room > static_cast<int32_t>(left[k])) {
                room -= left[k];
                for (uint32_t next = k + 1;;) {
                    width++;
                    if (width >= z) break;
                    room *= 2;
                    if (room <= static_cast<int32_t>(left[next])) break;
                    room -= left[next];
                    next++;
                }
            }
            // (to the letter: a table that starts at the limit z still
            // widens once, so a root can be twice its lookup width)
            uint32_t size = 1u << width;
            // One calloc per table with a header in front; the header keeps the size for
            // BuildAndMeasure and is chained from the previous header, so the set is freed in
            // allocation order. Failure throws bad_alloc.
            Entry* block = static_cast<Entry*>(std::calloc(size + 1, sizeof(Entry)));
            if (!block) throw std::bad_alloc();
            block->value = static_cast<uint16_t>(size);  // kept for the tests' measurements
            if (lastAllocated) lastAllocated->link = block + 1;
            lastAllocated = block;
            Entry* table = block + 1;
            depth++;
            // prefix lets the loop tell when the code has left this table.
            level[depth] = {table, size, w, code & ((1u << w) - 1)};
            if (depth == 0) {
                *root = table;
            } else {
                // The link goes into the parent slot picked by the l code bits after the parent's
                // w; it takes l bits, and op 16 + width tells DECODE how many further bits index
                // the sub-table.
                uint32_t slot = (code >> (w - l)) & kMask[l];
                if (slot >= level[depth - 1].size) throw std::logic_error("link outside its table");
                Entry& parent = level[depth - 1].table[slot];
                parent.op = static_cast<uint8_t>(16 + width);
                parent.bits = static_cast<uint8_t>(l);
                parent.value = 0;
                parent.link = table;
            }
        }
        Level& cur = level[depth];
        Entry e{};
        // Bits left at this level. Symbols below s are literals (16) or end of block (15); the
        // code-length set passes s = 19, so its symbols all come out as op 16 with their number.
        // The rest take extra count and base from the lists.
        e.bits = static_cast<uint8_t>(k - cur.w);
        if (index >= listed) {
            e.op = 99;
        } else {
            uint32_t symbol = order[index];
            if (symbol < s) {
                e.op = symbol < 256 ? 16 : 15;
                e.value = static_cast<uint16_t>(symbol);
            } else {
                e.op = extra[symbol - s];
                e.value = base[symbol - s];
            }
        }
        // Fills every slot whose low bits equal the code, stepping 2^(k-w): a 2-bit code 01 in an
        // 8-slot root fills slots 1 and 5.
        for (uint32_t slot = code >> cur.w; slot < cur.size; slot += 1u << (k - cur.w)) cur.table[slot] = e;
        left[k]--;

        // Reversed increment: clear set bits from the top down, then set the first clear one, so
        // for k = 3 0b110 becomes 0b001 (011 becoming 100); afterwards the depth drops back to the
        // table whose prefix still matches.
        uint32_t top = 1u << (k - 1);
        while (code & top) {
            code ^= top;
            top >>= 1;
        }
        code ^= top;
        while (depth > 0 && (code & ((1u << level[depth].w) - 1)) != level[depth].prefix) depth--;
    }
    // 0, or 1 when an incomplete set was built on request.
    return result;
}

// ------------------------------------------------------------------ decoder

struct Decoder {
    uint32_t bb;   // bit buffer
    uint32_t bk;   // bit count
    // Goes negative once the decoder has consumed zero bits supplied past the end of the input;
    // each stage checks it before accepting a symbol or ending a block.
    int32_t real;  // bits from bit 0 that came from real bytes
    uint32_t wp;   // window position
};
// Reset at each stream's start by InflateStream.
Decoder D;

// Returns 8 with the byte in LastInputByte, or 0 at the end; memory mode never refills. InLeft is
// not decremented for the byte taken after a refill, so the refill must leave InLeft one below
// what it delivered.
uint32_t NextInputByte() {
    InflateState& s = State;
    if (s.InLeft > 0) {
        s.InLeft--;
        s.LastInputByte = *s.InCursor++;
        return 8;
    }
    if (s.MemoryMode || !s.Refill) return 0;
    if (s.Refill() == 0) return 0;
    s.LastInputByte = *s.InCursor++;
    return 8;
}

// Copies count bytes from the window start to OutCursor in pieces that bring the output to 2048.
// Memory mode stops writing at OutLimit and sets OutCut but keeps counting, resetting OutFill at
// each full piece; file mode passes each full piece to Flush, which must bring OutFill back below
// 2048, or piece stays 0.
void FlushWindow(uint32_t count) {
    InflateState& s = State;
    const uint8_t* from = s.Window;
    while (count > 0) {
        uint32_t piece = 2048 - s.OutFill;
        if (piece > count) piece = count;
        for (uint32_t i = 0; i < piece; ++i) {
            if (s.MemoryMode && s.OutCursor >= s.OutLimit) {
                s.OutCut = 1;
            } else {
                *s.OutCursor++ = from[i];
            }
        }
        from += piece;
        s.OutFill += piece;
        count -= piece;
        if (s.OutFill == 2048) {
            if (s.MemoryMode)
                s.OutFill = 0;
            else
                s.Flush(s.OutCursor - 2048);
        }
    }
}

// Appends whole bytes above the k bits held, and zeros past the input end; real grows only while
// every bit below is real, so a missing byte also keeps later ones from counting.
#define NEEDBITS(n)                                              \
    while (k < (n)) {                                            \
        uint32_t got = NextInputByte();                          \
        if (got && real == static_cast<int32_t>(k)) real += 8;   \
        b |= static_cast<uint32_t>(got ? (State.LastInputByte & 0xFF) : 0) << k; \
        k += 8;                                                  \
    }
// real falls with k, which is how reading into the padding shows as real < 0.
#define DUMPBITS(n)                  \
    do {                             \
        uint32_t dump_ = (n);        \
        b >>= dump_;                 \
        k -= dump_;                  \
        real -= static_cast<int32_t>(dump_); \
    } while (0)

// Decode one symbol: 0 for an empty set or an op-99 entry.
#define DECODE(root, lbits, e)                                   \
    do {                                                         \
        if (!(root)) return 1;                                   \
        NEEDBITS(lbits);                                         \
        e = (root)[b & kMask[lbits]];                            \
        while (e.op > 16) {                                      \
            if (e.op == 99) return 1;                            \
            DUMPBITS(e.bits);                                    \
            uint32_t jj = e.op - 16;                             \
            NEEDBITS(jj);                                        \
            e = e.link[b & kMask[jj]];                           \
        }                                                        \
        DUMPBITS(e.bits);                                        \
    } while (0)

// When the 32768-byte window fills it is flushed whole and writing restarts at 0.
void PutByte(uint32_t& w, uint8_t byte) {
    State.Window[w++] = byte;
    if (w == 32768) {
        FlushWindow(32768);
        w = 0;
    }
}

// Works on local copies of the bit state and window position and writes them back to D only at end
// of block.
int DecodeBlockCodes(Entry* tl, Entry* td, uint32_t bl, uint32_t bd) {
    uint32_t b = D.bb, k = D.bk, w = D.wp;
    int32_t real = D.real;
    for (;;) {
        Entry e;
        DECODE(tl, bl, e);
        if (e.op == 16) {
            // A negative real means the symbol used padding bits, so the block fails before
            // writing it.
            if (real < 0) return 1;
            PutByte(w, static_cast<uint8_t>(e.value));
            continue;
        }
        if (e.op == 15) {
            if (real < 0) return 1;
            D.bb = b;
            D.bk = k;
            D.wp = w;
            D.real = real;
            return 0;
        }
        uint32_t op = e.op;
        NEEDBITS(op);
        // Length is base plus extra bits: symbol 266 (base 13, one extra bit) with that bit set
        // gives 14.
        uint32_t n = e.value + (b & kMask[op]);
        DUMPBITS(op);
        DECODE(td, bd, e);
        op = e.op;
        NEEDBITS(op);
        // Source is the window position minus the distance, kept inside the window by the masks: w
        // = 10 and distance 20 give 0x7FF6, that is 32758.
        uint32_t d = (w - e.value - (b & kMask[op])) & 0xFFFF;
        DUMPBITS(op);
        if (real < 0) return 1;
        do {
            d &= 0x7FFF;
            // Each run stops where d or w would reach the window end: with w = 10 and d = 32758
            // only 10 bytes move before d wraps to 0. Byte-by-byte copying makes a distance
            // shorter than the length repeat bytes just written.
            uint32_t piece = 32768 - (d > w ? d : w);
            if (piece > n) piece = n;
            n -= piece;
            do {
                State.Window[w++] = State.Window[d++];
            } while (--piece);
            if (w == 32768) {
                FlushWindow(32768);
                w = 0;
            }
        } while (n);
    }
}

int DecodeStoredBlock() {
    uint32_t b = D.bb, k = D.bk, w = D.wp;
    int32_t real = D.real;
    // Drop to the next byte boundary, then read LEN and NLEN; LEN must equal NLEN's complement.
    DUMPBITS(k & 7);
    NEEDBITS(16);
    uint32_t n = b & 0xFFFF;
    DUMPBITS(16);
    NEEDBITS(16);
    if (n != ((~b) & 0xFFFF)) return 1;
    DUMPBITS(16);
    if (real < 0) return 1;
    // Bytes pass through the bit buffer one at a time, each checked against the input end before
    // it is stored.
    while (n--) {
        NEEDBITS(8);
        uint8_t byte = static_cast<uint8_t>(b);
        DUMPBITS(8);
        if (real < 0) return 1;
        PutByte(w, byte);
    }
    D.bb = b;
    D.bk = k;
    D.wp = w;
    D.real = real;
    return 0;
}

int DecodeFixedBlock() {
    // The fixed literal lengths form a complete set; the 30 five-bit distance codes leave two
    // slots free, so that set is built with buildIncomplete and those slots decode as invalid.
    uint16_t l[288];
    uint32_t i = 0;
    for (; i < 144; i++) l[i] = 8;
    for (; i < 256; i++) l[i] = 9;
    for (; i < 280; i++) l[i] = 7;
    for (; i < 288; i++) l[i] = 8;
    Entry* tl;
    Entry* td;
    uint32_t bl = 7, bd = 5;
    int r = BuildDecodeTables(l, 288, 257, kLengthBase, kLengthExtra, &tl, &bl);
    if (r) {
        ReleaseDecodeTables(tl);
        return r;
    }
    for (i = 0; i < 30; i++) l[i] = 5;
    r = BuildDecodeTables(l, 30, 0, kDistanceBase, kDistanceExtra, &td, &bd, 1);
    // Result 1 is expected for the distance set and allowed.
    if (r > 1) {
        ReleaseDecodeTables(tl);
        return r;
    }
    r = DecodeBlockCodes(tl, td, bl, bd);
    ReleaseDecodeTables(tl);
    ReleaseDecodeTables(td);
    return r;
}

int DecodeDynamicBlock() {
    uint32_t b = D.bb, k = D.bk;
    int32_t real = D.real;
    NEEDBITS(5);
    // HLIT, HDIST and HCLEN give 257-288, 1-32 and 4-19 lengths; more than 286 literal or 30
    // distance lengths is refused.
    uint32_t nl = 257 + (b & 0x1f);
    DUMPBITS(5);
    NEEDBITS(5);
    uint32_t nd = 1 + (b & 0x1f);
    DUMPBITS(5);
    NEEDBITS(4);
    uint32_t nb = 4 + (b & 0xf);
    DUMPBITS(4);
    if (real < 0) return 1;
    if (nl > 286 || nd > 30) return 1;
    // Holds first the code-length code's lengths (unsent ones zero), then all nl + nd lengths, at
    // most 316.
    uint16_t ll[320] = {};
    for (uint32_t j = 0; j < nb; j++) {
        NEEDBITS(3);
        ll[kOrder[j]] = static_cast<uint16_t>(b & 7);
        DUMPBITS(3);
    }
    if (real < 0) return 1;
    Entry* tl;
    uint32_t bl = 7;
    // The code-length set must be complete: result 1 or 2 ends the block.
    int r = BuildDecodeTables(ll, 19, 19, nullptr, nullptr, &tl, &bl);
    if (r) {
        ReleaseDecodeTables(tl);
        return r;
    }
    uint32_t total = nl + nd, i = 0, previous = 0;
    while (i < total) {
        // An all-zero code-length set leaves tl null, so no lengths can be read.
        if (!tl) return 1;
        NEEDBITS(bl);
        Entry e = tl[b & kMask[bl]];
        DUMPBITS(e.bits);
        if (e.op == 99) {
            ReleaseDecodeTables(tl);
            return 1;
        }
        uint32_t j = e.value;
        // 0-15 is a length; 16 repeats the previous length 3-6 times, and 17 and 18 write 3-10 and
        // 11-138 zeros. A 16 at the very start repeats 0.
        if (j < 16) {
            ll[i++] = previous = static_cast<uint16_t>(j);
            continue;
        }
        uint32_t count, value = 0;
        if (j == 16) {
            NEEDBITS(2);
            count = 3 + (b & 3);
            DUMPBITS(2);
            value = previous;
        } else if (j == 17) {
            NEEDBITS(3);
            count = 3 + (b & 7);
            DUMPBITS(3);
        } else {
            NEEDBITS(7);
            count = 11 + (b & 0x7f);
            DUMPBITS(7);
        }
        // A repeat running past nl + nd is refused.
        if (i + count > total) {
            ReleaseDecodeTables(tl);
            return 1;
        }
        while (count--) ll[i++] = static_cast<uint16_t>(value);
        // After 17 or 18 the previous length becomes 0.
        previous = value;
    }
    ReleaseDecodeTables(tl);
    if (real < 0) return 1;
    D.bb = b;
    D.bk = k;
    // D.wp is left alone, since reading the lengths writes no output.
    D.real = real;

    // Lookup widths 9 and 6; incomplete sets are refused here because they are built without
    // buildIncomplete, while an all-zero distance set gives a null table that fails only when a
    // match is decoded.
    bl = 9;
    r = BuildDecodeTables(ll, nl, 257, kLengthBase, kLengthExtra, &tl, &bl);
    if (r) {
        if (r == 1) ReleaseDecodeTables(tl);
        return r;
    }
    Entry* td;
    uint32_t bd = 6;
    r = BuildDecodeTables(ll + nl, nd, 0, kDistanceBase, kDistanceExtra, &td, &bd);
    if (r) {
        if (r == 1) ReleaseDecodeTables(td);
        ReleaseDecodeTables(tl);
        return r;
    }
    r = DecodeBlockCodes(tl, td, bl, bd);
    ReleaseDecodeTables(tl);
    ReleaseDecodeTables(td);
    return r;
}

// Reads BFINAL then BTYPE, saving the bit state before dispatch because each block decoder reloads
// from D; type 3 gives 2.
int DecodeBlock(int* last) {
    uint32_t b = D.bb, k = D.bk;
    int32_t real = D.real;
    NEEDBITS(1);
    *last = static_cast<int>(b & 1);
    DUMPBITS(1);
    NEEDBITS(2);
    uint32_t t = b & 3;
    DUMPBITS(2);
    if (real < 0) return 1;
    D.bb = b;
    D.bk = k;
    D.real = real;
    if (t == 2) return DecodeDynamicBlock();
    if (t == 0) return DecodeStoredBlock();
    if (t == 1) return DecodeFixedBlock();
    return 2;
}

}  // namespace

// Resets the bit state and window position, but not the window's contents. Results: 0 done, 1 bad
// data, input end or no window, 2 an over-subscribed code or block type 3; after the last block
// the bytes still in the window are flushed.
int InflateStream() {
    D = Decoder{};
    if (!State.Window) return 1;
    int last;
    do {
        int r = DecodeBlock(&last);
        if (r) return r;
    } while (!last);
    FlushWindow(D.wp);
    return 0;
}

// Saves the input and output cursors and fill, decodes in memory mode and restores them; the
// window and D are not restored. End of input supplies zero bits that the real count refuses, and
// output past destinationSize turns success into 1.
int InflateToMemory(const uint8_t* stream, uint32_t length, uint8_t* destination,
                    uint32_t destinationSize) {
    InflateState& s = State;
    const uint8_t* savedCursor = s.InCursor;
    int32_t savedLeft = s.InLeft;
    uint8_t* savedOut = s.OutCursor;
    uint32_t savedFill = s.OutFill;
    s.InCursor = stream;
    s.InLeft = static_cast<int32_t>(length);
    s.OutCursor = destination;
    s.OutLimit = destination + destinationSize;
    s.OutFill = 0;
    s.OutCut = 0;
    s.MemoryMode = 1;
    int r = InflateStream();
    if (r == 0 && s.OutCut) r = 1;
    s.MemoryMode = 0;
    s.OutLimit = nullptr;
    s.InCursor = savedCursor;
    s.InLeft = savedLeft;
    s.OutCursor = savedOut;
    s.OutFill = savedFill;
    return r;
}

namespace {

// Build a set's tables as the straightforward decoder does, with the
// length or distance lists its kind takes (s is 0 only for distances).
int BuildForSet(const uint16_t* lengths, uint32_t n, uint32_t s, Entry** root, uint32_t* bits) {
    // s == 0 selects the distance lists.
    const uint16_t* base = s == 0 ? kDistanceBase : kLengthBase;
    const uint8_t* extra = s == 0 ? kDistanceExtra : kLengthExtra;
    return BuildDecodeTables(lengths, n, s, base, extra, root, bits, 1);
}

}  // namespace

// Builds the set, then walks the header chain counting tables and summing their sizes; shape's
// width is the lookup width chosen. An over-subscribed or empty set has no tables.
int BuildAndMeasure(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits,
                    TableShape* shape) {
    Entry* root;
    uint32_t bits = lookupBits;
    int r = BuildForSet(lengths, n, s, &root, &bits);
    *shape = TableShape{bits, 0, 0};
    for (Entry* t = root; t; t = (t - 1)->link) {
        shape->tables++;
        shape->entries += (t - 1)->value;
    }
    ReleaseDecodeTables(root);
    return r;
}

// For each pattern as wide as the longest code, out holds op from bit 40, value in bits 16-31,
// bits consumed in 8-15 and the furthest bit any lookup needed in 0-7; 0 for an over-subscribed or
// empty set.
void DecodeAllPatterns(const uint16_t* lengths, uint32_t n, uint32_t s, uint32_t lookupBits,
                       uint64_t* out) {
    Entry* root;
    uint32_t bits = lookupBits;
    int r = BuildForSet(lengths, n, s, &root, &bits);
    uint32_t longest = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (lengths[i] > longest) longest = lengths[i];
    for (uint32_t p = 0; p < (1u << longest); ++p) {
        if (r == 2 || !root) {
            out[p] = 0;
            continue;
        }
        // walk as the decoder does, recording the bits consumed and the
        // furthest bit any need reached
        uint32_t used = 0, reach = bits;
        Entry e = root[p & kMask[bits]];
        // Links are followed as DECODE follows them, each indexed by the pattern bits after those
        // already used; an op-99 entry ends the walk without adding its bits.
        while (e.op > 16 && e.op != 99) {
            used += e.bits;
            uint32_t j = e.op - 16;
            if (used + j > reach) reach = used + j;
            e = e.link[(p >> used) & kMask[j]];
        }
        if (e.op != 99) used += e.bits;
        out[p] = (static_cast<uint64_t>(e.op) << 40) | (static_cast<uint64_t>(e.value) << 16) |
                 (static_cast<uint64_t>(used) << 8) | reach;
    }
    ReleaseDecodeTables(root);
}

}  // namespace reference

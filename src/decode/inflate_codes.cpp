// The codes of one Huffman block: literals, lengths and distances, until the
// end-of-block code.
//
// Two ways through the same decoding, and what either does is the same to
// the byte: the same output, the same result, the same calls of the refill
// and of the flush in the same order.
//
// - The fast loop runs while the InputBuffer holds a few more bytes than its
//   next round can read and the window has room for the round's output
//   before its end. It reads the input eight bytes at a time into a 64-bit
//   bit buffer, so that one fill covers the longest match (15 + 5 + 15 + 13
//   bits) or three lookups of literals (one or two each), looks up the next
//   symbol before it copies a match, and copies matches a word at a time.
//   Every byte the straightforward way would ask for during these symbols is
//   already in the InputBuffer, so it never needs the refill, and the window
//   never fills inside it, so it never flushes. On leaving, it gives back
//   the whole bytes it holds but has not used: the cursor and count of the
//   InputBuffer then say no more than the straightforward way would have
//   taken, and it fetches them again one at a time.
// - The straightforward step decodes one symbol the way the format reads:
//   bytes fetched one at a time when a step needs bits, the window flushed the
//   moment it is full. It serves the last bytes of each InputBuffer load, the
//   last match of each window lap, and input that has run out.
#include "decode/inflate_bits.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fast loop reads the stream as little-endian words");

namespace {

constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kWindowMask = kInflateWindowSize - 1;
// The fast loop starts a round only when its output ends before the window
// does (three lookups of up to two literals each, or two and a match of any
// length), and when the round's fills (two at most, each reading 8 bytes and
// taking up to 7) lie within the bytes the InputBuffer holds. The fill
// before the first round takes up to 7 more.
constexpr uint32_t kFastOutputEnd = kInflateWindowSize - kMaxMatch - 6 - 1;
// A match starts at most four literals after that, and its copy reads and
// writes up to 8 bytes past its end: all within the window's block.
static_assert(kFastOutputEnd + 4 + kMaxMatch + 8 <= kInflateWindowBlockSize, "the fast loop's copies stay in the block");
constexpr int32_t kFastInputMargin = 7 + 8;
constexpr int32_t kFastInputToEnter = 7 + kFastInputMargin;
// The stand-in root of an empty distance set in the fast loop: an invalid code.
const uint32_t kNoCode = kFastSpecial;

// The fast loop's helpers take its bit state by reference: a call that is
// not inlined would move that state out of registers for the whole loop, as
// -Os (the stub's level) otherwise chooses for them.
#define FAST_INLINE inline __attribute__((always_inline))

FAST_INLINE uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
FAST_INLINE void Store64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }
FAST_INLINE uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
FAST_INLINE void Store32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

// Copy a match of length bytes from distance bytes back, both within the
// window and in ascending order as the format requires. Whole words may run
// up to 7 bytes past the match, into history a later match may still read:
// those 8 bytes are kept and put back (the fast loop leaves room for them
// before the window block's end). A distance of at least 8 copies words as
// they are, a distance of 1 repeats one byte in every lane; a shorter
// distance repeats a pattern, which repeats just as well from the first
// multiple of the distance that is at least 8 once that many bytes are there.
inline void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
    uint8_t* const end = to + length;
    const uint64_t after = Load64(end);
    if (distance == 1) {
        const uint64_t lanes = to[-1] * 0x0101010101010101ull;
        do {
            Store64(to, lanes);
            to += 8;
        } while (to < end);
        Store64(end, after);
        return;
    }
    if (distance < 8) {
        uint32_t stride = distance;
        while (stride < 8) stride += distance;
        uint32_t head = stride - distance;
        if (head > length) head = length;
        const uint8_t* from = to - distance;
        for (uint32_t i = 0; i < head; ++i) to[i] = from[i];
        to += head;
        distance = stride;
    }
    const uint8_t* from = to - distance;
    while (to < end) {
        Store64(to, Load64(from));
        to += 8;
        from += 8;
    }
    Store64(end, after);
}

// Fill the bit buffer from the next 8 input bytes up to 56 bits or more, and
// count the whole bytes taken. Bits of a partly taken byte may already stand
// above the count; the next fill puts the same bits there again.
FAST_INLINE void Refill(uint64_t& buffer, uint32_t& count, const uint8_t*& in) {
    buffer |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
}

FAST_INLINE uint32_t Entry(const CodeEntry* table, uint32_t index) { return Load32(&table[index].op); }
FAST_INLINE uint32_t Mask(uint32_t n) { return (1u << n) - 1; }

// One literal, or the two of a paired entry. The second goes first, to
// the first literal's place when there is none, so that nothing past the
// output is written.
FAST_INLINE void PutLiterals(uint8_t*& out, uint32_t e) {
    const uint32_t pair = e >> 24 & 1;
    out[pair] = static_cast<uint8_t>(e >> 8);
    out[0] = static_cast<uint8_t>(e >> 16);
    out += 1 + pair;
}

// Drop the bits of a packed entry.
FAST_INLINE void DropEntry(uint64_t& buffer, uint32_t& count, uint32_t e) {
    buffer >>= static_cast<uint8_t>(e);
    count -= static_cast<uint8_t>(e);
}

// A length or distance from its packed entry: drop the code and its extra
// bits, and add the extra bits to the base.
FAST_INLINE uint32_t TakeValue(uint64_t& buffer, uint32_t& count, uint32_t e) {
    const uint32_t bits = static_cast<uint32_t>(buffer) & Mask(static_cast<uint8_t>(e));
    DropEntry(buffer, count, e);
    return (e >> 16) + (bits >> (e >> 8 & 0xF));
}

// Follow a link of a packed entry into its sub-table. A sub-table is at
// most as wide as its set's root: one level below the 9-bit literal/length
// root covers every code of up to 15 bits, a distance code may need two
// below its 6-bit root.
FAST_INLINE uint32_t FollowLink(uint64_t& buffer, uint32_t& count, uint32_t e) {
    DropEntry(buffer, count, e);
    return Entry(CodeTablePool, (e >> 16) + (static_cast<uint32_t>(buffer) & Mask(e >> 8 & 0xF)));
}

}  // namespace

InflateResult DecodeBlockCodes(const CodeSet& litLen, const CodeSet& dist, const CodeSet& fastLitLen,
                               const CodeSet& fastDist) {
    InflateState& s = Inflate;
    uint8_t* const window = s.Window;
    BitReader b;
    b.Load();
    uint32_t pos = s.WindowPos;
    uint32_t laps = 0;

    for (;;) {
        if (s.InLeft >= kFastInputToEnter && pos <= kFastOutputEnd && fastLitLen.root &&
            b.realBits == static_cast<int32_t>(b.count)) {
            // The fast loop. It starts again after each InputBuffer load and
            // each window lap; a block still running at its second start is
            // long enough for paired literals to repay their pass over the
            // root, which a small file's single block never is. (A fixed
            // set's codes are too long to pair: the pass ends at once.)
            if (++laps == 2) PairLiterals(fastLitLen);
            const uint8_t* in = s.InCursor;
            const uint8_t* const start = in;
            const uint8_t* const inLimit = in + s.InLeft - kFastInputMargin;
            uint8_t* out = window + pos;
            uint8_t* const outLimit = window + kFastOutputEnd;
            const CodeEntry* const litRoot = fastLitLen.root;
            const uint32_t litMask = Mask(fastLitLen.lookupBits);
            // A block without distance codes meets an invalid code at its first length.
            const CodeEntry* const distRoot =
                fastDist.root ? fastDist.root : reinterpret_cast<const CodeEntry*>(&kNoCode);
            const uint32_t distMask = Mask(fastDist.lookupBits);
            uint64_t buffer = b.buffer;
            uint32_t count = b.count;
            int ended = 0;  // 1 at end of block, -1 on an invalid code

            // Each round starts with 56 bits or more in the buffer and the
            // packed root entry of its first symbol looked up: enough for a
            // whole match, or for three lookups of literals (15 bits each at
            // most, and a paired entry no more than the root's width).
            Refill(buffer, count, in);
            uint32_t e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);
            do {
                if (static_cast<int32_t>(e) < 0) {  // a literal
                    DropEntry(buffer, count, e);
                    PutLiterals(out, e);
                    e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);
                    if (static_cast<int32_t>(e) < 0) {
                        DropEntry(buffer, count, e);
                        PutLiterals(out, e);
                        e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);
                        if (static_cast<int32_t>(e) < 0) {
                            DropEntry(buffer, count, e);
                            PutLiterals(out, e);
                            Refill(buffer, count, in);
                            e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);
                            continue;
                        }
                    }
                    // The entry's bits stay at the bottom: a refill leaves it valid.
                    Refill(buffer, count, in);
                }
                if (e & kFastSpecial) {
                    if (e & kFastLink) {
                        e = FollowLink(buffer, count, e);
                        if (static_cast<int32_t>(e) < 0) {  // a literal with a longer code
                            DropEntry(buffer, count, e);
                            *out++ = static_cast<uint8_t>(e >> 16);
                            Refill(buffer, count, in);
                            e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);
                            continue;
                        }
                    }
                    if (e & kFastEndOfBlock) {
                        DropEntry(buffer, count, e);
                        ended = 1;
                        break;
                    }
                    if (e & kFastSpecial) {
                        ended = -1;
                        break;
                    }
                }
                // A length: the code and its extra bits go in one step.
                const uint32_t length = TakeValue(buffer, count, e);
                uint32_t d = Entry(distRoot, static_cast<uint32_t>(buffer) & distMask);
                if (d & kFastSpecial) {
                    // Below a 6-bit root a long distance code may take two links.
                    while (d & kFastLink) d = FollowLink(buffer, count, d);
                    if (d & kFastSpecial) {
                        ended = -1;
                        break;
                    }
                }
                const uint32_t distance = TakeValue(buffer, count, d);

                // Look up the next symbol before the copy, so that the two overlap.
                Refill(buffer, count, in);
                e = Entry(litRoot, static_cast<uint32_t>(buffer) & litMask);

                const uint32_t at = static_cast<uint32_t>(out - window);
                if (distance <= at) {
                    CopyMatch(out, distance, length);
                } else {
                    // The source lies in the window's previous lap.
                    uint32_t from = at + kInflateWindowSize - distance;
                    if (from >= at + length && from + length <= kInflateWindowSize) {
                        __builtin_memcpy(out, window + from, length);
                    } else {  // it wraps round, or overlaps the match itself
                        for (uint32_t i = 0; i < length; ++i) out[i] = window[(from + i) & kWindowMask];
                    }
                }
                out += length;
            } while (in <= inLimit && out <= outLimit);
            pos = static_cast<uint32_t>(out - window);

            if (ended < 0) return kInflateBadData;
            // Give back the whole bytes this loop fetched but did not use.
            uint32_t back = count >> 3;
            if (back > static_cast<uint32_t>(in - start)) back = static_cast<uint32_t>(in - start);
            in -= back;
            count -= back * 8;
            b.buffer = buffer & ((static_cast<uint64_t>(1) << count) - 1);
            b.count = count;
            b.realBits = static_cast<int32_t>(count);
            s.InLeft -= static_cast<int32_t>(in - start);
            s.InCursor = in;
            if (ended) {
                s.WindowPos = pos;
                b.Store();
                return kInflateOk;
            }
            continue;
        }

        // One symbol, the straightforward way.
        uint32_t e;
        if (!b.Decode(litLen, &e)) return kInflateBadData;
        if (e & kFastLiteral) {
            if (b.RanDry()) return kInflateBadData;
            PutByte(pos, static_cast<uint8_t>(e >> 16));
            continue;
        }
        if (e & kFastEndOfBlock) {
            if (b.RanDry()) return kInflateBadData;
            s.WindowPos = pos;
            b.Store();
            return kInflateOk;
        }
        // A length, then a distance: each its base and its extra bits.
        uint32_t length = (e >> 16) + b.Read((e & 0xFF) - (e >> 8 & 0xF));
        if (!b.Decode(dist, &e)) return kInflateBadData;
        uint32_t from = (pos - (e >> 16) - b.Read((e & 0xFF) - (e >> 8 & 0xF))) & kWindowMask;
        if (b.RanDry()) return kInflateBadData;
        // Byte by byte, so that a source overlapping the match repeats the
        // bytes just written, and the window is flushed the moment it is full.
        while (length--) {
            PutByte(pos, window[from]);
            from = (from + 1) & kWindowMask;
        }
    }
}

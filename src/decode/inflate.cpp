// The Deflate decoder (RFC 1951): the stream, its blocks, the byte source and
// the window's way to the output. The codes of a block are decoded in
// inflate_codes.cpp, the tables built in inflate_tables.cpp.
#include "decode/inflate.h"

#include "decode/inflate_bits.h"
#include "decode/inflate_tables.h"

InflateState Inflate;

uint32_t NextInputByte() {
    InflateState& s = Inflate;
    if (s.InLeft <= 0) {
        // Memory mode has nothing beyond the stored stream.
        if (s.MemoryMode || !s.Refill || s.Refill() == 0) return 0;
    } else {
        --s.InLeft;
    }
    s.LastInputByte = *s.InCursor++;
    return 8;
}

void FlushWindow(uint32_t count) {
    InflateState& s = Inflate;
    const uint8_t* from = s.Window;
    while (count > 0) {
        uint32_t piece = kOutputPieceSize - s.OutFill;
        if (piece > count) piece = count;
        // A whole piece goes to the flush where it lies in the window, without
        // passing through the OutputBuffer.
        const uint8_t* full = from;
        if (piece != kOutputPieceSize || s.MemoryMode) {
            uint32_t copy = piece;
            if (s.MemoryMode) {
                // Never past the destination block: what does not fit is dropped.
                uint32_t room = s.OutLimit ? static_cast<uint32_t>(s.OutLimit - s.OutCursor) : 0;
                if (copy > room) {
                    copy = room;
                    s.OutCut = 1;
                }
            }
            __builtin_memcpy(s.OutCursor, from, copy);
            s.OutCursor += copy;
            full = s.OutCursor - kOutputPieceSize;
        }
        s.OutFill += piece;
        from += piece;
        count -= piece;
        if (s.OutFill == kOutputPieceSize) {
            // In memory mode the flush only paces: the bytes stay where they are.
            if (s.MemoryMode)
                s.OutFill = 0;
            else
                s.Flush(full);
        }
    }
}

namespace {

// A code set the tables were not built for, as the decoder's result: the
// stream's lengths describe an incomplete set (bad data) or an
// over-subscribed one (a bad set).
InflateResult DecoderResult(TableBuild refused) {
    return refused == kTablesOverSubscribed ? kInflateBadSet : kInflateBadData;
}

InflateResult DecodeStoredBlock() {
    InflateState& s = Inflate;
    BitReader b;
    b.Load();
    b.Drop(b.count & 7);  // to the next byte boundary of the stream
    uint32_t length = b.Read(16);
    b.Need(16);
    if (length != (~b.Take(16) & 0xFFFF)) return kInflateBadData;
    b.Drop(16);
    if (b.RanDry()) return kInflateBadData;

    uint32_t pos = s.WindowPos;
    while (length > 0) {
        if (b.count >= 8) {
            // Whole bytes already in the bit buffer are stored data.
            uint8_t byte = static_cast<uint8_t>(b.Read(8));
            if (b.RanDry()) return kInflateBadData;
            PutByte(pos, byte);
            --length;
        } else if (s.InLeft > 0) {
            // The straightforward copy takes these one by one; take them at once.
            uint32_t piece = static_cast<uint32_t>(s.InLeft);
            if (piece > length) piece = length;
            if (piece > kInflateWindowSize - pos) piece = kInflateWindowSize - pos;
            __builtin_memcpy(s.Window + pos, s.InCursor, piece);
            s.InCursor += piece;
            s.InLeft -= static_cast<int32_t>(piece);
            length -= piece;
            pos += piece;
            if (pos == kInflateWindowSize) {
                FlushWindow(kInflateWindowSize);
                pos = 0;
            }
        } else {
            if (!NextInputByte()) return kInflateBadData;  // the data ends inside the block
            PutByte(pos, LastInputByte());
            --length;
        }
    }
    s.WindowPos = pos;
    b.Store();
    return kInflateOk;
}

InflateResult DecodeFixedBlock() {
    const FixedCodeSets& fixed = FixedSets();
    return DecodeBlockCodes(fixed.litLen, fixed.dist, fixed.flatLitLen, fixed.dist);
}

InflateResult DecodeDynamicBlock() {
    BitReader b;
    b.Load();
    uint32_t nl = 257 + b.Read(5);
    uint32_t nd = 1 + b.Read(5);
    uint32_t nb = 4 + b.Read(4);
    if (b.RanDry() || nl > 286 || nd > 30) return kInflateBadData;

    uint16_t lengths[286 + 30];
    for (uint32_t i = 0; i < 19; ++i) lengths[i] = 0;
    for (uint32_t i = 0; i < nb; ++i) lengths[kCodeLengthOrder[i]] = static_cast<uint16_t>(b.Read(3));
    if (b.RanDry()) return kInflateBadData;
    CodeSet codeLengths;
    TableBuild r =
        BuildDecodeTables(lengths, 19, 19, 7, kBuildPacked, kCodeLengthRegion, kCodeLengthSpace, &codeLengths);
    if (r != kTablesBuilt) return DecoderResult(r);

    // nl + nd lengths in one list: a repeat may run on from the literal/length
    // lengths into the distance lengths, but not past the end.
    const uint32_t total = nl + nd;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < total;) {
        uint32_t e;
        // An empty code-length set, or the spare twin of a lone one-bit code,
        // cannot give a length: bad data.
        if (!b.Decode(codeLengths, &e)) return kInflateBadData;
        uint32_t symbol = e >> 16 & 0x1F;  // 0..18, a literal's entry
        if (symbol < 16) {
            lengths[i++] = static_cast<uint16_t>(symbol);
            previous = symbol;
            continue;
        }
        uint32_t repeat, value = 0;
        if (symbol == 16) {
            repeat = 3 + b.Read(2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + b.Read(3);
        } else {
            repeat = 11 + b.Read(7);
        }
        if (i + repeat > total) return kInflateBadData;
        previous = value;
        while (repeat--) lengths[i++] = static_cast<uint16_t>(value);
    }
    if (b.RanDry()) return kInflateBadData;
    b.Store();

    // One packed table per set, with the classic lookup widths, for both
    // ways through the codes: the fast loop, and the straightforward step,
    // which asks for bytes at the moments those widths give.
    CodeSet litLen, dist;
    r = BuildDecodeTables(lengths, nl, 257, 9, kBuildPacked, kLitLenRegion, kLitLenSpace, &litLen);
    if (r != kTablesBuilt) return DecoderResult(r);
    r = BuildDecodeTables(lengths + nl, nd, 0, 6, kBuildPacked, kDistRegion, kDistSpace, &dist);
    if (r != kTablesBuilt) return DecoderResult(r);
    return DecodeBlockCodes(litLen, dist, litLen, dist);
}

InflateResult DecodeBlock(int* last) {
    BitReader b;
    b.Load();
    *last = static_cast<int>(b.Read(1));
    uint32_t type = b.Read(2);
    if (b.RanDry()) return kInflateBadData;
    b.Store();
    switch (type) {
        case 0: return DecodeStoredBlock();
        case 1: return DecodeFixedBlock();
        case 2: return DecodeDynamicBlock();
        default: return kInflateBadSet;  // the reserved type
    }
}

}  // namespace

InflateResult InflateStream() {
    InflateState& s = Inflate;
    s.WindowPos = 0;
    s.BitBuffer = 0;
    s.BitCount = 0;
    s.RealBits = 0;
    if (!s.Window) return kInflateBadData;
    int last = 0;
    do {
        InflateResult r = DecodeBlock(&last);
        // Bytes decoded since the last full window do not reach the output.
        if (r != kInflateOk) return r;
    } while (!last);
    FlushWindow(s.WindowPos);
    return kInflateOk;
}

InflateResult InflateToMemory(const uint8_t* stream, uint32_t length, uint8_t* destination,
                    uint32_t destinationSize) {
    InflateState& s = Inflate;
    const uint8_t* savedCursor = s.InCursor;
    const int32_t savedLeft = s.InLeft;
    uint8_t* savedOut = s.OutCursor;
    const uint32_t savedFill = s.OutFill;

    s.InCursor = stream;
    s.InLeft = static_cast<int32_t>(length);
    s.OutCursor = destination;
    s.OutLimit = destination + destinationSize;
    s.OutFill = 0;
    s.OutCut = 0;
    s.MemoryMode = 1;
    InflateResult r = InflateStream();
    if (r == kInflateOk && s.OutCut) r = kInflateBadData;
    s.MemoryMode = 0;
    s.OutLimit = nullptr;
    s.InCursor = savedCursor;
    s.InLeft = savedLeft;
    s.OutCursor = savedOut;
    s.OutFill = savedFill;
    return r;
}

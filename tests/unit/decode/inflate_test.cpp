// The Deflate decoder: hand-made streams for each result code the decoder
// promises, the 2048-byte flush contract, the window's history across streams,
// memory mode, and input that runs out. Every stream goes through the real
// decoder and the straightforward one, which must agree to the byte.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

#include "decode/crc32.h"
#include "support/inflate_harness.h"

namespace inflate_test {

// Has external linkage in inflate_test, unlike the windows below.
// NextInputByteKeepsTheByteWhenNoneCame sets every field of it (data, next, pieces, pieceIndex,
// state, run) by hand before the refill is asked.
FileSource Source;

namespace {
// One window block per decoder, so the two decoders never share history. Being static, both start
// zeroed.
uint8_t RealWindow[kInflateWindowBlockSize];
uint8_t ReferenceWindow[kInflateWindowBlockSize];
}  // namespace

// Any value other than Decoder::Real gets the straightforward decoder's window.
uint8_t* WindowOf(Decoder d) { return d == Decoder::Real ? RealWindow : ReferenceWindow; }
// A zeroed window is what a distance reaching before the first stream reads. Clearing before each
// run also keeps one case's history from reaching the next.
void ClearWindow(Decoder d) { std::memset(WindowOf(d), 0, kInflateWindowBlockSize); }

namespace {

// Comparing as a string makes gtest print the output as text when a case fails.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Lengths of n symbols, all 0 but the given ones.
std::vector<uint32_t> Lengths(uint32_t n, std::map<uint32_t, uint32_t> given) {
    // For example, Lengths(2, {{1, 1}}) gives {0, 1}.
    std::vector<uint32_t> l(n, 0);
    // at() throws std::out_of_range for a symbol at or past n, so a mistyped case fails loudly
    // instead of writing past the vector.
    for (auto [symbol, length] : given) l.at(symbol) = length;
    return l;
}

// A complete literal/length code: 'a', 'b', end of block and length 3 (257),
// two bits each; and a complete distance code: distances 1 and 2, one bit each.
const std::vector<uint32_t> kLit = Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
// Both codes are complete. Four two-bit codes fill 4 × 1/4 of the code space, and two one-bit
// codes fill 2 × 1/2.
const std::vector<uint32_t> kDist = Lengths(2, {{0, 1}, {1, 1}});

using InflateCounts = InflateStateGuard;
using InflateOutput = InflateStateGuard;
using InflateWindow = InflateStateGuard;
using InflateMemory = InflateStateGuard;
using InflateInput = InflateStateGuard;

// 'y' followed by a length of 258 at distance 1 gives 1 + 258 = 259 bytes of 'y'.
const std::string kY259(259, 'y');

// One hand-made stream and what both decoders must give for it. In the table, 0 marks a good
// stream, 1 marks incomplete codes, invalid symbols and input that runs out, and 2 marks
// over-subscribed codes and block type 3.
struct Case {
    const char* name;
    // Built when the test runs, not when the table is initialised.
    std::function<Bytes()> stream;
    int result;
    const char* output;  // nullptr: not checked (result non-zero)
};

// A single final stored block. nlenXor flips bits of NLEN so that it is no longer LEN's
// complement. For "hello", LEN 5 gives NLEN 0xFFFA, and nlenXor 1 makes it 0xFFFB.
Bytes Stored(const std::string& data, uint32_t nlenXor = 0) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(0, 2);
    // A stored block's LEN starts on a byte boundary, so the three header bits are padded out
    // first.
    w.Align();
    w.Put(static_cast<uint32_t>(data.size()), 16);
    // The mask is needed because ~ on a 32-bit value also sets the upper sixteen bits.
    w.Put((~static_cast<uint32_t>(data.size()) & 0xFFFF) ^ nlenXor, 16);
    for (char c : data) w.Put(static_cast<uint8_t>(c), 8);
    return w.bytes;
}

// A final block of type 01, the fixed codes. Extra bits are all zero, so each length and distance
// takes its base value.
Bytes Fixed(std::initializer_list<std::pair<uint32_t, int>> symbols) {
    // pairs: (literal/length symbol, distance code or -1), extra bits written as 0
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    for (auto [symbol, distance] : symbols) {
        PutFixedSymbol(w, symbol);
        // Symbols 265..284 carry (symbol - 261) / 4 extra bits: 265 gives 1, 269 gives 2 and 284
        // gives 5. Symbol 285 carries none, and 257..264 are skipped by the guard. The invalid 286
        // and 287 get no extra bits.
        if (symbol > 264 && symbol < 286) w.Put(0, symbol < 285 ? (symbol - 261) / 4 : 0);
        if (distance >= 0) {
            PutFixedDistance(w, static_cast<uint32_t>(distance));
            // Distance codes 0..3 have no extra bits. Code d ≥ 4 has d / 2 - 1, so 4 gives 1, 13
            // gives 5 and 29 gives 13. The invalid codes 30 and 31 get none.
            if (distance >= 4 && distance < 30) w.Put(0, static_cast<uint32_t>(distance / 2 - 1));
        }
    }
    return w.bytes;
}

// A dynamic block with the given lengths, then the symbols (literal/length
// symbol, distance symbol or -1).
Bytes Dynamic(const std::vector<uint32_t>& lit, const std::vector<uint32_t>& dist,
              std::initializer_list<std::pair<uint32_t, int>> symbols) {
    // The header writer returns the canonical codes of the given lengths. The symbols are then
    // spelled with those codes. No extra bits are written, and the callers use only 257 and
    // distance codes 0 and 1, which need none.
    BitWriter w;
    DynamicCodes c = PutDynamicBlockHeader(w, true, lit, dist);
    for (auto [symbol, distance] : symbols) {
        PutSymbol(w, c.lit, c.litCodes, symbol);
        if (distance >= 0) PutSymbol(w, c.dist, c.distCodes, static_cast<uint32_t>(distance));
    }
    return w.bytes;
}

// Writes the raw HLIT and HDIST counts, so nl = 257 + hlit and nd = 1 + hdist can exceed what
// Deflate allows. trailingCount bits of trailingBits follow, for cases that must fail in or right
// after the header.
Bytes DynamicHeaderOnly(uint32_t hlit, uint32_t hdist, const std::vector<uint32_t>& codeLengthLengths,
                        const std::vector<CodeLengthSymbol>& symbols, uint32_t trailingBits = 0, uint32_t trailingCount = 0) {
    BitWriter w;
    PutDynamicHeader(w, true, hlit, hdist, codeLengthLengths, symbols);
    w.Put(trailingBits, trailingCount);
    return w.bytes;
}

// The header codes the literal/length lengths and the distance lengths as one sequence. A repeat
// may therefore cross from one into the other, as in the case "a repeat runs on into the distance
// lengths".
std::vector<CodeLengthSymbol> SpellAll(const std::vector<uint32_t>& lit, const std::vector<uint32_t>& dist) {
    std::vector<uint32_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    return Spell(all);
}

// Each case goes through both decoders, in file mode, in memory mode and with one byte per refill.
const Case kCases[] = {
    {"stored block, empty", [] { return FromHex("01 00 00 ff ff"); }, 0, ""},
    {"stored block, five bytes", [] { return Stored("hello"); }, 0, "hello"},
    {"stored block, NLEN not the complement", [] { return Stored("hello", 1); }, 1, nullptr},
    {"stored block, NLEN 0xffff with LEN 5", [] { return FromHex("01 05 00 ff ff 68 65 6c 6c 6f"); }, 1, nullptr},
    {"block type 3, last", [] { return FromHex("07"); }, 2, nullptr},
    {"block type 3, not last", [] { return FromHex("06 00"); }, 2, nullptr},
    {"block type 3 after a good block", [] { Bytes s = FromHex("00 00 00 ff ff"); s.push_back(0x07); return s; }, 2, nullptr},
    {"fixed block: literals", [] { return Fixed({{'a', -1}, {'b', -1}, {256, -1}}); }, 0, "ab"},
    {"fixed block: literal/length symbol 286", [] { return Fixed({{'a', -1}, {286, -1}, {256, -1}}); }, 1, nullptr},
    {"fixed block: literal/length symbol 287", [] { return Fixed({{287, -1}, {256, -1}}); }, 1, nullptr},
    {"fixed block: distance code 30", [] { return Fixed({{'a', -1}, {257, 30}, {256, -1}}); }, 1, nullptr},
    {"fixed block: distance code 31", [] { return Fixed({{'a', -1}, {257, 31}, {256, -1}}); }, 1, nullptr},
    {"fixed block: distance 1 repeats the last byte", [] { return Fixed({{'x', -1}, {258, 0}, {256, -1}}); }, 0, "xxxxx"},
    {"fixed block: length 258 (symbol 285)", [] { return Fixed({{'y', -1}, {285, 0}, {256, -1}}); }, 0, kY259.c_str()},
    {"HLIT 30 (nl 287)", [] { return DynamicHeaderOnly(30, 0, StandardCodeLengthLengths(), {}); }, 1, nullptr},
    {"HLIT 31 (nl 288)", [] { return DynamicHeaderOnly(31, 0, StandardCodeLengthLengths(), {}); }, 1, nullptr},
    {"HDIST 30 (nd 31)", [] { return DynamicHeaderOnly(0, 30, StandardCodeLengthLengths(), {}); }, 1, nullptr},
    {"HDIST 31 (nd 32)", [] { return DynamicHeaderOnly(0, 31, StandardCodeLengthLengths(), {}); }, 1, nullptr},
    {"dynamic block: complete codes", [] { return Dynamic(kLit, kDist, {{'a', -1}, {'b', -1}, {257, 1}, {256, -1}}); }, 0,
     "ababa"},
    {"dynamic block: lone one-bit literal/length code", [] { return Dynamic(Lengths(257, {{256, 1}}), Lengths(1, {}), {{256, -1}}); },
     0, ""},
    {"dynamic block: the lone one-bit code's twin",
     [] {
         // A lone one-bit code is given the pattern 0, which leaves the pattern 1 with no symbol.
         BitWriter w;
         PutDynamicBlockHeader(w, true, Lengths(257, {{256, 1}}), Lengths(1, {}));
         // The unused pattern. The decoder must refuse it with 1 and not take it for symbol 256.
         w.Put(1, 1);
         return w.bytes;
     },
     1, nullptr},
    {"dynamic block: incomplete literal/length code", [] { return Dynamic(Lengths(257, {{'a', 1}, {256, 2}}), kDist, {{256, -1}}); },
     1, nullptr},
    {"dynamic block: over-subscribed literal/length code",
     [] { return Dynamic(Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), kDist, {}); }, 2, nullptr},
    {"dynamic block: over-subscribed distance code",
     [] { return Dynamic(kLit, Lengths(3, {{0, 1}, {1, 1}, {2, 1}}), {}); }, 2, nullptr},
    {"dynamic block: incomplete distance code", [] { return Dynamic(kLit, Lengths(2, {{0, 2}}), {{256, -1}}); }, 1, nullptr},
    {"dynamic block: incomplete distance code, over-subscribed literal/length code",
     [] { return Dynamic(Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), Lengths(2, {{0, 2}}), {}); }, 2, nullptr},
    {"dynamic block: lone one-bit distance code",
     [] { return Dynamic(kLit, Lengths(2, {{1, 1}}), {{'a', -1}, {'b', -1}, {257, 1}, {256, -1}}); }, 0, "ababa"},
    {"dynamic block: lone one-bit distance code's twin",
     [] {
         // Distance symbol 1 (distance 2) is the only distance code, so its one-bit pattern is 0.
         BitWriter w;
         DynamicCodes c = PutDynamicBlockHeader(w, true, kLit, Lengths(2, {{1, 1}}));
         PutSymbol(w, c.lit, c.litCodes, 'a');
         PutSymbol(w, c.lit, c.litCodes, 257);
         // The distance pattern that no code owns, read right after length 3.
         w.Put(1, 1);
         PutSymbol(w, c.lit, c.litCodes, 256);
         return w.bytes;
     },
     1, nullptr},
    {"dynamic block: no distance codes, literals only",
     [] { return Dynamic(kLit, Lengths(1, {}), {{'b', -1}, {'a', -1}, {256, -1}}); }, 0, "ba"},
    {"dynamic block: no distance codes, a length", [] { return Dynamic(kLit, Lengths(1, {}), {{'b', -1}, {257, -1}}); }, 1,
     nullptr},
    {"dynamic block: no literal/length codes", [] { return Dynamic(Lengths(257, {}), kDist, {}); }, 1, nullptr},
    {"dynamic block: symbol 16 first repeats length 0",
     [] {
         // Symbol 16 as the very first code-length symbol, with no earlier length to repeat. The
         // case expects it to be read as three zeros and decoding to go on to 'b'.
         std::vector<CodeLengthSymbol> s = {{16, 0}};  // three zeros
         auto rest = SpellAll(kLit, kDist);
         s.insert(s.end(), rest.begin() + 3, rest.end());
         BitWriter w;
         // HLIT 1 and HDIST 1 give nl 258 and nd 2, the sizes of kLit and kDist.
         PutDynamicHeader(w, true, 1, 1, StandardCodeLengthLengths(), s);
         // PutDynamicHeader returns no codes, so they are rebuilt from the same lengths.
         DynamicCodes c{kLit, CanonicalCodes(kLit), kDist, CanonicalCodes(kDist)};
         PutSymbol(w, c.lit, c.litCodes, 'b');
         PutSymbol(w, c.lit, c.litCodes, 256);
         return w.bytes;
     },
     0, "b"},
    {"dynamic block: a repeat runs on into the distance lengths",
     [] {
         // literal/length lengths for 0..259 end in zeros at 258, 259; a
         // distance code of lengths {0, 1, 1}: one run of 17 (3 zeros)
         // covers 258, 259 and distance 0
         std::vector<uint32_t> lit = Lengths(260, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
         std::vector<CodeLengthSymbol> s;
         // Lengths 0..257 are spelled one symbol each, so the zeros at 258 and 259 are left for
         // the run.
         for (uint32_t i = 0; i < 258; ++i) s.push_back({lit[i]});
         // Symbol 17 with extra value 0 is a run of 3 zeros. It covers literal/lengths 258 and 259
         // and distance 0.
         s.push_back({17, 0});
         s.push_back({1});
         s.push_back({1});
         BitWriter w;
         // HLIT 3 and HDIST 2 give nl 260 and nd 3.
         PutDynamicHeader(w, true, 3, 2, StandardCodeLengthLengths(), s);
         std::vector<uint32_t> dist = Lengths(3, {{1, 1}, {2, 1}});
         DynamicCodes c{lit, CanonicalCodes(lit), dist, CanonicalCodes(dist)};
         // 'a', 'b', then length 3 at distance 2 copies "aba", for "ababa".
         PutSymbol(w, c.lit, c.litCodes, 'a');
         PutSymbol(w, c.lit, c.litCodes, 'b');
         PutSymbol(w, c.lit, c.litCodes, 257);
         PutSymbol(w, c.dist, c.distCodes, 1);  // distance 2
         PutSymbol(w, c.lit, c.litCodes, 256);
         return w.bytes;
     },
     0, "ababa"},
    {"dynamic block: a repeat past nl + nd",
     [] {
         auto s = SpellAll(kLit, kDist);
         // The header must fail with 1 as soon as a repeat would pass nl + nd = 258 + 2 lengths.
         s.pop_back();
         s.push_back({16, 0});  // three more where one is left
         return DynamicHeaderOnly(1, 1, StandardCodeLengthLengths(), s);
     },
     1, nullptr},
    {"dynamic block: a zero run past nl + nd",
     [] {
         auto s = SpellAll(kLit, kDist);
         s.resize(250);
         // Symbol 18 repeats 11 + its extra value zeros, so 127 gives 138.
         s.push_back({18, 127});  // 138 zeros where 10 are left
         return DynamicHeaderOnly(1, 1, StandardCodeLengthLengths(), s);
     },
     1, nullptr},
    {"dynamic block: incomplete code-length code",
     [] { return DynamicHeaderOnly(0, 0, Lengths(19, {{1, 2}, {2, 2}}), {}); }, 1, nullptr},
    {"dynamic block: over-subscribed code-length code",
     [] { return DynamicHeaderOnly(0, 0, Lengths(19, {{1, 1}, {2, 1}, {3, 1}}), {}); }, 2, nullptr},
    {"dynamic block: code-length code without codes", [] { return DynamicHeaderOnly(0, 0, Lengths(19, {}), {}, 0, 16); }, 1,
     nullptr},
    {"dynamic block: lone one-bit code-length code, its twin met",
     [] { return DynamicHeaderOnly(0, 0, Lengths(19, {{8, 1}}), {{8}, {8}}, 1, 1); }, 1, nullptr},
    {"dynamic block: lone one-bit code-length code, 257 lengths of 8",
     [] { return DynamicHeaderOnly(0, 0, Lengths(19, {{8, 1}}), std::vector<CodeLengthSymbol>(258, {8})); }, 2, nullptr},
    {"two blocks: stored, then fixed",
     [] {
         BitWriter w;
         // Not the last block, so the decoder must go on to a second block.
         w.Put(0, 1);
         w.Put(0, 2);
         w.Align();
         w.Put(2, 16);
         // 0xFFFD is ~2 in sixteen bits.
         w.Put(0xFFFD, 16);
         w.Put('o', 8);
         w.Put('k', 8);
         // The fixed block's header starts in the byte right after 'k', since the stored data
         // ended on a byte boundary.
         w.Put(1, 1);
         w.Put(1, 2);
         PutFixedSymbol(w, '!');
         PutFixedSymbol(w, 256);
         return w.bytes;
     },
     0, "ok!"},
    {"a stream without its last block", [] { return FromHex("00 00 00 ff ff"); }, 1, nullptr},
    {"an empty stream", [] { return Bytes{}; }, 1, nullptr},
};

// One test per row of kCases.
class InflateCases : public InflateStateGuard, public ::testing::WithParamInterface<Case> {};

TEST_P(InflateCases, GiveTheirExpectedResult) {
    const Case& c = GetParam();
    Bytes stream = c.stream();
    for (Decoder d : {Decoder::Real, Decoder::Reference}) {
        SCOPED_TRACE(d == Decoder::Real ? "real decoder" : "straightforward decoder");
        // Clearing before every run keeps history from the run before out of matches that reach
        // back.
        ClearWindow(d);
        FileRun f = RunFile(d, stream);
        EXPECT_EQ(f.result, c.result);
        if (c.output) {
            EXPECT_EQ(Text(f.output), c.output);
        }
        ClearWindow(d);
        // Memory mode into a destination of 1000 bytes, which is larger than any expected output
        // here.
        MemoryRun m = RunMemory(d, stream, 1000);
        EXPECT_EQ(m.result, c.result);
        if (c.output) {
            // Only the first strlen(output) bytes are compared, because the rest of the 1000-byte
            // destination is not part of the result.
            EXPECT_EQ(Text(Bytes(m.output.begin(), m.output.begin() + std::strlen(c.output))), c.output);
        }
        // the same with one byte per refill, the way a disk boundary can cut the data
        ClearWindow(d);
        FileRun one = RunFile(d, stream, {1});
        EXPECT_EQ(one.result, c.result);
        if (c.output) {
            EXPECT_EQ(Text(one.output), c.output);
        }
    }
    ClearWindow(Decoder::Real);
    ClearWindow(Decoder::Reference);
    // With three-byte pieces the two decoders must agree on the whole record of the run. In that
    // record each flush shows as 'F', so agreeing on result and output alone is not enough.
    FileRun real = RunFile(Decoder::Real, stream, {3});
    FileRun ref = RunFile(Decoder::Reference, stream, {3});
    EXPECT_EQ(real.events, ref.events);
}

INSTANTIATE_TEST_SUITE_P(HandMade, InflateCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // Characters outside [A-Za-z0-9] become '_', which gtest accepts in
                             // names. The index keeps two names apart even if they turn out alike.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name + "_" + std::to_string(info.index);
                         });

TEST_F(InflateCounts, AllThreeCountFieldsAreReadBeforeTheirTest) {
    // 3 + 5 + 5 + 4 bits: three bytes, fetched one refill at a time
    for (uint32_t hlit : {30u, 31u, 0u}) {
        for (uint32_t hdist : {30u, 31u, 0u}) {
            // Both counts valid would let the header go on to read more, so the case is left out.
            // Each of 30 and 31 is invalid for both fields: nl 287 or 288 exceeds 286, and nd 31
            // or 32 exceeds 30.
            if (hlit == 0 && hdist == 0) continue;
            Bytes stream = DynamicHeaderOnly(hlit, hdist, StandardCodeLengthLengths(), {});
            for (Decoder d : {Decoder::Real, Decoder::Reference}) {
                FileRun f = RunFile(d, stream, {1});
                EXPECT_EQ(f.result, 1);
                // A third byte taken shows that HCLEN was read before HLIT or HDIST was refused.
                EXPECT_EQ(f.taken, 3u) << hlit << " " << hdist;
            }
        }
    }
}

TEST_F(InflateCounts, BlockType3IsRefusedAfterTheLastFlag) {
    for (Decoder d : {Decoder::Real, Decoder::Reference}) {
        // 0x07 is the last-block bit followed by type 11.
        FileRun f = RunFile(d, FromHex("07 ff ff"), {1});
        EXPECT_EQ(f.result, 2);
        // The refusal comes from the first byte alone, so "ff ff" is never asked for.
        EXPECT_EQ(f.taken, 1u);
    }
}

// ------------------------------------------------------------------ output contract

Bytes StoredStream(const Bytes& data, bool last = true) {
    // Splits the data into stored blocks of at most 65535 bytes, since LEN has sixteen bits. For
    // example, 100000 bytes become blocks of 65535 and 34465. The do-while still writes one block,
    // with LEN 0, for empty data.
    BitWriter w;
    size_t at = 0;
    do {
        size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
        // With last false no block is final, so a caller can append another block, as the failure
        // test appends type 3.
        w.Put(last && at + n == data.size(), 1);
        w.Put(0, 2);
        w.Align();
        w.Put(static_cast<uint32_t>(n), 16);
        w.Put(~static_cast<uint32_t>(n) & 0xFFFF, 16);
        for (size_t i = 0; i < n; ++i) w.Put(data[at + i], 8);
        at += n;
    } while (at < data.size());
    return w.bytes;
}

TEST_F(InflateOutput, EveryFlushSeesExactly2048BytesAndTheTailStays) {
    // Sizes sit on each side of one flush, one window and one stored block's limit.
    for (size_t size : {0, 1, 2047, 2048, 2049, 4096, 32767, 32768, 32769, 65535, 65536, 65537, 100000}) {
        Bytes data = MakeData(Kind::Mixed, size, static_cast<uint32_t>(size));
        for (Bytes stream : {Deflate(data, 6), StoredStream(data)}) {
            for (Decoder d : {Decoder::Real, Decoder::Reference}) {
                FileRun f = RunFile(d, stream);
                ASSERT_EQ(f.result, 0) << size;  // 100 would mean a flush saw another fill count
                EXPECT_EQ(f.output, data);
                // The tail is the bytes left after the last full flush. For 100000 bytes, 48
                // flushes take 98304 and the tail is 1696.
                EXPECT_EQ(f.tail, size % 2048);
                size_t flushes = 0;
                for (size_t p = f.events.find('F'); p != std::string::npos; p = f.events.find('F', p + 1)) ++flushes;
                EXPECT_EQ(flushes, size / 2048);
            }
        }
    }
}

TEST_F(InflateOutput, BytesWaitingInTheOutputBufferGoFirstAndEveryFlushStillSeesExactly2048) {
    // Whole pieces leave from the window only when the OutputBuffer is empty;
    // with bytes already waiting, every flush is gathered there.
    Bytes data = MakeData(Kind::Mixed, 70000, 11);
    // The startFill bytes already waiting, 0xEE here, must come out before the data. The tail
    // counts them too: for 1000, (1000 + 70000) % 2048 = 1368.
    for (uint32_t startFill : {1u, 1000u, 2047u}) {
        Bytes expected(startFill, 0xEE);
        expected.insert(expected.end(), data.begin(), data.end());
        for (Decoder d : {Decoder::Real, Decoder::Reference}) {
            FileRun f = RunFile(d, Deflate(data, 6), {}, startFill);
            ASSERT_EQ(f.result, 0) << startFill;
            EXPECT_EQ(f.output, expected) << startFill;
            EXPECT_EQ(f.tail, expected.size() % 2048) << startFill;
        }
    }
}

TEST_F(InflateOutput, AStoredBlockOf65535BytesPassesThroughTheWindow) {
    Bytes data = MakeData(Kind::Random, 65535, 7);
    for (Decoder d : {Decoder::Real, Decoder::Reference}) {
        FileRun f = RunFile(d, StoredStream(data));
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.output, data);
        // 65535 = 31 × 2048 + 2047, so 31 flushes and a tail of 2047.
        EXPECT_EQ(f.tail, 65535u % 2048);
    }
}

TEST_F(InflateOutput, AFailureLosesOnlyWhatTheWindowHasNotHandedOver) {
    // 40000 stored bytes, then a block of type 3: the first full window (32768
    // bytes, sixteen flushes) is out, the rest is lost
    Bytes data = MakeData(Kind::Text, 40000, 3);
    Bytes stream = StoredStream(data, false);
    // 0x07 is the last-block bit followed by type 3, which fails with 2 right after the 40000
    // bytes.
    stream.push_back(0x07);
    for (Decoder d : {Decoder::Real, Decoder::Reference}) {
        FileRun f = RunFile(d, stream);
        EXPECT_EQ(f.result, 2);
        EXPECT_EQ(f.output, Bytes(data.begin(), data.begin() + 32768));
        EXPECT_EQ(f.tail, 0u);
    }
    // the same with a Huffman stream cut short after 50000 of 70000 bytes' worth
    Bytes more = MakeData(Kind::Random, 70000, 4);
    // Level 1 on random data, cut to five sevenths of its bytes, so the stream runs out partway
    // through.
    Bytes cut = Deflate(more, 1);
    cut.resize(cut.size() * 5 / 7);
    FileRun real = RunFile(Decoder::Real, cut);
    FileRun ref = RunFile(Decoder::Reference, cut);
    EXPECT_EQ(real.result, 1);
    // Even when Huffman-coded input runs out, only whole windows were handed over before the
    // failure.
    EXPECT_EQ(real.output.size() % 32768, 0u);
    EXPECT_EQ(real.output, ref.output);
    EXPECT_EQ(real.events, ref.events);
}

// ------------------------------------------------------------------ window history

TEST_F(InflateWindow, ADistanceBeforeTheStreamReadsZerosInAFreshWindow) {
    for (Decoder d : {Decoder::Real, Decoder::Reference}) {
        ClearWindow(d);
        // literal 'q', then length 10 at distance 100 (code 13: 97 + 3 extra bits, 3)
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        PutFixedSymbol(w, 'q');
        PutFixedSymbol(w, 264);
        PutFixedDistance(w, 13);
        // Distance code 13 has five extra bits. A value of 3 on base 97 gives distance 100.
        w.Put(3, 5);
        PutFixedSymbol(w, 256);
        FileRun f = RunFile(d, w.bytes);
        EXPECT_EQ(f.result, 0);
        Bytes expected = {'q'};
        // 'q' followed by ten zeros. Distance 100 reaches 99 bytes before the stream, into the
        // cleared window.
        expected.resize(11, 0);
        EXPECT_EQ(f.output, expected);
    }
}

TEST_F(InflateWindow, AMatchLeavesTheHistoryJustPastItsEndForTheNextMatch) {
    // A window's worth of random bytes, then in a fixed block: a literal, a
    // first match (near, or far back in the previous lap), and a match at a
    // distance of 32761..32768, which reads the previous lap's bytes right
    // after the first match's end; then literals, so that the fast path has
    // input to run on.
    struct Case {
        uint32_t lengthSymbol, length, distanceCode, distance, farDistance;
    };
    const Case cases[] = {
        {257, 3, 0, 1, 32768},  {257, 3, 0, 1, 32761},      {259, 5, 2, 3, 32763},
        {263, 9, 6, 9, 32765},  {266, 13, 8, 17, 32761},    {261, 7, 4, 5, 32768},
        {257, 3, 28, 20000, 32768}, {266, 13, 28, 20000, 32762}, {263, 9, 28, 16385, 32766},
    };
    // 33000 bytes exceed the 32768-byte window, so the window has wrapped and its earlier slots
    // belong to the previous lap.
    Bytes history = MakeData(Kind::Random, 33000, 5);
    for (const Case& c : cases) {
        BitWriter w;
        w.Put(0, 1);  // a stored block, not the last
        w.Put(0, 2);
        w.Align();
        w.Put(static_cast<uint32_t>(history.size()), 16);
        w.Put(~static_cast<uint32_t>(history.size()) & 0xFFFF, 16);
        for (uint8_t b : history) w.Put(b, 8);
        w.Put(1, 1);
        w.Put(1, 2);
        PutFixedSymbol(w, 'x');
        PutFixedSymbol(w, c.lengthSymbol);
        // Symbol 266 has one extra bit (lengths 13 and 14), written as 0.
        if (c.lengthSymbol == 266) w.Put(0, 1);  // 13 + 1 extra bit, 0
        PutFixedDistance(w, c.distanceCode);
        // These are the bases of distance codes 4, 6 and 8. Every other code with extra bits in
        // the table is 28, with base 16385. Codes 0 and 2 (distances 1 and 3) take no extra bits.
        const uint32_t distanceBase = c.distanceCode == 4 ? 5 : c.distanceCode == 6 ? 9 : c.distanceCode == 8 ? 17 : 16385;
        // For example, code 28 takes 13 extra bits: 20000 - 16385 = 3615.
        if (c.distanceCode >= 4) w.Put(c.distance - distanceBase, c.distanceCode / 2 - 1);
        PutFixedSymbol(w, 268);  // 17 + 1 extra bit, 0
        w.Put(0, 1);
        PutFixedDistance(w, 29);  // 24577 + 13 extra bits
        // 13 bits on base 24577 reach 32768 with the value 8191.
        w.Put(c.farDistance - 24577, 13);
        for (int i = 0; i < 40; ++i) PutFixedSymbol(w, 'y');
        PutFixedSymbol(w, 256);

        // The stored history counts as output too, so expected starts with it.
        Bytes expected = history;
        expected.push_back('x');
        // Copying from expected itself one byte at a time lets an overlapping match repeat, as
        // distance 1 with length 3 must.
        for (uint32_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.distance]);
        for (uint32_t i = 0; i < 17; ++i) expected.push_back(expected[expected.size() - c.farDistance]);
        expected.insert(expected.end(), 40, 'y');
        for (Decoder d : {Decoder::Real, Decoder::Reference}) {
            FileRun f = RunFile(d, w.bytes);
            EXPECT_EQ(f.result, 0) << c.distance << " " << c.farDistance;
            EXPECT_EQ(f.output, expected) << c.distance << " " << c.farDistance;
        }
    }
}

TEST_F(InflateWindow, ADistanceBeforeTheStreamReadsTheEarlierStreamsBytes) {
    // literal 'z', then 258 bytes at distance 32768, then 23 at distance 5000
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutFixedSymbol(w, 'z');
    PutFixedSymbol(w, 285);
    PutFixedDistance(w, 29);
    // 24577 + 8191 = 32768, the farthest back a distance can go.
    w.Put(8191, 13);
    PutFixedSymbol(w, 270);  // 23 + 2 bits
    w.Put(0, 2);
    PutFixedDistance(w, 24);  // 4097 + 11 bits
    // The extra value is 903 in 11 bits.
    w.Put(5000 - 4097, 11);
    PutFixedSymbol(w, 256);
    // The earlier stream is smaller than, equal to and larger than one window, and 70001 wraps it
    // twice.
    for (size_t first : {100, 32768, 40000, 70001}) {
        Bytes earlier = MakeData(Kind::Random, first, static_cast<uint32_t>(first));
        // a model of the window: each stream starts at slot 0
        Bytes model(32768, 0);
        // Later laps overwrite earlier ones. For 70001 bytes, slots 0..4464 hold the third lap.
        for (size_t i = 0; i < earlier.size(); ++i) model[i % 32768] = earlier[i];
        Bytes expected;
        uint32_t pos = 0;
        auto put = [&](uint8_t b) {
            expected.push_back(b);
            model[pos] = b;
            pos = (pos + 1) % 32768;
        };
        put('z');
        // A distance of 32768 reads the slot about to be written, so the value is read before put
        // overwrites it.
        for (int i = 0; i < 258; ++i) put(model[pos]);
        // Distance 5000 back from pos, kept in 0..32767 by adding 32768 first.
        for (int i = 0; i < 23; ++i) put(model[(pos + 32768 - 5000) % 32768]);
        for (Decoder d : {Decoder::Real, Decoder::Reference}) {
            // The window history must carry across streams in memory mode as well as in file mode.
            for (bool memory : {false, true}) {
                ClearWindow(d);
                if (memory) {
                    ASSERT_EQ(RunMemory(d, Deflate(earlier, 9), static_cast<uint32_t>(first)).output, earlier);
                    // 282 = 1 + 258 + 23, exactly the second stream's output.
                    MemoryRun m = RunMemory(d, w.bytes, 282);
                    ASSERT_EQ(m.result, 0);
                    EXPECT_EQ(m.output, expected) << first;
                } else {
                    ASSERT_EQ(RunFile(d, Deflate(earlier, 9)).output, earlier);
                    FileRun f = RunFile(d, w.bytes);
                    ASSERT_EQ(f.result, 0);
                    EXPECT_EQ(f.output, expected) << first;
                }
            }
        }
    }
}

// ------------------------------------------------------------------ memory mode

uint32_t RefillMustNotBeCalled() {
    // Returning 0 also ends the input, so a wrong call fails the test and cannot run on.
    ADD_FAILURE() << "memory mode asked the refill";
    return 0;
}
void FlushMustNotBeCalled(const uint8_t*) { ADD_FAILURE() << "memory mode called the flush"; }

TEST_F(InflateMemory, DecodesContiguouslyWithoutRefillFlushOrCrc) {
    Bytes data = MakeData(Kind::Mixed, 100000, 11);
    Bytes stream = Deflate(data, 9);
    // Sentinel values, checked afterwards to show that memory mode leaves the CRC register and the
    // file-mode cursors as they were.
    Crc.reg = 0x12345678;
    Inflate.refill = RefillMustNotBeCalled;
    Inflate.flush = FlushMustNotBeCalled;
    Inflate.window = WindowOf(Decoder::Real);
    // Never read. Only the addresses are compared after the run.
    uint8_t input[4], output[4];
    Inflate.inCursor = input;
    Inflate.inLeft = 3;
    Inflate.outCursor = output;
    Inflate.outFill = 17;
    Bytes dest(data.size());
    EXPECT_EQ(InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), dest.data(), static_cast<uint32_t>(dest.size())), 0);
    EXPECT_EQ(dest, data);
    EXPECT_EQ(Crc.reg, 0x12345678u);
    // Memory mode must be switched off again when the call returns.
    EXPECT_EQ(Inflate.memoryMode, 0);
    EXPECT_EQ(Inflate.inCursor, input);
    EXPECT_EQ(Inflate.inLeft, 3);
    EXPECT_EQ(Inflate.outCursor, output);
    EXPECT_EQ(Inflate.outFill, 17u);
}

TEST_F(InflateMemory, NeverWritesPastTheDestination) {
    Bytes data = MakeData(Kind::Text, 9000, 5);
    Bytes stream = Deflate(data, 6);
    for (uint32_t size : {0u, 1u, 2047u, 2048u, 2049u, 8999u}) {
        for (Decoder d : {Decoder::Real, Decoder::Reference}) {
            // 64 guard bytes of 0xA5 follow the destination and must still be 0xA5 afterwards.
            Bytes block(size + 64, 0xA5);
            InflateState& s = StateOf(d);
            s.window = WindowOf(d);
            s.refill = RefillMustNotBeCalled;
            int r = d == Decoder::Real ? InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), block.data(), size)
                                       : reference::InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), block.data(), size);
            // Every size is smaller than the 9000 bytes of data, size 0 included, so each run
            // fails with 1 after filling exactly size bytes.
            EXPECT_EQ(r, 1) << size;
            EXPECT_EQ(Bytes(block.begin(), block.begin() + size), Bytes(data.begin(), data.begin() + size));
            EXPECT_EQ(Bytes(block.begin() + size, block.end()), Bytes(64, 0xA5)) << size;
        }
    }
    // exactly the right size fits
    Bytes exact(data.size());
    EXPECT_EQ(InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), exact.data(), static_cast<uint32_t>(exact.size())), 0);
    EXPECT_EQ(exact, data);
}

TEST_F(InflateMemory, TheSourceHasNoBytePastTheStreamsEnd) {
    Bytes data = MakeData(Kind::Text, 3000, 9);
    Bytes stream = Deflate(data, 6);
    Inflate.refill = RefillMustNotBeCalled;
    Inflate.window = WindowOf(Decoder::Real);
    Bytes dest(4000);
    // the whole stream, with the source ending right at its last byte: the
    // lookahead past it does not matter
    EXPECT_EQ(InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), dest.data(), 4000), 0);
    // Every prefix shorter than the whole stream, including the empty one, must end with 1.
    for (size_t cut = 0; cut < stream.size(); ++cut)
        EXPECT_EQ(InflateToMemory(stream.data(), static_cast<uint32_t>(cut), dest.data(), 4000), 1) << cut;
}

// ------------------------------------------------------------------ input that runs out

TEST_F(InflateInput, EveryCutShortStreamEndsWithResult1) {
    std::vector<Bytes> streams;
    // Levels 0, 1, 6 and 9 include stored blocks. Z_FIXED and Z_RLE are zlib strategies, so fixed
    // and dynamic blocks are covered too.
    for (int level : {0, 1, 6, 9}) streams.push_back(Deflate(MakeData(Kind::Mixed, 5000, level), level));
    streams.push_back(Deflate(MakeData(Kind::Runs, 3000, 2), 9, Z_FIXED));
    streams.push_back(Deflate(MakeData(Kind::ShortPeriod, 3000, 2), 9, Z_RLE));
    for (const Bytes& stream : streams) {
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            // Every prefix, from empty up to one byte short of the stream.
            Bytes part(stream.begin(), stream.begin() + cut);
            FileRun real = RunFile(Decoder::Real, part);
            FileRun ref = RunFile(Decoder::Reference, part);
            ASSERT_EQ(real.result, 1) << cut;
            ASSERT_EQ(ref.result, 1) << cut;
            // Beyond both failing, the decoders must flush the same way and hand over the same
            // bytes.
            ASSERT_EQ(real.events, ref.events) << cut;
            ASSERT_EQ(real.output, ref.output) << cut;
        }
    }
}

TEST_F(InflateInput, ALongRepeatingPatternDoesNotRunOnWithoutEnd) {
    // a fixed block that repeats "ab" and is cut right after its start: the
    // bits that did not come must not be taken for more symbols
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutFixedSymbol(w, 'a');
    PutFixedSymbol(w, 'b');
    for (int i = 0; i < 3; ++i) {
        // Symbol 285 with distance code 1 is 258 bytes at distance 2, repeating "ab". No end of
        // block follows, so the stream runs out.
        PutFixedSymbol(w, 285);
        PutFixedDistance(w, 1);
    }
    for (Decoder d : {Decoder::Real, Decoder::Reference}) EXPECT_EQ(RunFile(d, w.bytes).result, 1);
}

TEST_F(InflateInput, TheEndOfBlockLookaheadMaySeeNoBytes) {
    // the stream's source ends at its last byte; the refill answers 0 from then
    // on, and the stream still succeeds with its lookahead of up to two bytes
    for (int level = 0; level <= 9; ++level) {
        // Sizes run from 1 byte up to 777 × 9 + 1 = 6994.
        Bytes data = MakeData(Kind::Text, 777 * level + 1, level);
        Bytes stream = Deflate(data, level);
        for (Decoder d : {Decoder::Real, Decoder::Reference}) {
            FileRun f = RunFile(d, stream);
            EXPECT_EQ(f.result, 0);
            EXPECT_EQ(f.output, data);
        }
        FileRun real = RunFile(Decoder::Real, stream);
        FileRun ref = RunFile(Decoder::Reference, stream);
        EXPECT_EQ(real.events, ref.events);
        // The real decoder may read ahead, but it never takes more input than the straightforward
        // one.
        EXPECT_LE(real.taken, ref.taken);
    }
}

TEST_F(InflateInput, NextInputByteKeepsTheByteWhenNoneCame) {
    Bytes data = {0x11, 0x22};
    FileRun run;
    Source.data = &data;
    Source.next = 0;
    Source.pieces = {};
    Source.pieceIndex = 0;
    Source.state = &Inflate;
    Source.run = &run;
    // File mode, so NextInputByte goes to the refill when inLeft is 0.
    Inflate.memoryMode = 0;
    Inflate.refill = TestRefill;
    Inflate.inLeft = 0;
    // inLeft is 0, so the refill is asked. It hands over both bytes here, one is taken, and inLeft
    // drops to 1.
    EXPECT_EQ(NextInputByte(), 8u);
    EXPECT_EQ(LastInputByte(), 0x11);
    EXPECT_EQ(Inflate.inLeft, 1);
    // Served from what is left, without a refill.
    EXPECT_EQ(NextInputByte(), 8u);
    EXPECT_EQ(LastInputByte(), 0x22);
    // Nothing came: the call returns 0 and the last byte read stays 0x22.
    EXPECT_EQ(NextInputByte(), 0u);
    EXPECT_EQ(LastInputByte(), 0x22);
    EXPECT_EQ(NextInputByte(), 0u);
    EXPECT_EQ(run.refills, 3u);  // each request with nothing left asks the refill again
    EXPECT_EQ(Inflate.inLeft, 0);
}

}  // namespace
}  // namespace inflate_test

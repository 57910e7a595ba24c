// BuildDecodeTables: its results 0, 1 and 2, and tables that decode every bit
// pattern exactly as the straightforward builder's do, with the same lookup
// widths (so the same bytes are asked for at the same moments).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/inflate_tables.h"
#include "support/inflate_harness.h"
#include "support/inflate_reference.h"

namespace {

using inflate_test::InflateStateGuard;
using BuildTables = InflateStateGuard;

using Lengths = std::vector<uint16_t>;

Lengths Make(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    // runs of (count, length)
    Lengths l;
    for (auto [count, length] : runs) l.insert(l.end(), count, static_cast<uint16_t>(length));
    return l;
}

int Build(const Lengths& l, uint32_t s, CodeSet* set, int buildIncomplete = 0) {
    uint32_t bits = s == 0 ? 6 : (s == 19 ? 7 : 9);
    return BuildDecodeTables(l.data(), static_cast<uint32_t>(l.size()), s, bits, buildIncomplete, kLitLenRegion,
                             kCodeTablePoolSize - kLitLenRegion, set);
}

struct ResultCase {
    const char* name;
    Lengths lengths;
    uint32_t s;
    int result;
};

const ResultCase kResults[] = {
    {"no codes", Make({{30, 0}}), 0, 0},
    {"two one-bit codes", Make({{2, 1}}), 0, 0},
    {"a lone one-bit code", Make({{1, 1}, {5, 0}}), 0, 0},
    {"a lone two-bit code", Make({{1, 2}}), 0, 1},
    {"a lone fifteen-bit code", Make({{1, 15}}), 0, 1},
    {"one and two bits, one code short", Make({{1, 1}, {1, 2}}), 0, 1},
    {"one, two, two bits", Make({{1, 1}, {2, 2}}), 0, 0},
    {"three one-bit codes", Make({{3, 1}}), 0, 2},
    {"five two-bit codes", Make({{5, 2}}), 0, 2},
    {"over-subscribed only at the longest length", Make({{1, 1}, {1, 2}, {3, 3}}), 0, 2},
    {"fixed literal/length code", Make({{144, 8}, {112, 9}, {24, 7}, {8, 8}}), 257, 0},
    {"fixed distance code", Make({{30, 5}}), 0, 1},
    {"33 five-bit codes", Make({{33, 5}}), 0, 2},
    {"257 eight-bit literal/length codes", Make({{257, 8}}), 257, 2},
    {"256 eight-bit codes and one more of fifteen", Make({{256, 8}, {1, 15}}), 257, 2},
    {"code-length code, 19 of five bits", Make({{19, 5}}), 19, 1},
    {"code-length code, 16 of four bits", Make({{16, 4}, {3, 0}}), 19, 0},
};

class BuildResults : public InflateStateGuard, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(BuildResults, AsTheClassicBuilderGives) {
    const ResultCase& c = GetParam();
    CodeSet set;
    EXPECT_EQ(Build(c.lengths, c.s, &set), c.result);
    reference::TableShape shape;
    EXPECT_EQ(reference::BuildAndMeasure(c.lengths.data(), static_cast<uint32_t>(c.lengths.size()), c.s,
                                         c.s == 0 ? 6 : (c.s == 19 ? 7 : 9), &shape),
              c.result);
    if (c.result == 2) {
        EXPECT_EQ(set.root, nullptr);
    }
    bool none = std::all_of(c.lengths.begin(), c.lengths.end(), [](uint16_t l) { return l == 0; });
    if (none) {
        EXPECT_EQ(set.root, nullptr);
        EXPECT_EQ(set.lookupBits, 0u);
    }
    // an incomplete set is built only when asked for
    if (c.result == 1) {
        EXPECT_EQ(set.root, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, BuildResults, ::testing::ValuesIn(kResults),
                         [](const ::testing::TestParamInfo<ResultCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// An entry of the fast loop's packed form read back as op, bits and value,
// by the packed form's own description, so that a packing fault shows as a
// wrong symbol.
CodeEntry Unpacked(const CodeEntry& stored) {
    uint32_t w;
    std::memcpy(&w, &stored, 4);
    const auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
    const uint16_t value = static_cast<uint16_t>(w >> 16 & 0x7FFF);
    if (w & kFastLiteral) return {kOpLiteral, byte(w), value};
    if (w & kFastSpecial) {
        if (w & kFastLink) return {byte(kOpLiteral + (w >> 8 & 0xF)), byte(w), value};
        if (w & kFastEndOfBlock) return {kOpEndOfBlock, byte(w), value};
        return {kOpInvalid, 0, 0};
    }
    const uint32_t codeBits = w >> 8 & 0xF;
    return {byte((w & 0xFF) - codeBits), byte(codeBits), value};
}

// Every bit pattern of the longest length through the real tables: the entry
// reached (op, value), the bits it uses and the furthest bit a lookup needs.
std::vector<uint64_t> WalkAll(const CodeSet& set, uint32_t longest, bool packed = false) {
    std::vector<uint64_t> out(1u << longest);
    auto read = [packed](const CodeEntry& e) { return packed ? Unpacked(e) : e; };
    for (uint32_t p = 0; p < out.size(); ++p) {
        if (!set.root) continue;
        uint32_t bits = set.lookupBits, used = 0, reach = bits;
        CodeEntry e = read(set.root[p & ((1u << bits) - 1)]);
        while (e.op > kOpLiteral && e.op != kOpInvalid) {
            used += e.bits;
            uint32_t j = e.op - kOpLiteral;
            if (used + j > reach) reach = used + j;
            e = read(CodeTablePool[e.value + ((p >> used) & ((1u << j) - 1))]);
        }
        if (e.op != kOpInvalid) used += e.bits;
        out[p] = (static_cast<uint64_t>(e.op) << 40) | (static_cast<uint64_t>(e.value) << 16) |
                 (static_cast<uint64_t>(used) << 8) | reach;
    }
    return out;
}

// A random complete code of `codes` codes of at most 15 bits: split random
// leaves, sometimes the deepest ones to make long codes.
Lengths RandomComplete(std::mt19937& rng, uint32_t n, uint32_t codes, bool deep) {
    std::vector<uint32_t> leaves = {0};
    while (leaves.size() < codes) {
        size_t pick = rng() % leaves.size();
        if (deep && rng() % 4) pick = std::max_element(leaves.begin(), leaves.end()) - leaves.begin();
        if (leaves[pick] >= 15) {
            pick = std::min_element(leaves.begin(), leaves.end()) - leaves.begin();
            if (leaves[pick] >= 15) break;
        }
        uint32_t d = leaves[pick] + 1;
        leaves[pick] = d;
        leaves.push_back(d);
    }
    Lengths l(n, 0);
    std::vector<uint32_t> symbols(n);
    for (uint32_t i = 0; i < n; ++i) symbols[i] = i;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    for (size_t i = 0; i < leaves.size(); ++i) l[symbols[i]] = static_cast<uint16_t>(leaves[i]);
    return l;
}

TEST_F(BuildTables, DecodeEveryPatternAsTheStraightforwardTablesDo) {
    std::mt19937 rng(1951);
    uint32_t most[3] = {};
    for (int round = 0; round < 3000; ++round) {
        uint32_t kind = round % 3;  // literal/length, distance, code-length
        uint32_t n = kind == 0 ? 257 + rng() % 30 : kind == 1 ? 1 + rng() % 30 : 19;
        uint32_t s = kind == 0 ? 257 : kind == 1 ? 0 : 19;
        uint32_t codes = 2 + rng() % (n - 1 < 2 ? 1 : n - 1);
        if (codes > n) codes = n;
        Lengths l = RandomComplete(rng, n, codes, rng() % 2);
        if (kind == 2 && *std::max_element(l.begin(), l.end()) > 7) continue;
        // now and then one code of length 1 alone, or a set with codes missing
        if (round % 17 == 0) {
            std::fill(l.begin(), l.end(), 0);
            l[rng() % n] = 1;
        }
        bool dropOne = round % 13 == 0;
        if (dropOne) {
            for (auto& x : l)
                if (x) {
                    x = 0;
                    break;
                }
        }
        uint32_t longest = *std::max_element(l.begin(), l.end());
        uint32_t lookup = kind == 0 ? 9 : kind == 1 ? 6 : 7;
        // (an incomplete set is built only for the fixed distance codes: here
        // only its result is compared)
        CodeSet set;
        int r = BuildDecodeTables(l.data(), n, s, lookup, 0, kLitLenRegion,
                                  kCodeTablePoolSize - kLitLenRegion, &set);
        reference::TableShape shape;
        ASSERT_EQ(reference::BuildAndMeasure(l.data(), n, s, lookup, &shape), r);
        if (longest == 0 || r != 0) continue;
        EXPECT_EQ(set.lookupBits, shape.lookupBits);
        if (r == 0) most[kind] = std::max(most[kind], set.entries);
        std::vector<uint64_t> ref(1u << longest);
        reference::DecodeAllPatterns(l.data(), n, s, lookup, ref.data());
        ASSERT_EQ(WalkAll(set, longest), ref) << "round " << round;
        // Packed, as the decoder builds them, the tables decode every
        // pattern to the same symbol with the same bits and the same reach,
        // within the set's own region.
        CodeSet packed;
        const uint32_t region = kind == 0 ? kLitLenRegion : kind == 1 ? kDistRegion : kCodeLengthRegion;
        const uint32_t space = kind == 0 ? kLitLenSpace : kind == 1 ? kDistSpace : kCodeLengthSpace;
        ASSERT_EQ(BuildDecodeTables(l.data(), n, s, lookup, kBuildPacked, region, space, &packed), 0);
        std::vector<uint64_t> packedWalk = WalkAll(packed, longest, true);
        for (uint32_t p = 0; p < ref.size(); ++p) {
            bool invalid = (ref[p] >> 40) == kOpInvalid;  // nothing but the op to compare
            ASSERT_EQ(packedWalk[p] >> (invalid ? 40 : 0), ref[p] >> (invalid ? 40 : 0)) << "round " << round;
        }
        if (kind != 0) continue;
        // Paired, a root entry holds two literals exactly where the first
        // code and the whole code after it are literals within the root's
        // width, and then gives both with the bits of both.
        PairLiterals(packed);
        const uint32_t width = packed.lookupBits;
        for (uint32_t i = 0; i < (1u << width); ++i) {
            const uint64_t first = ref[i];
            const uint32_t firstBits = static_cast<uint32_t>(first >> 8 & 0xFF);
            const uint64_t second = ref[i >> firstBits];
            const uint32_t bothBits = firstBits + static_cast<uint32_t>(second >> 8 & 0xFF);
            const bool pair = (first >> 40) == kOpLiteral && (second >> 40) == kOpLiteral && bothBits <= width;
            uint32_t w;
            std::memcpy(&w, &packed.root[i], 4);
            // (bit 24 means a pair in a literal's entry only)
            ASSERT_EQ((w & kFastLiteral) && (w & kFastPair), pair) << "round " << round << " index " << i;
            if (!pair) continue;
            EXPECT_EQ(w & 0xFF, bothBits);
            EXPECT_EQ(w >> 16 & 0xFF, first >> 16 & 0xFF);
            EXPECT_EQ(w >> 8 & 0xFF, second >> 16 & 0xFF);
            EXPECT_EQ(w >> 25 & 0xF, firstBits);  // for the straightforward step, which takes the first alone
        }
    }
    EXPECT_LE(most[0], static_cast<uint32_t>(kLitLenSpace));
    EXPECT_LE(most[1], static_cast<uint32_t>(kDistSpace));
    EXPECT_LE(most[2], static_cast<uint32_t>(kCodeLengthSpace));
}

TEST_F(BuildTables, TheFixedSetsAreBuiltOnceAndDecodeAsTheRfcSays) {
    const CodeSet* lit = &FixedSets().litLen;
    const CodeSet* dist = &FixedSets().dist;
    EXPECT_EQ(lit, &FixedSets().litLen);
    EXPECT_EQ(lit->lookupBits, 7u);
    EXPECT_EQ(lit->entries, static_cast<uint32_t>(kFixedLitLenSpace));
    EXPECT_EQ(dist->lookupBits, 5u);
    EXPECT_EQ(dist->entries, static_cast<uint32_t>(kFixedDistSpace));
    Lengths l = Make({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
    std::vector<uint64_t> ref(512);
    reference::DecodeAllPatterns(l.data(), 288, 257, 7, ref.data());
    EXPECT_EQ(WalkAll(*lit, 9, true), ref);
    // the flat table decodes every pattern to the same symbol with the same
    // bits, in one lookup (only the lookahead differs)
    const CodeSet* flat = &FixedSets().flatLitLen;
    EXPECT_EQ(flat->lookupBits, 9u);
    EXPECT_EQ(flat->entries, static_cast<uint32_t>(kFixedFlatSpace));
    std::vector<uint64_t> flatWalk = WalkAll(*flat, 9, true);
    for (uint32_t p = 0; p < 512; ++p) {
        bool invalid = (ref[p] >> 40) == kOpInvalid;  // 286, 287: no bits to compare
        EXPECT_EQ(flatWalk[p] >> (invalid ? 40 : 8), ref[p] >> (invalid ? 40 : 8)) << p;
    }
    Lengths d = Make({{30, 5}});
    std::vector<uint64_t> refDist(32);
    reference::DecodeAllPatterns(d.data(), 30, 0, 5, refDist.data());
    EXPECT_EQ(WalkAll(*dist, 5, true), refDist);
    // distance codes 30 and 31 are invalid
    EXPECT_EQ(Unpacked(dist->root[0x0F]).op, kOpInvalid);  // 11110 reversed
    EXPECT_EQ(Unpacked(dist->root[0x1F]).op, kOpInvalid);
}

// Every complete distance set (up to 30 codes of up to 15 bits) fits its
// region. The layout depends only on how many codes each length has, so it is
// enough to go through those counts.
TEST_F(BuildTables, EveryCompleteDistanceSetFitsItsRegion) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "four million builds: left to the plain build";
#endif
    uint32_t count[16] = {};
    uint32_t most = 0;
    uint64_t sets = 0;
    std::vector<uint16_t> lengths;
    std::function<void(uint32_t, uint32_t, uint32_t)> walk = [&](uint32_t k, uint32_t open, uint32_t used) {
        if (open == 0) {
            lengths.clear();
            for (uint32_t len = 1; len <= 15; ++len) lengths.insert(lengths.end(), count[len], static_cast<uint16_t>(len));
            CodeSet set;
            ASSERT_EQ(BuildDecodeTables(lengths.data(), static_cast<uint32_t>(lengths.size()), 0, 6, 0, kDistRegion, kDistSpace, &set),
                      0);
            most = std::max(most, set.entries);
            ++sets;
            return;
        }
        if (k > 15) return;
        for (uint32_t x = 0; x <= open && used + x <= 30; ++x) {
            uint32_t left = open - x;
            if (left > 30 - used - x || (left && k == 15)) continue;
            count[k] = x;
            walk(k + 1, left * 2, used + x);
            count[k] = 0;
        }
    };
    walk(1, 2, 0);
    EXPECT_EQ(sets, 4309772u);
    EXPECT_EQ(most, static_cast<uint32_t>(kDistSpace));
}

}  // namespace

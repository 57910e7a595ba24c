// Differential tests of the Deflate decoder: zlib's raw Deflate streams of many
// kinds must come back byte for byte, in file mode through the 2048-byte
// flushes and in memory mode; and on every stream, good or damaged, the real
// decoder must do exactly what the straightforward one does: the same result,
// the same output, the same refills and flushes in the same order, and no
// more input taken.
#include <gtest/gtest.h>

#include <memory>

#include "support/inflate_harness.h"

namespace inflate_test {
namespace {

using InflateZlib = InflateStateGuard;

int ExpectSameAsReference(const Bytes& stream, std::vector<uint32_t> pieces, const char* what) {
    FileRun real = RunFile(Decoder::Real, stream, pieces);
    FileRun ref = RunFile(Decoder::Reference, stream, pieces);
    EXPECT_EQ(real.result, ref.result) << what;
    EXPECT_EQ(real.output, ref.output) << what;
    EXPECT_EQ(real.events, ref.events) << what;
    EXPECT_LE(real.taken, ref.taken) << what;
    EXPECT_EQ(real.tail, ref.tail) << what;
    return real.result;
}

void ExpectRoundTrip(const Bytes& data, const Bytes& stream, const std::string& what) {
    // zlib itself agrees
    {
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        Bytes back(data.size() + 1);
        z.next_in = const_cast<uint8_t*>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = back.data();
        z.avail_out = static_cast<uInt>(back.size());
        ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << what;
        ASSERT_EQ(z.total_out, data.size());
        inflateEnd(&z);
    }
    FileRun f = RunFile(Decoder::Real, stream);
    ASSERT_EQ(f.result, 0) << what;
    ASSERT_EQ(f.output, data) << what;
    ASSERT_EQ(f.tail, data.size() % 2048) << what;
    MemoryRun m = RunMemory(Decoder::Real, stream, static_cast<uint32_t>(data.size()));
    ASSERT_EQ(m.result, 0) << what;
    ASSERT_EQ(m.output, data) << what;
}

struct Strategy {
    int strategy;
    const char* name;
};
const Strategy kStrategies[] = {{Z_DEFAULT_STRATEGY, "default"}, {Z_FILTERED, "filtered"},
                                {Z_HUFFMAN_ONLY, "huffman-only"}, {Z_RLE, "rle"},
                                {Z_FIXED, "fixed"}};

TEST_F(InflateZlib, EveryKindSizeLevelAndStrategyComesBack) {
    const size_t sizes[] = {0, 1, 2, 3, 257, 258, 259, 2047, 2048, 2049, 4095, 4097, 32767, 32768, 32769, 65536, 98305};
    uint32_t seed = 1;
    int streams = 0;
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs, Kind::ShortPeriod, Kind::Mixed, Kind::Sparse}) {
        for (size_t size : sizes) {
            Bytes data = MakeData(kind, size, seed++);
            for (int level = 0; level <= 9; ++level) {
                for (const Strategy& st : kStrategies) {
                    if (level == 0 && st.strategy != Z_DEFAULT_STRATEGY) continue;
                    // the larger sizes at a few levels only, to keep the run short
                    if (size > 40000 && level % 3 != 0) continue;
                    std::string what = std::to_string(static_cast<int>(kind)) + "/" + std::to_string(size) + "/" +
                                       std::to_string(level) + "/" + st.name;
                    Bytes stream = Deflate(data, level, st.strategy);
                    ExpectRoundTrip(data, stream, what);
                    ExpectSameAsReference(stream, {}, what.c_str());
                    if (::testing::Test::HasFailure()) return;
                    ++streams;
                }
            }
        }
    }
    EXPECT_GT(streams, 2000);
}

TEST_F(InflateZlib, ManyBlocksSmallWindowsAndMemLevels) {
    std::mt19937 rng(42);
    for (int round = 0; round < 120; ++round) {
        Kind kind = static_cast<Kind>(rng() % 6);
        Bytes data = MakeData(kind, rng() % 150000, rng());
        int level = static_cast<int>(rng() % 10);
        int strategy = kStrategies[rng() % 5].strategy;
        Bytes stream;
        switch (round % 4) {
            case 0: stream = DeflatePieces(data, level, strategy, 1 + rng() % 9000, Z_FULL_FLUSH); break;
            case 1: stream = DeflatePieces(data, level, strategy, 1 + rng() % 9000, Z_SYNC_FLUSH); break;
            case 2: stream = DeflatePieces(data, level, strategy, 1 + rng() % 9000, Z_BLOCK); break;
            default: stream = Deflate(data, level, strategy, 1 + static_cast<int>(rng() % 9), 9 + static_cast<int>(rng() % 7)); break;
        }
        std::string what = "round " + std::to_string(round);
        ExpectRoundTrip(data, stream, what);
        ExpectSameAsReference(stream, {}, what.c_str());
    }
}

TEST_F(InflateZlib, RefillsOfEverySizeGiveTheSameCallsAsTheStraightforwardDecoder) {
    // pieces as a disk boundary can cut them: short ones, single bytes, odd sizes;
    // and data after the stream, which the refill goes on handing out
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        Bytes data = MakeData(static_cast<Kind>(rng() % 6), rng() % 70000, rng());
        Bytes stream = Deflate(data, static_cast<int>(rng() % 10), kStrategies[rng() % 5].strategy);
        if (round % 3 == 0) {
            Bytes junk = MakeData(Kind::Random, 1 + rng() % 3000, rng());
            stream.insert(stream.end(), junk.begin(), junk.end());
        }
        std::vector<uint32_t> pieces;
        switch (round % 5) {
            case 0: pieces = {2048}; break;
            case 1: pieces = {1}; break;
            case 2: pieces = {static_cast<uint32_t>(1 + rng() % 20)}; break;
            default:
                for (int i = 0; i < 200; ++i) pieces.push_back(1 + rng() % 2048);
                break;
        }
        FileRun real = RunFile(Decoder::Real, stream, pieces);
        ASSERT_EQ(real.result, 0);
        ASSERT_EQ(real.output, data);
        ExpectSameAsReference(stream, pieces, ("round " + std::to_string(round)).c_str());
    }
}

TEST_F(InflateZlib, DamagedStreamsBehaveExactlyAsTheStraightforwardDecoder) {
    // flipped bits, cut streams, random bytes: always a result, and always the
    // same one, with the same output and the same calls
    std::mt19937 rng(1996);
    std::vector<Bytes> good;
    for (int i = 0; i < 24; ++i) {
        Bytes data = MakeData(static_cast<Kind>(i % 6), 200 + rng() % 40000, rng());
        good.push_back(Deflate(data, i % 10, kStrategies[i % 5].strategy));
    }
    int results[3] = {};
    for (int round = 0; round < 6000; ++round) {
        Bytes s = good[rng() % good.size()];
        switch (round % 4) {
            case 0:
            case 1: {
                int flips = 1 + static_cast<int>(rng() % 4);
                for (int f = 0; f < flips && !s.empty(); ++f) s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            }
            case 2:
                if (!s.empty()) s[rng() % std::min<size_t>(s.size(), 64)] = static_cast<uint8_t>(rng());  // headers
                s.resize(rng() % (s.size() + 1));
                break;
            default: s = MakeData(Kind::Random, rng() % 600, rng()); break;
        }
        std::vector<uint32_t> pieces = {round % 7 == 0 ? 1u : round % 7 == 1 ? 5u : 2048u};
        ClearWindow(Decoder::Real);
        ClearWindow(Decoder::Reference);
        int r = ExpectSameAsReference(s, pieces, ("round " + std::to_string(round)).c_str());
        if (::testing::Test::HasFailure()) return;
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 2);
        results[r]++;
        ClearWindow(Decoder::Real);
        ClearWindow(Decoder::Reference);
        MemoryRun mReal = RunMemory(Decoder::Real, s, 70000);
        MemoryRun mRef = RunMemory(Decoder::Reference, s, 70000);
        ASSERT_EQ(mReal.result, mRef.result);
        ASSERT_EQ(mReal.output, mRef.output);
    }
    // the mix reached every result
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[1], 0);
    EXPECT_GT(results[2], 0);
}

TEST_F(InflateZlib, ShortStreamsInBlocksOfTheirExactSize) {
    // memory mode reads the stored stream where it lies: the fast loop's word
    // reads must stay inside it (checked under AddressSanitizer)
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        Bytes data = MakeData(static_cast<Kind>(rng() % 6), rng() % 120, rng());
        Bytes stream = Deflate(data, static_cast<int>(rng() % 10), kStrategies[rng() % 5].strategy);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size()]);
        std::memcpy(exact.get(), stream.data(), stream.size());
        Bytes out(data.size() + 1);
        Inflate.window = WindowOf(Decoder::Real);
        ASSERT_EQ(InflateToMemory(exact.get(), static_cast<uint32_t>(stream.size()), out.data(),
                                  static_cast<uint32_t>(data.size())),
                  0);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(data.size())), data);
    }
}

TEST_F(InflateZlib, ALargeSingleStreamComesBack) {
    Bytes data = MakeData(Kind::Mixed, 3 << 20, 99);
    Bytes stream = Deflate(data, 6);
    ExpectRoundTrip(data, stream, "3 MiB");
}

}  // namespace
}  // namespace inflate_test

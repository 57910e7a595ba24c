// The CRC-32 against zlib's, at every alignment and length around the
// eight-byte steps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decode/crc32.h"

namespace {

TEST(Crc32, MatchesZlibForEveryLengthAndStart) {
    BuildCrcTable();
    std::mt19937 random(7);
    std::vector<uint8_t> data(300);
    for (uint8_t& b : data) b = uint8_t(random());
    for (size_t start = 0; start < 9; ++start)
        for (size_t length = 0; start + length <= data.size(); length += 1 + length / 16) {
            Crc.Register = 0xFFFFFFFFu;
            UpdateCrc(data.data() + start, uint32_t(length));
            ASSERT_EQ(~Crc.Register, uint32_t(crc32(0, data.data() + start, uInt(length))))
                << start << " " << length;
        }
}

// Long runs take another path on the host (64 bytes folded at a time, then
// 16, then the tables): every length around those steps, at odd starts and
// from a running register, as the member check runs it over 2048-byte pieces.
TEST(Crc32, MatchesZlibAroundTheFoldingSteps) {
    BuildCrcTable();
    std::mt19937 random(11);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data) b = uint8_t(random());
    std::vector<uint32_t> lengths;
    for (uint32_t base : {255u, 256u, 320u, 336u, 2048u, 65536u})
        for (uint32_t extra = 0; extra < 80; ++extra) lengths.push_back(base + extra);
    for (size_t start : {0, 1, 5, 8, 13})
        for (uint32_t length : lengths) {
            const uint32_t running = 0x9E3779B9u;
            EXPECT_EQ(~Crc32Update(~running, data.data() + start, length),
                      uint32_t(crc32(running, data.data() + start, length)))
                << start << " " << length;
        }
}

TEST(Crc32, RunsOnAcrossPieces) {
    BuildCrcTable();
    std::vector<uint8_t> data(5000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    Crc.Register = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 13)
        UpdateCrc(data.data() + at, uint32_t(std::min<size_t>(13, data.size() - at)));
    EXPECT_EQ(~Crc.Register, uint32_t(crc32(0, data.data(), uInt(data.size()))));
}

}  // namespace

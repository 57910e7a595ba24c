// The CRC-32 against zlib's, at every alignment and length around the
// eight-byte steps.
#include <gtest/gtest.h>
#include <zlib.h>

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
            Crc.reg = 0xFFFFFFFFu;
            UpdateCrc(data.data() + start, uint32_t(length));
            ASSERT_EQ(~Crc.reg, uint32_t(crc32(0, data.data() + start, uInt(length))))
                << start << " " << length;
        }
}

TEST(Crc32, RunsOnAcrossPieces) {
    BuildCrcTable();
    std::vector<uint8_t> data(5000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    Crc.reg = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 13)
        UpdateCrc(data.data() + at, uint32_t(std::min<size_t>(13, data.size() - at)));
    EXPECT_EQ(~Crc.reg, uint32_t(crc32(0, data.data(), uInt(data.size()))));
}

}  // namespace

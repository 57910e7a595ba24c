// SHA-256 (FIPS 180-4), for the digest an Authenticode signature holds:
// verify computes the file's own and compares them, without a library.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace sfxtool {

class Sha256 {
public:
    Sha256();
    void Add(std::span<const uint8_t> bytes);
    std::array<uint8_t, 32> Finish();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    uint64_t length_ = 0;  // bytes added
};

}  // namespace sfxtool

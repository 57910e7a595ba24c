/*
 * Computes the PE CheckSum field over a file that is given in pieces, stores it in the head,
 * decides whether the field may be filled at all and reads the build's TimeDateStamp from
 * SOURCE_DATE_EPOCH. PeChecksum carries three things across Add calls: a folded running sum, the
 * byte count and one held-over odd byte. Because of that byte, the pieces may split a 16-bit word
 * anywhere.
 */
#include "marlup-sfx/pe_checksum.h"

#include <cstdlib>
#include <string>

#include "format/config_block.h"
#include "marlup-sfx/tool_error.h"

namespace sfxtool {

void PeChecksum::Add(std::span<const uint8_t> bytes) {
    size_t i = 0;
    auto add = [this](uint32_t word) {
        sum_ += word;
        // Folding the carry back after every word keeps sum_ at most 0x10000 plus a word, so it
        // can never overflow 32 bits.
        sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    };
    // A byte held from the previous piece is the low byte, and this piece's first byte completes
    // the word: pieces {0x01} then {0x02, ...} add 0x0201.
    if (pending_ >= 0 && !bytes.empty()) {
        add(uint32_t(pending_) | uint32_t(bytes[0]) << 8);
        pending_ = -1;
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) add(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8);
    if (i < bytes.size()) pending_ = bytes[i];
    size_ += bytes.size();
}

uint32_t PeChecksum::Value() const {
    uint32_t sum = sum_;
    // An odd last byte counts as a word with a zero high byte.
    if (pending_ >= 0) {
        sum += uint32_t(pending_);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // A last fold catches the carry the odd byte may have made. Adding size_ then wraps to 32
    // bits.
    sum = ((sum >> 16) + sum) & 0xFFFF;
    return uint32_t(sum + size_);
}

bool ChecksumOutsideCrc(uint32_t flags, bool withCrc) { return !withCrc || (flags & kSfxCrcFromSections); }

void StoreChecksum(std::vector<uint8_t>& head, const PeImage& image,
                   const std::vector<std::span<const uint8_t>>& pieces) {
    // The field is zeroed before summing because Add requires it to count as zero, and the pieces
    // are expected to cover head's bytes.
    WriteLe32(&head[ChecksumOffset(image)], 0);
    PeChecksum sum;
    for (const std::span<const uint8_t>& piece : pieces) sum.Add(piece);
    WriteLe32(&head[ChecksumOffset(image)], sum.Value());
}

bool SourceDateEpochStamp(uint32_t* stamp) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch) return false;
    const std::string text = epoch;
    // Capping the text at 18 digits keeps stoull from overflowing. The range check below then
    // rejects anything past 32 bits.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        ThrowToolError("SOURCE_DATE_EPOCH is '" + text + "', not a number of seconds");
    const unsigned long long seconds = std::stoull(text);
    if (seconds > UINT32_MAX)
        ThrowToolError("SOURCE_DATE_EPOCH is " + text + ", later than the PE header's TimeDateStamp can hold (2106)");
    *stamp = uint32_t(seconds);
    return true;
}

}  // namespace sfxtool

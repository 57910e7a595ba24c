// The PE image's CheckSum field, as Windows' CheckSumMappedFile computes it:
// the file's 16-bit little-endian words added with their carries folded back
// in, the field itself counted as zero, plus the file's length. Windows only
// checks it for drivers and system DLLs, but signing tools and scanners
// compare it, and a stale one marks a file changed after its link.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "marlup-sfx/pe_image.h"

namespace sfxtool {

class PeChecksum {
public:
    // The next bytes of the file, in order, from its first byte on. The
    // CheckSum field must hold zero in them.
    void Add(std::span<const uint8_t> bytes);
    // The field's value for a file of the bytes added so far.
    uint32_t Value() const;

private:
    uint32_t sum_ = 0;
    uint64_t size_ = 0;
    int pending_ = -1;  // the low byte of a word whose high byte is still to come
};

// Whether the builder may fill in the CheckSum field: only when the header
// CRC leaves the NT headers out (the default, and --no-crc). A CRC from the
// file's start covers the field, and the field would cover the CRC.
bool ChecksumOutsideCrc(uint32_t flags, bool withCrc);

// The file's CheckSum computed over the pieces (the whole file, in order,
// head first, its field zero) and stored in head.
void StoreChecksum(std::vector<uint8_t>& head, const PeImage& image,
                   const std::vector<std::span<const uint8_t>>& pieces);

// The file offset of the CheckSum field.
inline uint32_t ChecksumOffset(const PeImage& image) { return image.OptionalHeaderOffset() + kOhCheckSum; }

// The builder's TimeDateStamp: SOURCE_DATE_EPOCH's value when it is set, so
// that a rebuild gives the same bytes; nothing when it is not set (the
// stub's own stands). Throws ToolError for a value that is no number of
// seconds or does not fit the 32-bit field.
bool SourceDateEpochStamp(uint32_t* stamp);

}  // namespace sfxtool

// An Authenticode signature as signing tools add it to a built file: a
// certificate table appended after the last section, named by the security
// entry of the data directories (the one entry that holds a file offset).
#pragma once
#include <cstdint>
#include <span>

#include "marlup-sfx/pe_image.h"

namespace sfxtool {

struct SignatureInfo {
    bool present = false;       // the security entry names a table
    uint32_t offset = 0;        // its file offset
    uint32_t size = 0;
    bool afterSections = false;  // it starts at or after the last section's data
    bool inFile = false;         // it lies wholly inside the file
};

SignatureInfo FindSignature(std::span<const uint8_t> file, const PeImage& image);
SignatureInfo FindSignature(uint64_t fileSize, const PeImage& image);

}  // namespace sfxtool

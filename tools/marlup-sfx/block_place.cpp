#include "marlup-sfx/block_place.h"

#include "container/config_block.h"

namespace sfxtool {

namespace {

// Below this section alignment Windows maps the image flat, file offset
// for offset, and the raw offsets of the section table mean something else.
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kLoaderRawRounding = 512;

}  // namespace

uint64_t LoaderRawOffset(const PeSection& section) {
    return section.rawOffset & ~uint64_t(kLoaderRawRounding - 1);
}

bool FindBlockPlace(const PeImage& image, uint64_t fileSize, BlockPlace* place, std::string* why) {
    if (image.sectionAlignment < kPageSize) {
        *why = "its sections are aligned below a page (" + std::to_string(image.sectionAlignment) +
               " bytes), a layout Windows maps differently from the section table; no stub has it";
        return false;
    }
    const PeSection* data = nullptr;
    for (const PeSection& s : image.sections)
        if ((s.characteristics & kScnInitializedData) && (s.characteristics & kScnMemWrite)) {
            data = &s;
            break;
        }
    if (!data) {
        *why = "no section of writable data, whose first bytes are a stub's configuration block";
        return false;
    }
    // The loader maps at most the raw size from the file (and no more than
    // the size in memory); past that the section is zeros.
    const uint64_t from = LoaderRawOffset(*data);
    const bool mapped = data->rawSize >= kConfigBlockSize && (data->virtualSize == 0 || data->virtualSize >= kConfigBlockSize);
    if (!mapped || from + kConfigBlockSize > fileSize) {
        *why = "its data section '" + data->name + "' maps fewer than a configuration block's " +
               std::to_string(kConfigBlockSize) + " bytes from the file";
        return false;
    }
    place->offset = from;
    place->section = data;
    return true;
}

}  // namespace sfxtool

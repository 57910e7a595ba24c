// Where the loader maps the stub's configuration block. The stub takes its
// block by address (its first data bytes, placed there by the link order of
// cmake/stub.cmake) and never searches for it; so a reader of the file must
// take the bytes the loader maps at that address, not the first or only
// copy of the marker it finds. The builder checks a stub by the same rule.
//
// This holds while the stub's code is the genuine one: a hostile file can
// always change the code that reads the block, and no reading of the file
// can tell what changed code would do.
#pragma once
#include <cstdint>
#include <string>

#include "marlup-sfx/pe_image.h"

namespace sfxtool {

// The file offset from which Windows maps a section's raw data: with the
// usual alignments (a section alignment of a page or more), the loader
// rounds PointerToRawData down to a multiple of 512, whatever the file
// alignment says.
uint64_t LoaderRawOffset(const PeSection& section);

struct BlockPlace {
    uint64_t offset = 0;          // in the file
    const PeSection* section = nullptr;
};

// The block's place: the first bytes of the stub's data section, as the
// loader maps them. That section is the first in the table that holds
// initialised, writable data (.data); the loader goes by addresses and
// flags, never by names, and the stub writes to that section, so its flags
// are what they are. Fails with the reason when the image has no such
// section, when it maps fewer than the block's 60 bytes there from the
// file, or when its sections lie below a page apart (such images are mapped
// as they lie in the file, which this reader does not follow).
bool FindBlockPlace(const PeImage& image, uint64_t fileSize, BlockPlace* place, std::string* why);

}  // namespace sfxtool

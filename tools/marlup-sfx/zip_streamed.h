// Archives written by streaming tools (zip to a pipe, jar) leave the CRC and
// sizes out of their local headers and put them in a data descriptor after
// the data. The self-extractor reads members front to back from their local
// headers, so such an archive is rewritten with the values in place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

// When a member of `zip` (read from `bytes`) carries a data descriptor,
// replaces `bytes` by the same archive with the CRC and sizes from the
// central directory in every local header. Plain members lose the
// descriptor and its flag; encrypted ones keep the flag (their password
// check byte depends on it) with a descriptor of the signed 16-byte form the
// self-extractor passes over. Member data is copied unchanged. Returns true
// when it rewrote the archive; false with *error set when a descriptor is
// not where the central directory puts the data's end.
// zip, writing to a file while it reads a pipe, ends the archive with a
// Zip64 end record and its locator although the end record holds every
// value. When the Zip64 pair stands right before the end record and says
// what the end record says, it is removed from `bytes` (the offsets before
// it stand as they were); true when it was. The self-extractor reads 32-bit
// records only.
bool DropRedundantZip64End(std::vector<uint8_t>& bytes);

// Also rewritten: local headers with Zip64 fields for sizes that fit 32
// bits (as the central directory's do), written without them; a Zip64
// member's descriptor, with 8-byte sizes, goes as the others do.
bool RewriteStreamedMembers(std::vector<uint8_t>& bytes, const ZipArchive& zip, bool* rewritten,
                            std::string* error);

}  // namespace sfxtool

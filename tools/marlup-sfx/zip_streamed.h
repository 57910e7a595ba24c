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
bool RewriteStreamedMembers(std::vector<uint8_t>& bytes, const ZipArchive& zip, bool* rewritten,
                            std::string* error);

}  // namespace sfxtool

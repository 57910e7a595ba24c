// The central directory of a self-extractor's archive, which ZIP tools list,
// against the local headers that the self-extractor itself walks. A crafted
// archive can make them disagree (a record hidden where the walk goes but no
// directory entry points, a folder entry whose data the walk reads as
// records), and then a listing by another tool hides what the file unpacks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/sfx_input.h"

namespace sfxtool {

struct CentralEntry {
    uint64_t localOffset = 0;  // from the start of the file, as stored
    std::string name;
    // What ZIP tools read the member's data by; the self-extractor reads it
    // by its local header's copies.
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
};

// Reads the central directory that the end record at the block's end-record
// offset names, one header at a time. False with a reason when there is
// none to read.
bool ReadCentralDirectory(const InputFile& file, const ConfigBlock& config, std::vector<CentralEntry>* entries,
                          std::string* why);

// Each place where the walk and the directory disagree, as a line of text
// (names as the archive's bytes; the caller converts and escapes them via
// `show`). Empty when they agree. fileSize keeps an offset that the
// directory places past the end of the file from being shown as a place.
std::vector<std::string> WalkDisagreements(const WalkResult& walk, const std::vector<CentralEntry>& central,
                                           const std::function<std::string(const std::string&)>& show,
                                           uint64_t fileSize);

}  // namespace sfxtool

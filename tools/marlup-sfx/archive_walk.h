// The members of a self-extractor's archive as the self-extractor meets them:
// its local headers, read from the archive offset in file order with the
// rules of its own record walk. The central directory is passed over, never
// used to find a member.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/member_names.h"
#include "format/zip_records.h"

namespace sfxtool {

struct WalkedMember {
    uint64_t offset = 0;  // of its local header
    std::string name;     // the archive's bytes
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    bool folder = false;  // the name's last character is '/' or '\\'
    bool Encrypted() const { return flags & kZipFlagEncrypted; }
};

struct WalkResult {
    std::vector<WalkedMember> members;
    bool reachedEnd = false;  // the end-of-central-directory record ended the walk
    std::string problem;      // why the walk stopped early, in the self-extractor's terms
    uint64_t stoppedAt = 0;   // the offset of the record it stopped at
};

// Walks from `start` (the archive offset) to the end record. The walk stops
// at the first record the self-extractor would refuse and says why: a
// record it cannot read, or a folder entry that claims content (damaged:
// the self-extractor stops before it looks for the next record). Members it
// refuses for their method are listed, and the walk goes on past them. `step`
// reads names character by character in the self-extractor's code page (or
// UTF-8), as it tells folder entries.
WalkResult WalkArchive(std::span<const uint8_t> file, uint64_t start, NameCharStep step = NameStepSingleByte);
// The same over a file read piece by piece: read(offset, into, length) gives
// exactly length bytes or false; size is the file's size.
using ReadBytes = std::function<bool(uint64_t offset, void* into, size_t length)>;
WalkResult WalkArchive(const ReadBytes& read, uint64_t size, uint64_t start, NameCharStep step = NameStepSingleByte);

}  // namespace sfxtool

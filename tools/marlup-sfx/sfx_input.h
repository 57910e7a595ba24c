// A self-extractor opened for reading by info, list, verify and run: a
// regular file whose bytes are read only where they are needed, each read
// checked against the file's size, so that the tool's memory stays small
// however large (or hostile) the file is.
//
// The configuration block is read where the loader maps it: the stub takes
// its block by address, the first bytes of its data section
// (marlup-sfx/block_place.h), never by searching for the marker. A block
// there without the standard marker is refused (the stub refuses itself),
// and so is a marker anywhere else in the header region or the mapped data:
// a second block that some reader could take for the real one.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"

namespace sfxtool {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path; refuses anything but a regular file. False with a reason.
    bool Open(const std::string& path, std::string* error);
    const std::string& Path() const { return path_; }
    uint64_t Size() const { return size_; }
    // Exactly length bytes from offset, or false when the file does not hold
    // them (or the read fails).
    bool ReadAt(uint64_t offset, void* into, size_t length) const;
    // Up to length bytes from offset, cut at the file's end.
    std::vector<uint8_t> ReadUpTo(uint64_t offset, size_t length) const;
    // Calls visit with the bytes [offset, offset + length) in pieces of at
    // most 64 KiB, in order; false when the file does not hold them all.
    bool Stream(uint64_t offset, uint64_t length,
                const std::function<void(uint64_t at, std::span<const uint8_t>)>& visit) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string path_;
};

// The PE headers and the section table, read without the sections' data.
bool ReadPeHeaders(const InputFile& file, PeImage* image, std::string* error);

struct LoadedBlock {
    uint64_t offset = 0;            // of the marker in the file
    uint8_t bytes[kConfigBlockSize] = {};
    ConfigBlock config;
    std::string section;            // the name of the section that holds it
    PeImage image;
};

// Finds the block as the loader maps it and checks that no other copy of
// the marker stands in the header region. False with a reason ("PATH: ...")
// when there is no such block or more than one.
bool FindLoadedBlock(const InputFile& file, LoadedBlock* block, std::string* error);

// The header CRC as the stub computes it, read from the file piece by piece:
// the region [0, archiveOffset) with the block's CRC field as zero, from the
// start point the flags choose. nullopt where the stub would refuse.
std::optional<uint32_t> ComputeHeaderCrc(const InputFile& file, const LoadedBlock& block);

// A self-extractor as info, list, verify and run start with it: the file
// opened and its configuration block found as the loader maps it.
class SelfExtractor {
public:
    // Throws ToolError ("PATH: why") when the file cannot be read or holds
    // no single configuration block.
    explicit SelfExtractor(const std::string& path);
    const std::string& Path() const { return file_.Path(); }
    const InputFile& File() const { return file_; }
    const LoadedBlock& Block() const { return block_; }
    const ConfigBlock& Config() const { return block_.config; }
    // The five ConfigStrings as the stub reads them (at most
    // kConfigStringsMax bytes); nullopt when the block names none or places
    // them outside the header region.
    std::optional<ConfigStrings> Strings() const;
    // The archive's local headers, walked from the archive offset, the
    // names read with `step`: by default the one of the form the file
    // records (UTF-8 in Unicode mode, else its code page).
    WalkResult Walk(NameCharStep step = nullptr) const;

private:
    InputFile file_;
    LoadedBlock block_;
};

}  // namespace sfxtool

// Stub + archive + configuration -> a self-extractor.
//
// The result is the stub's image with one more section, `_marlup_`, which
// holds the configuration strings and the archive, whose offsets count from
// the start of the new file (so that any ZIP tool reads the self-extractor
// as an archive). The header region (the stub and the strings) is made
// last, once the archive's size is known: the configuration block inside
// the stub's data is filled in, its header CRC after every other byte of
// the region is final.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"

namespace sfxtool {

// A stub checked for the builder's needs: a PE image with one configuration
// block, not built yet, with room for one more section header.
struct Stub {
    std::string path;
    std::vector<uint8_t> bytes;
    PeImage image;
    size_t blockOffset = 0;
};
// Throws ToolError naming the stub when it cannot be used.
Stub ReadStub(const std::string& path);

// Where things go, known before the archive is: the stub's image ends at
// stubEnd, the new section starts at sectionStart with the strings, and the
// archive follows them at archiveOffset.
struct SfxPlan {
    uint32_t stubEnd = 0;
    uint32_t sectionStart = 0;
    uint32_t stringsOffset = 0;  // 0: no strings
    uint32_t archiveOffset = 0;
    std::vector<uint8_t> strings;
};
SfxPlan PlanSelfExtractor(const Stub& stub, const std::string (&strings)[kConfigStringCount], bool anyString);

// What the header region says about the archive.
struct ArchiveFacts {
    uint64_t size = 0;               // from its first byte to the end of its end record
    uint64_t endRecord = 0;          // the end record's offset from the archive's first byte
    uint64_t totalUncompressed = 0;
};

struct HeaderRegion {
    std::vector<uint8_t> bytes;  // [0, archiveOffset)
    uint64_t padding = 0;        // zero bytes after the archive, to the section's end
};
// Throws ToolError naming archiveName (or the stub) when the result would
// not fit what the self-extractor or the image format can hold.
HeaderRegion MakeHeaderRegion(const Stub& stub, const SfxPlan& plan, const ArchiveFacts& archive, uint32_t flags,
                              bool noCrc, const std::string& archiveName);

// The reseal of a header region, shared by a new self-extractor and by a
// disk set's first file, which is one cut shorter: the appended section's
// sizes with SizeOfImage and SizeOfInitializedData to match (the section's
// header at sectionHeader; previousRawSize is what it said before, 0 for a
// new section), then the configuration block with its header CRC, computed
// last over head, which is [0, archiveOffset).
void ResealSection(std::vector<uint8_t>& head, const PeImage& image, uint32_t sectionHeader, uint32_t virtualAddress,
                   uint32_t virtualSize, uint32_t previousRawSize, uint32_t rawSize);
// Throws ToolError naming `who` when the CRC cannot be computed.
void ResealBlock(std::vector<uint8_t>& head, size_t blockOffset, ConfigBlock config, bool withCrc,
                 const std::string& who);

// A ready ZIP archive's bytes, checked for what the self-extractor can read,
// with its offsets moved in place to count from plan.archiveOffset. Returns
// the span of the archive within `zip` and fills *facts and *members. What
// it took differently from how the bytes stand (a comment length that runs
// past the end of the file, written as the comment there is; a spanning
// marker left out) is added to *notes, one line each, when notes is given.
std::span<const uint8_t> PlaceArchive(const SfxPlan& plan, std::vector<uint8_t>& zip, const std::string& name,
                                      ArchiveFacts* facts, size_t* members, std::vector<std::string>* notes = nullptr);

// The whole of it for a ready archive held in memory: the archive checked
// and placed, and the header region made for it.
struct AssembleInput {
    std::string archiveName;  // what messages call the archive (its file)
    std::vector<uint8_t> archive;
    std::string strings[kConfigStringCount];
    bool anyString = false;  // false: no ConfigStrings at all
    uint32_t flags = 0;
    bool noCrc = false;
};

// The self-extractor in three pieces, written one after the other: the
// header region, the archive (moved in from the input and relocated where it
// lies, not copied), and the zero fill to the end of the section.
struct Assembled {
    std::vector<uint8_t> head;  // [0, archiveOffset)
    std::vector<uint8_t> archive;
    size_t archiveBegin = 0, archiveEnd = 0;  // the archive's bytes within `archive`
    std::vector<uint8_t> padding;
    size_t members = 0;
    uint32_t archiveOffset = 0;
    std::vector<std::string> notes;  // PlaceArchive's notes

    std::vector<std::span<const uint8_t>> Pieces() const;
    size_t Size() const { return head.size() + (archiveEnd - archiveBegin) + padding.size(); }
};
Assembled AssembleSelfExtractor(const Stub& stub, AssembleInput input);

}  // namespace sfxtool

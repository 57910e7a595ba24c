// A small reader of PE32 and PE32+ images, as much as the tool needs: the
// headers the builder patches, the section table, the data directories, the
// export directory's module name and the resource tree. Everything is read
// from a byte image of the file with every offset checked against its size;
// a damaged image gives an error text, never a read past the end.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "format/pe_layout.h"

namespace sfxtool {

using Bytes = std::span<const uint8_t>;

// The fields' places and values: format/pe_layout.h, shared with
// stub-finish, the tests and the stub's own entry-point check.

struct PeSection {
    std::string name;  // up to 8 bytes, without padding zeros
    uint32_t headerOffset = 0;  // file offset of its 40-byte header
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

struct PeDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct PeImage {
    uint32_t ntOffset = 0;  // e_lfanew
    uint16_t machine = 0;
    uint32_t timeDateStamp = 0;
    uint16_t optionalHeaderSize = 0;
    uint16_t magic = 0;
    uint32_t entryPoint = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint16_t subsystem = 0;
    uint32_t symbolTableOffset = 0;
    uint32_t fileSize = 0;  // of the file the image was read from
    std::vector<PeDirectory> directories;
    std::vector<PeSection> sections;

    bool Pe32Plus() const { return magic == kMagicPe32Plus; }
    uint32_t FileHeaderOffset() const { return ntOffset + kNtFileHeader; }
    uint32_t OptionalHeaderOffset() const { return ntOffset + kNtOptionalHeader; }
    // The file offset of a data directory's entry (its RVA; its size follows).
    uint32_t DirectoryEntryOffset(uint32_t index) const {
        return OptionalHeaderOffset() + OhDirectoryEntry(Pe32Plus(), index);
    }
    uint32_t SectionTableOffset() const { return OptionalHeaderOffset() + optionalHeaderSize; }
    uint32_t SectionTableEnd() const {
        return SectionTableOffset() + uint32_t(sections.size()) * kSectionHeaderSize;
    }
    // End of the last section's raw data in the file (0 when none has any).
    uint32_t RawDataEnd() const;
    // Lowest file offset of any section's raw data (the file size when none).
    uint32_t FirstRawData(uint32_t fileSize) const;
    // End of the highest section in memory, before alignment.
    uint32_t VirtualEnd() const;
    PeDirectory Directory(uint32_t index) const {
        return index < directories.size() ? directories[index] : PeDirectory{};
    }
    // File offset of length bytes at rva, when they all lie in the headers or
    // in one section's raw data.
    std::optional<uint32_t> RvaToOffset(uint32_t rva, uint32_t length) const;
    // The section whose raw data holds the file bytes [offset, offset+length).
    const PeSection* SectionAtOffset(uint32_t offset, uint32_t length) const;
};

// Reads the DOS header, the NT headers and the section table. Fails with a
// text naming the problem when the file is not a PE image or is cut short.
bool ReadPeImage(Bytes file, PeImage* image, std::string* error);
// The same from the file's first bytes only (at least the headers and the
// section table); with checkSections, every section's raw data must lie in
// the file of fileSize bytes.
bool ReadPeHeaders(Bytes head, uint64_t fileSize, PeImage* image, std::string* error, bool checkSections);

struct PeResource {
    // Type and name are numeric identifiers; a named entry gets nameIsString
    // and its text (UTF-16 cut to 8 bits) instead.
    uint32_t type = 0;
    bool typeIsString = false;
    std::string typeString;
    uint32_t name = 0;
    bool nameIsString = false;
    std::string nameString;
    uint32_t language = 0;
    uint32_t dataRva = 0;
    uint32_t size = 0;
};
// Every leaf of the resource tree (type / name / language), in tree order.
// An image without resources gives an empty list.
bool ReadResources(Bytes file, const PeImage& image, std::vector<PeResource>* resources,
                   std::string* error);

// One entry of an icon group (GRPICONDIR), and the icon it refers to.
struct IconGroupEntry {
    uint32_t width = 0;   // 0 in the entry means 256
    uint32_t height = 0;
    uint32_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t bytes = 0;
    uint16_t iconId = 0;
};
bool ReadIconGroup(Bytes file, const PeImage& image, const PeResource& group,
                   std::vector<IconGroupEntry>* entries, std::string* error);

uint32_t AlignUp(uint32_t value, uint32_t alignment);

// For a writer that keeps the image's bytes only up to `end` (the end of
// its sections' data): what lay from there on (a symbol table, a
// certificate table) is gone, so the headers in `head` stop pointing at it.
void ForgetTablesPast(std::vector<uint8_t>& head, const PeImage& image, uint32_t end);

}  // namespace sfxtool

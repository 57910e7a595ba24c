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

namespace sfxtool {

using Bytes = std::span<const uint8_t>;

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;

// Offsets inside the NT headers (from e_lfanew).
constexpr uint32_t kNtFileHeader = 4;          // after the "PE\0\0" signature
constexpr uint32_t kNtOptionalHeader = 24;     // signature + 20-byte file header
// Inside the file header.
constexpr uint32_t kFhMachine = 0;
constexpr uint32_t kFhNumberOfSections = 2;
constexpr uint32_t kFhTimeDateStamp = 4;
constexpr uint32_t kFhPointerToSymbolTable = 8;
constexpr uint32_t kFhNumberOfSymbols = 12;
constexpr uint32_t kFhSizeOfOptionalHeader = 16;
constexpr uint32_t kFhCharacteristics = 18;
// File characteristics.
constexpr uint16_t kFileLocalSymsStripped = 0x0008;
// Inside the optional header; the same place in PE32 and PE32+ up to the
// subsystem, after which PE32+ widens the stack and heap sizes.
constexpr uint32_t kOhMagic = 0;
constexpr uint32_t kOhSizeOfCode = 4;
constexpr uint32_t kOhSizeOfInitializedData = 8;
constexpr uint32_t kOhAddressOfEntryPoint = 16;
constexpr uint32_t kOhImageBasePe32Plus = 24;  // 8 bytes in PE32+
constexpr uint32_t kOhImageBasePe32 = 28;      // 4 bytes in PE32
constexpr uint32_t kOhSectionAlignment = 32;
constexpr uint32_t kOhFileAlignment = 36;
constexpr uint32_t kOhSizeOfImage = 56;
constexpr uint32_t kOhSizeOfHeaders = 60;
constexpr uint32_t kOhCheckSum = 64;
constexpr uint32_t kOhSubsystem = 68;
constexpr uint32_t kOhDirectoriesPe32 = 96;      // after NumberOfRvaAndSizes at 92
constexpr uint32_t kOhDirectoriesPe32Plus = 112;  // after NumberOfRvaAndSizes at 108

constexpr uint32_t kSectionHeaderSize = 40;
// Inside a section header.
constexpr uint32_t kShVirtualSize = 8;
constexpr uint32_t kShVirtualAddress = 12;
constexpr uint32_t kShSizeOfRawData = 16;
constexpr uint32_t kShPointerToRawData = 20;
constexpr uint32_t kShCharacteristics = 36;
// Section characteristics.
constexpr uint32_t kScnCode = 0x00000020;
constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnMemRead = 0x40000000;

enum DataDirectoryIndex : uint32_t {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirSecurity = 4,  // the only directory that holds a file offset, not an RVA
    kDirBaseRelocation = 5,
    kDirDebug = 6,
};

// A data directory: the table's RVA, then its size.
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDirectorySize = 4;

// A block of base relocations: the page's RVA, the block's length, then
// 16-bit entries, the type in the top four bits and the offset in the page
// below.
constexpr uint32_t kRelocBlockPage = 0;
constexpr uint32_t kRelocBlockLength = 4;
constexpr uint32_t kRelocBlockHeaderSize = 8;
constexpr uint32_t kRelocTypeShift = 12;
constexpr uint32_t kRelocOffsetMask = 0xFFF;
constexpr uint32_t kRelBasedAbsolute = 0;  // padding, no fix-up
constexpr uint32_t kRelBasedHighLow = 3;   // a 32-bit address
constexpr uint32_t kRelBasedDir64 = 10;    // a 64-bit address

// A record of the COFF symbol table (PointerToSymbolTable in the file
// header), which an unstripped link leaves after the sections' data; the
// string table of the long names follows the last record.
constexpr uint32_t kSymbolRecordSize = 18;
constexpr uint32_t kSymName = 0;           // 8 bytes, or 0 then the name's offset in the string table
constexpr uint32_t kSymNameOffset = 4;     // of a long name, in the string table (after its 4-byte size)
constexpr uint32_t kSymValue = 8;          // from the start of its section
constexpr uint32_t kSymSectionNumber = 12; // 1-based; 0 or less: not in a section
constexpr uint32_t kSymAuxCount = 17;      // auxiliary records that follow

enum ResourceType : uint32_t {
    kRtIcon = 3,
    kRtVersion = 16,
    kRtGroupIcon = 14,
    kRtManifest = 24,
};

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
    uint32_t OptionalHeaderOffset() const { return ntOffset + kNtOptionalHeader; }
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

}  // namespace sfxtool

/*
 * Parses PE headers, the section table, the data directories, the resource tree and icon groups
 * out of a byte image. Every read is first checked with Has or against the size of the resource
 * tree. ReadPeHeaders fills a PeImage, and the other readers take that PeImage to map RVAs to file
 * offsets (RvaToOffset, SectionAtOffset). ReadResources walks the tree through ResourceWalk and
 * gives the leaves that ReadIconGroup then decodes. AlignUp and ForgetTablesPast help writers that
 * patch a copy of the headers.
 */
#include "marlup-sfx/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <set>


namespace sfxtool {

namespace {

// Compares length against the bytes left after offset instead of computing offset plus length, so
// huge values cannot wrap around and pass the check.
bool Has(Bytes file, uint64_t offset, uint64_t length) {
    return offset <= file.size() && length <= file.size() - offset;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

// Rounds in 64 bits and saturates at UINT32_MAX; for example, 0x1234 aligned to 0x200 gives
// 0x1400. An alignment of zero leaves the value as it is.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    if (alignment == 0) return value;
    uint64_t aligned = (uint64_t(value) + alignment - 1) / alignment * alignment;
    return aligned > UINT32_MAX ? UINT32_MAX : uint32_t(aligned);
}

// The symbol table pointer and the certificate table's directory entry both hold file offsets, so
// each is compared against the file offset end. When that table lies at or past end, both fields
// of its entry are cleared.
void ForgetTablesPast(std::vector<uint8_t>& head, const PeImage& image, uint32_t end) {
    if (image.symbolTableOffset >= end) {
        WriteLe32(&head[image.FileHeaderOffset() + kFhPointerToSymbolTable], 0);
        WriteLe32(&head[image.FileHeaderOffset() + kFhNumberOfSymbols], 0);
    }
    const PeDirectory security = image.Directory(kDirSecurity);
    if (security.size && security.rva >= end) {
        const uint32_t at = image.DirectoryEntryOffset(kDirSecurity);
        WriteLe32(&head[at + kDirectoryRva], 0);
        WriteLe32(&head[at + kDirectorySize], 0);
    }
}

// Sections with no raw data are skipped here, because their rawOffset may be zero or arbitrary.
uint32_t PeImage::RawDataEnd() const {
    uint32_t end = 0;
    for (const PeSection& s : sections)
        if (s.rawSize) end = std::max(end, s.rawOffset + s.rawSize);
    return end;
}

uint32_t PeImage::FirstRawData(uint32_t fileSize) const {
    uint32_t first = fileSize;
    for (const PeSection& s : sections)
        if (s.rawSize) first = std::min(first, s.rawOffset);
    return first;
}

// Takes the larger of the virtual size and the raw size for each section, since either one may
// exceed the other in a linked image.
uint32_t PeImage::VirtualEnd() const {
    uint32_t end = 0;
    for (const PeSection& s : sections)
        end = std::max(end, s.virtualAddress + std::max(s.virtualSize, s.rawSize));
    return end;
}

std::optional<uint32_t> PeImage::RvaToOffset(uint32_t rva, uint32_t length) const {
    // Within the headers an RVA equals its file offset. The range must end within both
    // SizeOfHeaders and the file. The sum is done in 64 bits.
    if (uint64_t(rva) + length <= std::min(sizeOfHeaders, fileSize)) return rva;
    // The first section whose raw data holds the whole range wins. A range inside the virtual size
    // but past the raw data gives no offset, because those bytes are not in the file.
    for (const PeSection& s : sections) {
        if (rva < s.virtualAddress) continue;
        uint64_t inside = uint64_t(rva) - s.virtualAddress;
        if (inside + length <= s.rawSize) return uint32_t(s.rawOffset + inside);
    }
    return std::nullopt;
}

// Like RvaToOffset, but by file offset. Sections with no raw data never match.
const PeSection* PeImage::SectionAtOffset(uint32_t offset, uint32_t length) const {
    for (const PeSection& s : sections)
        if (s.rawSize && offset >= s.rawOffset && uint64_t(offset) + length <= uint64_t(s.rawOffset) + s.rawSize)
            return &s;
    return nullptr;
}

bool ReadPeImage(Bytes file, PeImage* image, std::string* error) {
    return ReadPeHeaders(file, file.size(), image, error, true);
}

// The image is reset first, so no field survives from an earlier read. On failure, the fields read
// up to that point remain filled in.
bool ReadPeHeaders(Bytes file, uint64_t fileSize, PeImage* image, std::string* error, bool checkSections) {
    *image = PeImage{};
    if (!Has(file, 0, kDosHeaderSize) || file[0] != 'M' || file[1] != 'Z') {
        *error = "not a PE file (no MZ header)";
        return false;
    }
    // e_lfanew: the file offset of the PE signature.
    const uint32_t nt = ReadLe32(&file[kDosLfanewOffset]);
    // Checks the bytes from the signature through the file header, the part read next.
    if (!Has(file, nt, kNtOptionalHeader) || ReadLe32(&file[nt]) != kNtSignature) {
        *error = "not a PE file (no PE signature at " + Hex(nt) + ")";
        return false;
    }
    image->ntOffset = nt;
    // Larger files are clamped here, because every offset in the format is 32 bits.
    image->fileSize = uint32_t(std::min<uint64_t>(fileSize, UINT32_MAX));
    const uint8_t* fh = &file[nt + kNtFileHeader];
    image->machine = ReadLe16(fh + kFhMachine);
    const uint16_t sectionCount = ReadLe16(fh + kFhNumberOfSections);
    image->timeDateStamp = ReadLe32(fh + kFhTimeDateStamp);
    image->symbolTableOffset = ReadLe32(fh + kFhPointerToSymbolTable);
    image->optionalHeaderSize = ReadLe16(fh + kFhSizeOfOptionalHeader);

    const uint32_t oh = image->OptionalHeaderOffset();
    // At least the two bytes of the magic must be present and inside the file.
    if (image->optionalHeaderSize < 2 || !Has(file, oh, image->optionalHeaderSize)) {
        *error = "PE optional header is cut short";
        return false;
    }
    const uint8_t* o = &file[oh];
    image->magic = ReadLe16(o + kOhMagic);
    if (image->magic != kMagicPe32 && image->magic != kMagicPe32Plus) {
        *error = "unknown optional header magic " + Hex(image->magic);
        return false;
    }
    const uint32_t directories = OhDirectories(image->Pe32Plus());
    // The directory array starts at this offset, so a header smaller than it has no room for even
    // the directory count.
    if (image->optionalHeaderSize < directories) {
        *error = "PE optional header is too small (" + std::to_string(image->optionalHeaderSize) + " bytes)";
        return false;
    }
    image->entryPoint = ReadLe32(o + kOhAddressOfEntryPoint);
    image->sectionAlignment = ReadLe32(o + kOhSectionAlignment);
    image->fileAlignment = ReadLe32(o + kOhFileAlignment);
    image->sizeOfImage = ReadLe32(o + kOhSizeOfImage);
    image->sizeOfHeaders = ReadLe32(o + kOhSizeOfHeaders);
    image->subsystem = ReadLe16(o + kOhSubsystem);
    const uint32_t directoryCount = ReadLe32(o + OhDirectoryCount(image->Pe32Plus()));
    // Only the entries that fit in the declared optional header are read. A count larger than that
    // room cannot read past the header.
    const uint32_t room = (image->optionalHeaderSize - directories) / kDirectoryEntrySize;
    for (uint32_t i = 0; i < std::min(directoryCount, room); ++i) {
        const uint8_t* entry = o + OhDirectoryEntry(image->Pe32Plus(), i);
        image->directories.push_back({ReadLe32(entry + kDirectoryRva), ReadLe32(entry + kDirectorySize)});
    }

    const uint32_t table = image->SectionTableOffset();
    // The section count is multiplied in 64 bits; with at most 65535 headers, this cannot
    // overflow.
    if (!Has(file, table, uint64_t(sectionCount) * kSectionHeaderSize)) {
        *error = "PE section table is cut short";
        return false;
    }
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* h = &file[table + i * kSectionHeaderSize];
        PeSection s;
        s.headerOffset = table + i * kSectionHeaderSize;
        // The name stops at the first zero byte or after kShNameSize bytes, whichever comes first.
        s.name.assign(reinterpret_cast<const char*>(h + kShName), std::find(h + kShName, h + kShName + kShNameSize, 0) - h);
        s.virtualSize = ReadLe32(h + kShVirtualSize);
        s.virtualAddress = ReadLe32(h + kShVirtualAddress);
        s.rawSize = ReadLe32(h + kShSizeOfRawData);
        s.rawOffset = ReadLe32(h + kShPointerToRawData);
        s.characteristics = ReadLe32(h + kShCharacteristics);
        // Without checkSections, only the head of the file needs to be present. fileSize then
        // bounds nothing about the sections.
        if (checkSections && s.rawSize && (s.rawOffset > fileSize || s.rawSize > fileSize - s.rawOffset)) {
            *error = "section '" + s.name + "' reaches past the end of the file";
            return false;
        }
        image->sections.push_back(std::move(s));
    }
    return true;
}

namespace {

// Walks the three levels of the resource tree. Offsets inside the tree count
// from its root; the high bit of an entry marks a subdirectory or a name.
struct ResourceWalk {
    // The bytes of the whole file; root and the offsets inside the tree index into them.
    Bytes file;
    const PeImage& image;
    uint32_t root;  // file offset of the root directory
    // Every offset checked by the walk must stay below this size, counted from root.
    uint32_t size;  // bytes of the tree from the root (its section's raw data)
    std::vector<PeResource>* out;
    std::string* error;
    // Directories already walked: a tree whose entries lead to one
    // directory again and again would list it each time (a few KB of
    // entries pointing at each other make billions of leaves). Each
    // directory walked once, the leaves are bounded by the tree's size.
    std::set<uint32_t> walked;

    // A name is a 16-bit count of UTF-16 units followed by the units. Both the count and the units
    // are checked against the tree before any read. Each unit keeps only its low 8 bits.
    bool ReadName(uint32_t offset, std::string* text) {
        if (!Has(file, uint64_t(root) + offset, kResNameUnits) || offset + kResNameUnits > size)
            return Fail("resource name outside the tree");
        const uint16_t length = ReadLe16(&file[root + offset + kResNameLength]);
        if (uint64_t(offset) + kResNameUnits + 2ull * length > size) return Fail("resource name outside the tree");
        text->clear();
        for (uint32_t i = 0; i < length; ++i)
            text->push_back(char(ReadLe16(&file[root + offset + kResNameUnits + 2 * i])));
        return true;
    }

    bool Fail(const char* why) {
        *error = why;
        return false;
    }

    // Level 0 entries give the type, level 1 entries the name and level 2 entries the language.
    // current carries what the levels above have fixed, and each leaf takes a copy of it.
    bool Walk(uint32_t offset, int level, PeResource current) {
        if (uint64_t(offset) + kResDirectorySize > size) return Fail("resource directory outside the tree");
        // insert fails for an offset already walked, which ends the walk with an error, even for a
        // duplicate that is harmless.
        if (!walked.insert(offset).second) return Fail("resource tree reaches one directory twice");
        const uint8_t* d = &file[root + offset];
        // Named and numbered entries sit in one array, the named ones first.
        const uint32_t count = uint32_t(ReadLe16(d + kResDirNamedEntries)) + ReadLe16(d + kResDirIdEntries);
        // The whole entry array must fit in the tree before any entry is read.
        if (uint64_t(offset) + ResDirectoryBytes(0) + uint64_t(kResEntrySize) * count > size)
            return Fail("resource directory outside the tree");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + ResDirectoryBytes(i);
            const uint32_t id = ReadLe32(e + kResEntryName);
            const uint32_t target = ReadLe32(e + kResEntryTarget);
            PeResource leaf = current;
            if (level == 0) {
                leaf.typeIsString = id & kResNameIsString;
                leaf.type = id & kResOffsetMask;
                if (leaf.typeIsString && !ReadName(leaf.type, &leaf.typeString)) return false;
            } else if (level == 1) {
                leaf.nameIsString = id & kResNameIsString;
                leaf.name = id & kResOffsetMask;
                if (leaf.nameIsString && !ReadName(leaf.name, &leaf.nameString)) return false;
            } else {
                leaf.language = id;
            }
            const bool subdirectory = target & kResTargetIsDirectory;
            // The tree has exactly three levels; anything else is damage
            // (and deeper nesting could loop).
            if (subdirectory != (level < 2)) return Fail("resource tree is not three levels deep");
            if (subdirectory) {
                if (!Walk(target & kResOffsetMask, level + 1, leaf)) return false;
                continue;
            }
            // Leaf targets have no high bit, so the target is used as the offset without masking.
            if (uint64_t(target) + kResDataEntrySize > size) return Fail("resource data entry outside the tree");
            leaf.dataRva = ReadLe32(&file[root + target + kResDataRva]);
            leaf.size = ReadLe32(&file[root + target + kResDataSize]);
            out->push_back(std::move(leaf));
        }
        return true;
    }
};

}  // namespace

// An absent or empty resource directory gives an empty list and success.
bool ReadResources(Bytes file, const PeImage& image, std::vector<PeResource>* resources, std::string* error) {
    resources->clear();
    const PeDirectory dir = image.Directory(kDirResource);
    if (!dir.rva || !dir.size) return true;
    // Only the root directory's header must map into the file here. The rest of the tree is
    // checked against limit while it is walked.
    const auto root = image.RvaToOffset(dir.rva, kResDirectorySize);
    if (!root) {
        *error = "resource directory lies outside the sections";
        return false;
    }
    const PeSection* section = image.SectionAtOffset(*root, kResDirectorySize);
    // A tree in the headers ends with them, or with the file when the
    // headers claim more than the file holds.
    const uint32_t limit =
        section ? section->rawOffset + section->rawSize : std::min(image.sizeOfHeaders, image.fileSize);
    // RvaToOffset and SectionAtOffset guarantee that root plus a directory header lies before
    // limit, so the subtraction cannot wrap.
    ResourceWalk walk{file, image, *root, limit - *root, resources, error, {}};
    return walk.Walk(0, 0, PeResource{});
}

bool ReadIconGroup(Bytes file, const PeImage& image, const PeResource& group, std::vector<IconGroupEntry>* entries,
                   std::string* error) {
    entries->clear();
    // All group.size bytes must lie in one section or in the headers. The header must fit in them
    // before the count is read.
    const auto at = image.RvaToOffset(group.dataRva, group.size);
    if (!at || group.size < kIconDirSize) {
        *error = "icon group data lies outside the sections";
        return false;
    }
    const uint8_t* g = &file[*at];
    const uint16_t count = ReadLe16(g + kIconDirCount);
    // Every entry the count claims must fit inside the group's data.
    if (ReadLe16(g + kIconDirType) != kIconDirTypeIcon || kIconDirSize + kGroupIconEntrySize * count > group.size) {
        *error = "icon group header is damaged";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = g + kIconDirSize + kGroupIconEntrySize * i;
        IconGroupEntry entry;
        // A width or height byte of 0 stands for 256 pixels.
        entry.width = e[kIconEntryWidth] ? e[kIconEntryWidth] : 256;
        entry.height = e[kIconEntryHeight] ? e[kIconEntryHeight] : 256;
        entry.colorCount = e[kIconEntryColorCount];
        entry.planes = ReadLe16(e + kIconEntryPlanes);
        entry.bitCount = ReadLe16(e + kIconEntryBitCount);
        entry.bytes = ReadLe32(e + kIconEntryBytes);
        entry.iconId = ReadLe16(e + kGroupIconEntryId);
        entries->push_back(entry);
    }
    return true;
}

}  // namespace sfxtool

#include "marlup-sfx/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "container/config_block.h"

namespace sfxtool {

namespace {

bool Has(Bytes file, uint64_t offset, uint64_t length) {
    return offset <= file.size() && length <= file.size() - offset;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    if (alignment == 0) return value;
    uint64_t aligned = (uint64_t(value) + alignment - 1) / alignment * alignment;
    return aligned > UINT32_MAX ? UINT32_MAX : uint32_t(aligned);
}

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

uint32_t PeImage::VirtualEnd() const {
    uint32_t end = 0;
    for (const PeSection& s : sections)
        end = std::max(end, s.virtualAddress + std::max(s.virtualSize, s.rawSize));
    return end;
}

std::optional<uint32_t> PeImage::RvaToOffset(uint32_t rva, uint32_t length) const {
    if (uint64_t(rva) + length <= std::min(sizeOfHeaders, fileSize)) return rva;
    for (const PeSection& s : sections) {
        if (rva < s.virtualAddress) continue;
        uint64_t inside = uint64_t(rva) - s.virtualAddress;
        if (inside + length <= s.rawSize) return uint32_t(s.rawOffset + inside);
    }
    return std::nullopt;
}

const PeSection* PeImage::SectionAtOffset(uint32_t offset, uint32_t length) const {
    for (const PeSection& s : sections)
        if (s.rawSize && offset >= s.rawOffset && uint64_t(offset) + length <= uint64_t(s.rawOffset) + s.rawSize)
            return &s;
    return nullptr;
}

bool ReadPeImage(Bytes file, PeImage* image, std::string* error) {
    return ReadPeHeaders(file, file.size(), image, error, true);
}

bool ReadPeHeaders(Bytes file, uint64_t fileSize, PeImage* image, std::string* error, bool checkSections) {
    *image = PeImage{};
    if (!Has(file, 0, 64) || file[0] != 'M' || file[1] != 'Z') {
        *error = "not a PE file (no MZ header)";
        return false;
    }
    const uint32_t nt = ReadLe32(&file[0x3C]);
    if (!Has(file, nt, kNtOptionalHeader) || file[nt] != 'P' || file[nt + 1] != 'E' || file[nt + 2] || file[nt + 3]) {
        *error = "not a PE file (no PE signature at " + Hex(nt) + ")";
        return false;
    }
    image->ntOffset = nt;
    image->fileSize = uint32_t(std::min<uint64_t>(fileSize, UINT32_MAX));
    const uint8_t* fh = &file[nt + kNtFileHeader];
    image->machine = ReadLe16(fh + kFhMachine);
    const uint16_t sectionCount = ReadLe16(fh + kFhNumberOfSections);
    image->timeDateStamp = ReadLe32(fh + kFhTimeDateStamp);
    image->symbolTableOffset = ReadLe32(fh + kFhPointerToSymbolTable);
    image->optionalHeaderSize = ReadLe16(fh + kFhSizeOfOptionalHeader);

    const uint32_t oh = image->OptionalHeaderOffset();
    if (image->optionalHeaderSize < 2 || !Has(file, oh, image->optionalHeaderSize)) {
        *error = "PE optional header is cut short";
        return false;
    }
    const uint8_t* o = &file[oh];
    image->magic = ReadLe16(o + kOhMagic);
    uint32_t directories;
    if (image->magic == kMagicPe32) {
        directories = kOhDirectoriesPe32;
    } else if (image->magic == kMagicPe32Plus) {
        directories = kOhDirectoriesPe32Plus;
    } else {
        *error = "unknown optional header magic " + Hex(image->magic);
        return false;
    }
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
    const uint32_t directoryCount = ReadLe32(o + directories - 4);
    const uint32_t room = (image->optionalHeaderSize - directories) / 8;
    for (uint32_t i = 0; i < std::min(directoryCount, room); ++i)
        image->directories.push_back({ReadLe32(o + directories + 8 * i), ReadLe32(o + directories + 8 * i + 4)});

    const uint32_t table = image->SectionTableOffset();
    if (!Has(file, table, uint64_t(sectionCount) * kSectionHeaderSize)) {
        *error = "PE section table is cut short";
        return false;
    }
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* h = &file[table + i * kSectionHeaderSize];
        PeSection s;
        s.headerOffset = table + i * kSectionHeaderSize;
        s.name.assign(reinterpret_cast<const char*>(h), std::find(h, h + 8, 0) - h);
        s.virtualSize = ReadLe32(h + kShVirtualSize);
        s.virtualAddress = ReadLe32(h + kShVirtualAddress);
        s.rawSize = ReadLe32(h + kShSizeOfRawData);
        s.rawOffset = ReadLe32(h + kShPointerToRawData);
        s.characteristics = ReadLe32(h + kShCharacteristics);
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
    Bytes file;
    const PeImage& image;
    uint32_t root;  // file offset of the root directory
    uint32_t size;  // bytes of the tree from the root (its section's raw data)
    std::vector<PeResource>* out;
    std::string* error;
    // Directories already walked: a tree whose entries lead to one
    // directory again and again would list it each time (a few KB of
    // entries pointing at each other make billions of leaves). Each
    // directory walked once, the leaves are bounded by the tree's size.
    std::set<uint32_t> walked;

    bool ReadName(uint32_t offset, std::string* text) {
        if (!Has(file, uint64_t(root) + offset, 2) || offset + 2u > size) return Malformed("resource name outside the tree");
        const uint16_t length = ReadLe16(&file[root + offset]);
        if (uint64_t(offset) + 2 + 2ull * length > size) return Malformed("resource name outside the tree");
        text->clear();
        for (uint32_t i = 0; i < length; ++i) text->push_back(char(ReadLe16(&file[root + offset + 2 + 2 * i])));
        return true;
    }

    bool Malformed(const char* why) {
        *error = why;
        return false;
    }

    bool Walk(uint32_t offset, int level, PeResource current) {
        if (uint64_t(offset) + 16 > size) return Malformed("resource directory outside the tree");
        if (!walked.insert(offset).second) return Malformed("resource tree reaches one directory twice");
        const uint8_t* d = &file[root + offset];
        const uint32_t count = uint32_t(ReadLe16(d + 12)) + ReadLe16(d + 14);
        if (uint64_t(offset) + 16 + 8ull * count > size) return Malformed("resource directory outside the tree");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + 16 + 8 * i;
            const uint32_t id = ReadLe32(e);
            const uint32_t target = ReadLe32(e + 4);
            PeResource leaf = current;
            if (level == 0) {
                leaf.typeIsString = id & 0x80000000u;
                leaf.type = id & 0x7FFFFFFFu;
                if (leaf.typeIsString && !ReadName(leaf.type, &leaf.typeString)) return false;
            } else if (level == 1) {
                leaf.nameIsString = id & 0x80000000u;
                leaf.name = id & 0x7FFFFFFFu;
                if (leaf.nameIsString && !ReadName(leaf.name, &leaf.nameString)) return false;
            } else {
                leaf.language = id;
            }
            const bool subdirectory = target & 0x80000000u;
            // The tree has exactly three levels; anything else is damage
            // (and deeper nesting could loop).
            if (subdirectory != (level < 2)) return Malformed("resource tree is not three levels deep");
            if (subdirectory) {
                if (!Walk(target & 0x7FFFFFFFu, level + 1, leaf)) return false;
                continue;
            }
            if (uint64_t(target) + 16 > size) return Malformed("resource data entry outside the tree");
            leaf.dataRva = ReadLe32(&file[root + target]);
            leaf.size = ReadLe32(&file[root + target + 4]);
            out->push_back(std::move(leaf));
        }
        return true;
    }
};

}  // namespace

bool ReadResources(Bytes file, const PeImage& image, std::vector<PeResource>* resources, std::string* error) {
    resources->clear();
    const PeDirectory dir = image.Directory(kDirResource);
    if (!dir.rva || !dir.size) return true;
    const auto root = image.RvaToOffset(dir.rva, 16);
    if (!root) {
        *error = "resource directory lies outside the sections";
        return false;
    }
    const PeSection* section = image.SectionAtOffset(*root, 16);
    // A tree in the headers ends with them, or with the file when the
    // headers claim more than the file holds.
    const uint32_t limit =
        section ? section->rawOffset + section->rawSize : std::min(image.sizeOfHeaders, image.fileSize);
    ResourceWalk walk{file, image, *root, limit - *root, resources, error, {}};
    return walk.Walk(0, 0, PeResource{});
}

bool ReadIconGroup(Bytes file, const PeImage& image, const PeResource& group, std::vector<IconGroupEntry>* entries,
                   std::string* error) {
    entries->clear();
    const auto at = image.RvaToOffset(group.dataRva, group.size);
    if (!at || group.size < 6) {
        *error = "icon group data lies outside the sections";
        return false;
    }
    const uint8_t* g = &file[*at];
    const uint16_t count = ReadLe16(g + 4);
    if (ReadLe16(g + 2) != 1 || 6u + 14u * count > group.size) {
        *error = "icon group header is damaged";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = g + 6 + 14 * i;
        IconGroupEntry entry;
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.colorCount = e[2];
        entry.planes = ReadLe16(e + 4);
        entry.bitCount = ReadLe16(e + 6);
        entry.bytes = ReadLe32(e + 8);
        entry.iconId = ReadLe16(e + 12);
        entries->push_back(entry);
    }
    return true;
}

}  // namespace sfxtool

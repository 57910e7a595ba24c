// The builder's resource writer: the stub's resource tree rebuilt with the
// icon, version information and manifest an installer asks for, in a
// section the loader and Explorer find through the resource directory.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "marlup-sfx/pe_image.h"

namespace sfxtool {

// One leaf of a resource tree: numeric type, name (numeric or a string) and
// language, and its bytes.
struct ResourceLeaf {
    uint32_t type = 0;
    uint32_t name = 0;
    std::string nameString;  // set: a named entry (8-bit text)
    uint32_t language = 0;
    std::vector<uint8_t> data;
    // Set: the data stays where the image already holds it, at this RVA,
    // with keptSize bytes; `data` is then empty and nothing is copied.
    uint32_t keptRva = 0;
    uint32_t keptSize = 0;
};

// The resource directory for the leaves, as it lies at the given RVA: the
// directories, the names, the data entries and the data, each aligned.
std::vector<uint8_t> MakeResourceSection(std::vector<ResourceLeaf> leaves, uint32_t rva);

// An .ico file taken apart: the icons' bytes and their directory entries.
struct IconFile {
    struct Image {
        uint8_t width = 0, height = 0, colorCount = 0;
        uint16_t planes = 0, bitCount = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Image> images;
};
// Fails with the reason when the bytes are no icon file.
bool ReadIconFile(const std::vector<uint8_t>& bytes, IconFile* icon, std::string* why);

// The version resource (VS_VERSIONINFO) for the strings, keyed by their
// names (FileVersion, ProductName, ...), values in UTF-8; the numeric file
// and product versions are given as four 16-bit parts each.
std::vector<uint8_t> MakeVersionResource(const std::map<std::string, std::string>& strings,
                                         const uint16_t fileVersion[4], const uint16_t productVersion[4]);

// The application manifest with the execution level, uiAccess false, the
// supported operating systems (Vista to 10/11) and system DPI awareness;
// with commonControls6, the dependency on version 6 of the common controls.
std::string MakeManifest(const std::string& level, bool commonControls6 = false);

// What the build changes in the stub's resources; nothing when empty.
struct ResourceEdits {
    std::optional<IconFile> icon;
    std::vector<uint8_t> version;   // empty: none
    std::string manifest;           // empty: none
    bool Empty() const { return !icon && version.empty() && manifest.empty(); }
};

// The stub's bytes with their resources changed: the icon group replaced,
// version and manifest added or replaced. The tree is written where the
// stub's resource section stands when that is the last section, grown as
// needed, else into a new section after the last one. Throws ToolError
// naming stubPath when the image leaves no way to do it.
std::vector<uint8_t> ApplyResourceEdits(const std::vector<uint8_t>& stub, const std::string& stubPath,
                                        const ResourceEdits& edits);

}  // namespace sfxtool

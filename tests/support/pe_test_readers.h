// Readers of a PE image's parts that only the tests look at: the export
// directory and an icon's bitmap header. Kept with the tests, on the tool's
// own image reading.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "format/pe_layout.h"
#include "marlup-sfx/pe_image.h"

namespace pe_test {

using sfxtool::Bytes;
using sfxtool::PeImage;
using sfxtool::PeResource;

struct PeExports {
    std::string moduleName;
    uint32_t functionCount = 0;
    uint32_t nameCount = 0;
};
// The export directory; nullopt with *error empty when the image has none.
inline std::optional<PeExports> ReadExports(Bytes file, const PeImage& image, std::string* error) {
    error->clear();
    const sfxtool::PeDirectory dir = image.Directory(kDirExport);
    if (!dir.rva || !dir.size) return std::nullopt;
    const auto at = image.RvaToOffset(dir.rva, kExportDirectorySize);
    if (!at) {
        *error = "export directory lies outside the sections";
        return std::nullopt;
    }
    PeExports exports;
    exports.functionCount = ReadLe32(&file[*at + kExportFunctionCount]);
    exports.nameCount = ReadLe32(&file[*at + kExportNameCount]);
    const auto name = image.RvaToOffset(ReadLe32(&file[*at + kExportName]), 1);
    if (!name) {
        *error = "export module name lies outside the sections";
        return std::nullopt;
    }
    for (uint32_t i = *name; i < file.size() && file[i]; ++i) exports.moduleName += char(file[i]);
    return exports;
}

// The BITMAPINFOHEADER of an RT_ICON resource (icons stored as bitmaps have
// twice the icon's height: colour plane and mask).
struct IconBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
};
inline bool ReadIconBitmap(Bytes file, const PeImage& image, const PeResource& icon, IconBitmap* bitmap,
                           std::string* error) {
    const auto at = image.RvaToOffset(icon.dataRva, icon.size);
    if (!at || icon.size < kBitmapHeaderSize || ReadLe32(&file[*at]) < kBitmapHeaderSize) {
        *error = "icon data is not a bitmap";
        return false;
    }
    bitmap->width = int32_t(ReadLe32(&file[*at + kBmpWidth]));
    bitmap->height = int32_t(ReadLe32(&file[*at + kBmpHeight]));
    bitmap->bitCount = ReadLe16(&file[*at + kBmpBitCount]);
    return true;
}

}  // namespace pe_test

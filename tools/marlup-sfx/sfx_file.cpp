#include "marlup-sfx/sfx_file.h"

#include "container/installer_config.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace sfxtool {

const uint8_t kConfigMarker[kConfigMarkerSize] = {0x56, 0x51, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02};

const uint32_t kConfigStringDestination[kConfigStringCount] = {
    kTargetFolderSize, 0, kStartupNoticeSize, kCustomCaptionSize, kInfoTextSize};
const char* const kConfigStringNames[kConfigStringCount] = {"folder", "unused", "notice", "caption", "info"};

std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes) {
    std::vector<size_t> found;
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), std::begin(kConfigMarker), std::end(kConfigMarker))) != bytes.end()) {
        found.push_back(size_t(at - bytes.begin()));
        ++at;
    }
    return found;
}

std::optional<size_t> FindFirstMarker(std::span<const uint8_t> bytes) {
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(kConfigMarker), std::end(kConfigMarker));
    if (at == bytes.end()) return std::nullopt;
    return size_t(at - bytes.begin());
}

ConfigBlock DecodeConfigBlock(const uint8_t* b) {
    ConfigBlock c;
    c.headerCrc = ReadLe32(b + kCfgHeaderCrc);
    c.archiveOffset = ReadLe32(b + kCfgArchiveOffset);
    c.stringsOffset = ReadLe32(b + kCfgStringsOffset);
    c.endRecordOffset = int32_t(ReadLe32(b + kCfgEndRecordOffset));
    c.totalSize = ReadLe32(b + kCfgTotalSize);
    c.flags = ReadLe32(b + kCfgFlags);
    c.completeness = ReadLe16(b + kCfgCompleteness);
    c.entryPoint = ReadLe32(b + kCfgEntryPoint);
    std::memcpy(c.reserved1, b + kCfgReserved1, sizeof c.reserved1);
    std::memcpy(c.reserved2, b + kCfgReserved2, sizeof c.reserved2);
    std::memcpy(c.reserved3, b + kCfgReserved3, sizeof c.reserved3);
    return c;
}

void EncodeConfigBlock(const ConfigBlock& c, uint8_t* b) {
    WriteLe32(b + kCfgHeaderCrc, c.headerCrc);
    WriteLe32(b + kCfgArchiveOffset, c.archiveOffset);
    WriteLe32(b + kCfgStringsOffset, c.stringsOffset);
    WriteLe32(b + kCfgEndRecordOffset, uint32_t(c.endRecordOffset));
    WriteLe32(b + kCfgTotalSize, c.totalSize);
    WriteLe32(b + kCfgFlags, c.flags);
    WriteLe16(b + kCfgCompleteness, c.completeness);
    WriteLe32(b + kCfgEntryPoint, c.entryPoint);
    std::memcpy(b + kCfgReserved1, c.reserved1, sizeof c.reserved1);
    std::memcpy(b + kCfgReserved2, c.reserved2, sizeof c.reserved2);
    std::memcpy(b + kCfgReserved3, c.reserved3, sizeof c.reserved3);
}

std::optional<uint32_t> HeaderCrcStart(std::span<const uint8_t> file, uint32_t flags) {
    if (!(flags & kSfxCrcFromSections)) return 0;
    if (file.size() < 0x40) return std::nullopt;
    const uint64_t start = uint64_t(ReadLe32(&file[0x3C])) + kNtHeadersSize;
    if (start > UINT32_MAX) return std::nullopt;
    return uint32_t(start);
}

std::optional<uint32_t> ComputeHeaderCrc(std::span<const uint8_t> file, uint32_t archiveOffset, uint32_t flags) {
    if (archiveOffset == 0 || archiveOffset > file.size()) return std::nullopt;
    const auto region = file.first(archiveOffset);
    const auto marker = FindFirstMarker(region);
    if (!marker) return std::nullopt;
    const auto start = HeaderCrcStart(region, flags);
    if (!start || *start > archiveOffset) return std::nullopt;

    // Like the stub: the region in memory with the block's CRC field zeroed.
    std::vector<uint8_t> copy(region.begin(), region.end());
    std::fill_n(copy.begin() + *marker + kCfgHeaderCrc, std::min<size_t>(4, archiveOffset - *marker - kCfgHeaderCrc), 0);
    return uint32_t(crc32(crc32(0, nullptr, 0), copy.data() + *start, uInt(archiveOffset - *start)));
}

ConfigStrings SplitConfigStrings(std::span<const uint8_t> stretch) {
    ConfigStrings strings;
    size_t at = 0;
    for (int i = 0; i < kConfigStringCount; ++i) {
        const size_t end = std::find(stretch.begin() + std::min(at, stretch.size()), stretch.end(), 0) - stretch.begin();
        if (at < stretch.size()) strings.text[i].assign(reinterpret_cast<const char*>(&stretch[at]), end - at);
        strings.terminated[i] = end < stretch.size();
        at = end + 1;
    }
    return strings;
}

std::vector<uint8_t> JoinConfigStrings(const std::string (&text)[kConfigStringCount]) {
    std::vector<uint8_t> stretch;
    for (const std::string& s : text) {
        stretch.insert(stretch.end(), s.begin(), s.end());
        stretch.push_back(0);
    }
    return stretch;
}

std::span<const FlagName> SfxFlagNames() {
    static const FlagName names[] = {
        {kSfxOverwrite, "overwrite", "overwrite check box starts ticked"},
        {kSfxCustomCaption, "caption", "ConfigStrings #4 is a custom caption"},
        {kSfxPasswordPrompt, "password-prompt", "first Unzip asks for a password"},
        {kSfxUnattended, "unattended", "extracts by itself and closes"},
        {kSfxCrcFromSections, "crc-from-sections", "header CRC starts after the NT headers"},
        {kSfxDiskSet, "disk-set", "archive spans removable disks"},
        {kSfxExeDiskFiles, "exe-disk-files", "disk files carry .EXE rather than .ZIP"},
        {kSfxCaptionAsTitle, "caption-title", "dialog title is the custom caption"},
        {kSfxNoticeQuestion, "notice-question", "start-up notice asks Yes/No"},
        {kSfxNoticeOkCancel, "notice-okcancel", "with notice-question: OK/Cancel instead"},
        {kSfxRunProgram, "run", "ConfigStrings #2 is a program to start after unzipping"},
        {kSfxRunWait, "run-wait", "waits for that program to end"},
        {kSfxTemporary, "temporary", "unzips into a new temporary folder, removed at the end"},
        {kSfxExitCodes, "exit-codes", "exit code 0 unzipped, 1 cancelled, 2 error"},
    };
    return names;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    const bool failed = std::ferror(in);
    const int why = errno;
    std::fclose(in);
    if (failed) *error = std::strerror(why);
    return !failed;
}

}  // namespace sfxtool

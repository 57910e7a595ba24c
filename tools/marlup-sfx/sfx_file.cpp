/*
 * Converts between a byte image of the self-extractor and the tool's view of it. It finds the
 * configuration marker, decodes the block's fields and encodes them again, and computes the header
 * CRC through the format module. It also splits and joins the five configuration strings, names
 * the option bits, and reads a whole file into memory. DecodeConfigBlock and EncodeConfigBlock use
 * the same offsets, so a block that is decoded and written back keeps its reserved bytes.
 * ComputeHeaderCrc takes its start point from HeaderCrcStart and builds the format module's CRC
 * table once, on its first call.
 */
#include "marlup-sfx/sfx_file.h"

#include "format/config_block.h"
#include "format/crc32.h"

#include "container/installer_config.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace sfxtool {

// The marker's eight bytes, from the two words the stub's block is made of.
const uint8_t kConfigMarker[kConfigMarkerSize] = {
    uint8_t(MARLUP_CFG_MARKER_LOW),        uint8_t(MARLUP_CFG_MARKER_LOW >> 8),
    uint8_t(MARLUP_CFG_MARKER_LOW >> 16),  uint8_t(MARLUP_CFG_MARKER_LOW >> 24),
    uint8_t(MARLUP_CFG_MARKER_HIGH),       uint8_t(MARLUP_CFG_MARKER_HIGH >> 8),
    uint8_t(MARLUP_CFG_MARKER_HIGH >> 16), uint8_t(MARLUP_CFG_MARKER_HIGH >> 24)};

// Entries follow ConfigStringIndex order, so index kStrNotice holds kStartupNoticeSize and
// kStrUnused holds 0.
const uint32_t kConfigStringDestination[kConfigStringCount] = {
    kTargetFolderSize, 0, kStartupNoticeSize, kCustomCaptionSize, kInfoTextSize};
const char* const kConfigStringNames[kConfigStringCount] = {"folder", "unused", "notice", "caption", "info"};

std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes) {
    std::vector<size_t> found;
    // FindConfigMarker takes a 32-bit length, so only the first UINT32_MAX bytes are searched.
    const uint32_t count = uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX));
    // The next search resumes one byte past the previous hit, so overlapping markers are each
    // reported; it stops at kNoPosition.
    for (uint32_t at = 0; (at = FindConfigMarker(bytes.data(), count, at, kConfigMarker)) != kNoPosition; ++at)
        found.push_back(at);
    return found;
}

std::optional<size_t> FindFirstMarker(std::span<const uint8_t> bytes) {
    const uint32_t at = FindConfigMarker(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX)), 0, kConfigMarker);
    if (at == kNoPosition) return std::nullopt;
    return at;
}

// b must hold a whole block; each field is read little-endian at its fixed offset, and
// endRecordOffset is reinterpreted as signed.
ConfigBlock DecodeConfigBlock(const uint8_t* b) {
    ConfigBlock c;
    c.headerCrc = ConfigBlock32(b, kCfgHeaderCrc);
    c.archiveOffset = ConfigBlock32(b, kCfgArchiveOffset);
    c.stringsOffset = ConfigBlock32(b, kCfgStringsOffset);
    c.endRecordOffset = int32_t(ConfigBlock32(b, kCfgEndRecordOffset));
    c.totalSize = ConfigBlock32(b, kCfgTotalSize);
    c.flags = ConfigBlock32(b, kCfgFlags);
    c.completeness = ConfigBlock16(b, kCfgCompleteness);
    c.entryPoint = ConfigBlock32(b, kCfgEntryPoint);
    c.codePage = ConfigBlock16(b, kCfgCodePage);
    std::memcpy(c.reserved1, b + kCfgReserved1, sizeof c.reserved1);
    std::memcpy(c.reserved2, b + kCfgReserved2, sizeof c.reserved2);
    std::memcpy(c.reserved3, b + kCfgReserved3, sizeof c.reserved3);
    return c;
}

// Mirrors DecodeConfigBlock offset for offset, so decode followed by encode reproduces the same
// bytes.
void EncodeConfigBlock(const ConfigBlock& c, uint8_t* b) {
    WriteLe32(b + kCfgHeaderCrc, c.headerCrc);
    WriteLe32(b + kCfgArchiveOffset, c.archiveOffset);
    WriteLe32(b + kCfgStringsOffset, c.stringsOffset);
    WriteLe32(b + kCfgEndRecordOffset, uint32_t(c.endRecordOffset));
    WriteLe32(b + kCfgTotalSize, c.totalSize);
    WriteLe32(b + kCfgFlags, c.flags);
    WriteLe16(b + kCfgCompleteness, c.completeness);
    WriteLe32(b + kCfgEntryPoint, c.entryPoint);
    WriteLe16(b + kCfgCodePage, c.codePage);
    std::memcpy(b + kCfgReserved1, c.reserved1, sizeof c.reserved1);
    std::memcpy(b + kCfgReserved2, c.reserved2, sizeof c.reserved2);
    std::memcpy(b + kCfgReserved3, c.reserved3, sizeof c.reserved3);
}

std::optional<uint32_t> HeaderCrcStart(std::span<const uint8_t> file, uint32_t flags) {
    // Without kSfxCrcFromSections the CRC covers the region from byte 0.
    if (!(flags & kSfxCrcFromSections)) return 0;
    if (file.size() < kDosHeaderSize) return std::nullopt;
    // Summed in 64 bits so a huge e_lfanew cannot wrap; e_lfanew 0x80 gives 128 + 248 = 376.
    const uint64_t start = uint64_t(ReadLe32(&file[kDosLfanewOffset])) + kNtHeadersSize;
    if (start > UINT32_MAX) return std::nullopt;
    return uint32_t(start);
}

std::optional<uint32_t> ComputeHeaderCrc(std::span<const uint8_t> file, uint32_t archiveOffset, uint32_t flags) {
    // An archive offset of 0 or one past the file's end leaves no region to check.
    if (archiveOffset == 0 || archiveOffset > file.size()) return std::nullopt;
    // Only the region is passed, so e_lfanew must lie inside it; a start past the region's end is
    // refused.
    const auto start = HeaderCrcStart(file.first(archiveOffset), flags);
    if (!start || *start > archiveOffset) return std::nullopt;
    // The format module's own routine, over a copy: it zeroes the field in place.
    static const bool tables = (BuildCrcTable(), true);
    (void)tables;
    std::vector<uint8_t> region(file.begin(), file.begin() + archiveOffset);
    uint32_t crc = 0;
    // Any status other than kFormatOk, such as no marker in the region, becomes nullopt.
    if (HeaderRegionCrc(region.data(), archiveOffset, flags, kConfigMarker, &crc) != kFormatOk) return std::nullopt;
    return crc;
}

ConfigStrings SplitConfigStrings(std::span<const uint8_t> stretch) {
    ConfigStrings strings;
    // The format module fills the spans; only the first kConfigStringCount are read.
    ConfigStringSpan spans[kCfgStringCount];
    ::SplitConfigStrings(stretch.data(), uint32_t(std::min<size_t>(stretch.size(), UINT32_MAX)), spans);
    for (int i = 0; i < kConfigStringCount; ++i) {
        // Each text is copied without its terminator; terminated records whether the splitter
        // found one.
        strings.text[i].assign(reinterpret_cast<const char*>(stretch.data()) + spans[i].offset, spans[i].length);
        strings.terminated[i] = spans[i].terminated != 0;
    }
    return strings;
}

// {"a","","","",""} gives 'a' followed by five zero bytes, 6 in all; a text holding a zero byte
// would read back as more than one string.
std::vector<uint8_t> JoinConfigStrings(const std::string (&text)[kConfigStringCount]) {
    std::vector<uint8_t> stretch;
    for (const std::string& s : text) {
        stretch.insert(stretch.end(), s.begin(), s.end());
        stretch.push_back(0);
    }
    return stretch;
}

std::span<const FlagName> SfxFlagNames() {
    // Static storage, so the returned span stays valid for the whole run.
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
        {kSfxUnicode, "unicode", "names, texts and password are UTF-8 (Unicode mode)"},
        {kSfxNoZoneMark, "no-zone-mark", "does not pass its Mark of the Web on to the files"},
    };
    return names;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Cleared first; after a read error the bytes read so far stay in *bytes.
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
    // errno is saved before fclose, which may change it.
    const int why = errno;
    std::fclose(in);
    if (failed) *error = std::strerror(why);
    return !failed;
}

bool SeparatorsOnly(const std::string& folder) {
    // An empty folder gives false; "\\/" gives true; "a\\" gives false.
    return !folder.empty() && folder.find_first_not_of("\\/") == std::string::npos;
}

}  // namespace sfxtool

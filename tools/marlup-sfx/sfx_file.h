// The self-extractor's own structures as the tool sees them in a byte image
// of the file: the configuration block found by its marker, the header CRC
// the stub recomputes at start-up, the five configuration strings, and the
// names of the option bits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/config_block.h"

namespace sfxtool {

extern const uint8_t kConfigMarker[kConfigMarkerSize];  // "VQD\x01sfx\x02"

// Every position of the marker in bytes, in order.
std::vector<size_t> FindMarkers(std::span<const uint8_t> bytes);
// The first one, as the stub finds it.
std::optional<size_t> FindFirstMarker(std::span<const uint8_t> bytes);

// The block's fields, decoded. The reserved stretches are kept whole so that
// writing a block back leaves them as they were.
struct ConfigBlock {
    uint32_t headerCrc = 0;
    uint32_t archiveOffset = 0;
    uint32_t stringsOffset = 0;
    int32_t endRecordOffset = 0;
    uint32_t totalSize = 0;
    uint32_t flags = 0;
    uint16_t completeness = 0;
    uint32_t entryPoint = 0;
    uint16_t codePage = 0;  // for marlup-sfx's own commands; the stub never reads it
    uint8_t reserved1[8] = {};
    uint8_t reserved2[10] = {};
    uint8_t reserved3[2] = {};
};
ConfigBlock DecodeConfigBlock(const uint8_t* block);
// Writes every field after the marker; the marker itself is not touched.
void EncodeConfigBlock(const ConfigBlock& config, uint8_t* block);

// Where the header CRC starts: 0, or with kSfxCrcFromSections the first
// byte after the NT headers as a PE32 image has them (e_lfanew + 248, also
// for PE32+ images, whose longer optional header then stays partly covered).
// nullopt when the file is too short to hold e_lfanew.
std::optional<uint32_t> HeaderCrcStart(std::span<const uint8_t> file, uint32_t flags);

// The header CRC exactly as the stub computes it over its own file: the
// region is [0, archiveOffset); the first marker in the region locates the
// block whose CRC field counts as 0; the CRC runs from HeaderCrcStart to the
// end of the region. nullopt where the stub would refuse the file (region
// empty or past the end of the file, no marker in it, start past its end).
std::optional<uint32_t> ComputeHeaderCrc(std::span<const uint8_t> file, uint32_t archiveOffset, uint32_t flags);

// The five ConfigStrings.
constexpr int kConfigStringCount = 5;
enum ConfigStringIndex { kStrFolder = 0, kStrUnused = 1, kStrNotice = 2, kStrCaption = 3, kStrInfo = 4 };
// Destination size of each string in the stub, terminator included (0: the
// stub reads past it).
extern const uint32_t kConfigStringDestination[kConfigStringCount];
extern const char* const kConfigStringNames[kConfigStringCount];

struct ConfigStrings {
    std::string text[kConfigStringCount];
    bool terminated[kConfigStringCount] = {};  // false: the stretch ended inside (or before) it
};
// Splits a stretch as the stub does: each string starts after the previous
// one's terminator; bytes after the fifth terminator are ignored.
ConfigStrings SplitConfigStrings(std::span<const uint8_t> stretch);
// The stretch for five strings: each followed by a zero byte.
std::vector<uint8_t> JoinConfigStrings(const std::string (&text)[kConfigStringCount]);

// A folder text made of '\\' and '/' alone, which the self-extractor
// refuses: joined to it, a member name with a leading separator would
// become a network path (\\host\share\...).
bool SeparatorsOnly(const std::string& folder);
constexpr char kSeparatorsOnlyText[] =
    "is made of separators only; the self-extractor refuses such a folder, to which a name starting with a "
    "separator would join as a network path (\\\\host\\share)";

struct FlagName {
    uint32_t bit;
    const char* name;
    const char* meaning;
};
// Every bit the stub tests, in bit order.
std::span<const FlagName> SfxFlagNames();

// The file's bytes, whole; false with errno's text in *error.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace sfxtool

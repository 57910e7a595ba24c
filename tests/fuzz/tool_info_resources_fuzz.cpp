// `info` on a self-extractor whose resource section is the fuzzer's bytes:
// the resource tree walk, the icon group, the version walk and the lines
// info prints from them. The rest of the file is a small, sound
// self-extractor made here, so that every input reaches the resources.
// Whatever the bytes, info must end (no tree may make it walk without end
// or grow without bound) and never read outside the file.
//
// The input, in order: two bytes choosing the section's address (in pages
// above the data section's), a byte of option bits, then the section's
// bytes; the resource directory covers the whole section.
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "container/installer_config.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/pe_image.h"

using namespace sfxtool;

namespace {

constexpr uint32_t kHeaders = 0x200;
constexpr uint32_t kDataRaw = 0x200, kDataRva = 0x1000;
constexpr uint32_t kResourcesRaw = 0x400;
constexpr size_t kMaxSection = 0x10000;

std::vector<uint8_t> MakeFile(const uint8_t* data, size_t size) {
    const uint32_t pages = 1 + ((uint32_t(data[0]) | uint32_t(data[1]) << 8) & 0x3FF);
    const uint32_t resourcesRva = kDataRva + pages * 0x1000;
    const uint8_t bits = data[2];
    const std::vector<uint8_t> section(data + 3, data + 3 + std::min(size - 3, kMaxSection));
    const uint32_t rawSize = AlignUp(uint32_t(section.size()), 0x200);

    std::vector<uint8_t> b(kResourcesRaw + rawSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    WriteLe32(&b[0x3C], 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    uint8_t* fh = &b[0x40 + kNtFileHeader];
    WriteLe16(fh + kFhMachine, kMachineI386);
    WriteLe16(fh + kFhNumberOfSections, 2);
    WriteLe16(fh + kFhSizeOfOptionalHeader, 224);
    uint8_t* oh = &b[0x40 + kNtOptionalHeader];
    WriteLe16(oh + kOhMagic, kMagicPe32);
    WriteLe32(oh + kOhSectionAlignment, 0x1000);
    WriteLe32(oh + kOhFileAlignment, 0x200);
    WriteLe32(oh + kOhSizeOfImage, resourcesRva + AlignUp(rawSize, 0x1000));
    WriteLe32(oh + kOhSizeOfHeaders, kHeaders);
    WriteLe16(oh + kOhSubsystem, 2);
    WriteLe32(oh + kOhDirectoriesPe32 - 4, 16);
    WriteLe32(oh + kOhDirectoriesPe32 + 8 * kDirResource, resourcesRva);
    WriteLe32(oh + kOhDirectoriesPe32 + 8 * kDirResource + 4, uint32_t(section.size()));
    struct {
        const char* name;
        uint32_t rva, raw, size, characteristics;
    } sections[2] = {{".data", kDataRva, kDataRaw, 0x200, 0xC0000040u},
                     {".rsrc", resourcesRva, kResourcesRaw, rawSize, 0x40000040u}};
    for (int i = 0; i < 2; ++i) {
        uint8_t* h = &b[0x40 + kNtOptionalHeader + 224 + i * kSectionHeaderSize];
        std::memcpy(h, sections[i].name, std::strlen(sections[i].name));
        WriteLe32(h + kShVirtualSize, sections[i].size);
        WriteLe32(h + kShVirtualAddress, sections[i].rva);
        WriteLe32(h + kShSizeOfRawData, sections[i].size);
        WriteLe32(h + kShPointerToRawData, sections[i].raw);
        WriteLe32(h + kShCharacteristics, sections[i].characteristics);
    }
    std::copy(section.begin(), section.end(), b.begin() + kResourcesRaw);

    // The block, and an archive of an end record alone after the section.
    const uint32_t archive = uint32_t(b.size());
    b.resize(b.size() + 22, 0);
    std::memcpy(&b[archive], "PK\x05\x06", 4);
    uint8_t* block = &b[kDataRaw];
    std::memcpy(block, "VQD\x01sfx\x02", 8);
    WriteLe32(block + kCfgArchiveOffset, archive);
    WriteLe32(block + kCfgEndRecordOffset, archive);
    const uint32_t flagChoices[8] = {kSfxUnattended, kSfxTemporary, kSfxRunProgram, kSfxRunWait,
                                     kSfxExitCodes,  kSfxUnicode,   kSfxNoZoneMark, kSfxOverwrite};
    uint32_t flags = 0;
    for (int i = 0; i < 8; ++i)
        if (bits & (1 << i)) flags |= flagChoices[i];
    WriteLe32(block + kCfgFlags, flags);
    WriteLe16(block + kCfgCompleteness, 0xFFFF);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::vector<uint8_t> file = MakeFile(data, size);

    // The readers themselves, on the bytes in memory.
    PeImage image;
    std::string error;
    if (!ReadPeImage(file, &image, &error)) __builtin_trap();
    std::vector<PeResource> resources;
    if (ReadResources(file, image, &resources, &error)) {
        // Each directory is walked once: no more leaves than entries fit.
        if (resources.size() > size / 8 + 1) __builtin_trap();
        for (const PeResource& r : resources)
            if (r.type == kRtGroupIcon) {
                std::vector<IconGroupEntry> entries;
                ReadIconGroup(file, image, r, &entries, &error);
            }
    }

    // info on the file as a whole; its output goes nowhere.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/marlup-info-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data())) + "/input.exe";
    }();
    static const int devNull = open("/dev/null", O_WRONLY);
    static const int savedOut = dup(1);
    static const int savedErr = dup(2);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(devNull, 1);
    dup2(devNull, 2);
    RunToolCommand("info", {path});
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    return 0;
}

// marlup-sfx's readers on arbitrary files: the archive reader (end record,
// central directory, local headers), the walk of the local headers as the
// self-extractor meets them, the configuration block and its strings, the
// PE reader, and the `info` and `list` commands on the file as a whole.
// Whatever the bytes, each must answer without reading outside the file,
// and what it answers must hold up: a relocated archive reads back as the
// same archive, a decoded block encodes back to the same bytes, split
// strings join and split back to the same strings.
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/signature.h"
#include "marlup-sfx/zip_archive.h"
#include "support/pe_test_readers.h"

using namespace sfxtool;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The archive's bytes moved to newStart behind a zero prefix read back as the
// same members in the same places relative to the archive's start.
void CheckRelocation(std::span<const uint8_t> file, const ZipArchive& zip, uint64_t newStart) {
    std::vector<uint8_t> moved(size_t(newStart), 0);
    moved.insert(moved.end(), file.begin() + long(zip.start), file.begin() + long(zip.end));
    std::string error;
    std::span<uint8_t> archive(moved.data() + newStart, size_t(zip.end - zip.start));
    if (!RelocateZip(archive, zip, newStart, &error)) return;
    ZipArchive again;
    ZipError problem;
    Check(ReadZip(moved, &again, &problem));
    Check(again.base == 0);
    Check(again.start == newStart);
    Check(again.entries.size() == zip.entries.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        const ZipEntry& a = zip.entries[i];
        const ZipEntry& b = again.entries[i];
        Check(a.name == b.name && a.crc == b.crc && a.compressedSize == b.compressedSize &&
              a.uncompressedSize == b.uncompressedSize && a.method == b.method && a.flags == b.flags);
        Check(b.localOffset - again.start == a.localOffset - zip.start);
        Check(b.storedLocalOffset == b.localOffset);
    }
}

void CheckZip(std::span<const uint8_t> file) {
    ZipArchive zip;
    ZipError error;
    if (!ReadZip(file, &zip, &error)) {
        Check(error.problem != ZipProblem::kNone && !error.text.empty());
        return;
    }
    Check(zip.end <= file.size());
    Check(zip.centralOffset + zip.centralSize == zip.endRecordOffset);
    Check(zip.start <= zip.centralOffset);
    for (const ZipEntry& e : zip.entries) {
        Check(e.localOffset + kLocalHeaderSize <= zip.centralOffset);
        Check(e.centralOffset >= zip.centralOffset && e.centralOffset < zip.endRecordOffset);
        Check(ReadLe32(&file[e.localOffset]) == kLocalHeaderSignature);
    }
    CheckRelocation(file, zip, 0);
    CheckRelocation(file, zip, 77);

    // The self-extractor's view of the same archive, from its first member.
    WalkResult walk = WalkArchive(file, zip.start);
    for (const WalkedMember& m : walk.members) {
        Check(m.offset + 30 + m.name.size() <= file.size());
        Check(m.name.size() <= 200);
    }
}

void CheckWalk(std::span<const uint8_t> file, uint64_t start) {
    WalkResult walk = WalkArchive(file, start);
    Check(walk.reachedEnd != !walk.problem.empty());
    for (const WalkedMember& m : walk.members) {
        Check(m.offset >= start && m.offset + 30 + m.name.size() <= file.size());
        Check(m.name.size() <= 200);
        Check(m.folder == (!m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\')));
    }
}

void CheckConfiguration(std::span<const uint8_t> file) {
    auto at = FindFirstMarker(file);
    if (!at || *at + kConfigBlockSize > file.size()) return;
    const uint8_t* block = &file[*at];
    ConfigBlock c = DecodeConfigBlock(block);
    std::vector<uint8_t> again(block, block + kConfigBlockSize);
    EncodeConfigBlock(c, again.data());
    Check(std::memcmp(again.data(), block, kConfigBlockSize) == 0);

    (void)HeaderCrcStart(file, c.flags);
    (void)ComputeHeaderCrc(file, c.archiveOffset, c.flags);
    if (c.stringsOffset != 0 && c.stringsOffset <= c.archiveOffset && c.archiveOffset <= file.size()) {
        auto stretch = file.subspan(c.stringsOffset, c.archiveOffset - c.stringsOffset);
        if (stretch.size() > kConfigStringsMax) stretch = stretch.first(kConfigStringsMax);
        ConfigStrings strings = SplitConfigStrings(stretch);
        std::vector<uint8_t> joined = JoinConfigStrings(strings.text);
        ConfigStrings back = SplitConfigStrings(joined);
        for (int i = 0; i < kConfigStringCount; ++i) {
            Check(back.text[i] == strings.text[i]);
            Check(back.terminated[i]);
        }
    }
    CheckWalk(file, c.archiveOffset);
}

void CheckPe(std::span<const uint8_t> file) {
    PeImage image;
    std::string error;
    if (!ReadPeImage(file, &image, &error)) return;
    (void)FindSignature(file, image);
    (void)pe_test::ReadExports(file, image, &error);
    std::vector<PeResource> resources;
    if (!ReadResources(file, image, &resources, &error)) return;
    for (const PeResource& r : resources) {
        if (r.type == kRtGroupIcon) {
            std::vector<IconGroupEntry> entries;
            ReadIconGroup(file, image, r, &entries, &error);
        } else if (r.type == kRtIcon) {
            pe_test::IconBitmap bitmap;
            pe_test::ReadIconBitmap(file, image, r, &bitmap, &error);
        }
    }
}

// The commands print to the terminal: here their output goes nowhere.
void RunCommands(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        // In TMPDIR when set: the target ends when its time is up, without
        // removing this folder, so the test run gives it one it removes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/marlup-tool-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data())) + "/input.exe";
    }();
    static const int devNull = open("/dev/null", O_WRONLY);
    static const int savedOut = dup(1);
    static const int savedErr = dup(2);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(devNull, 1);
    dup2(devNull, 2);
    sfxtool::RunToolCommand("info", {path});
    sfxtool::RunToolCommand("list", {path});
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    CheckZip(file);
    // A walk from wherever the first two bytes say, inside the file or past it.
    if (size >= 2) CheckWalk(file, (uint64_t(data[0]) | uint64_t(data[1]) << 8) % (size + 8));
    CheckConfiguration(file);
    CheckPe(file);
    RunCommands(data, size);
    return 0;
}

#include "marlup-sfx/sfx_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "container/installer_config.h"
#include "format/crc32.h"
#include "marlup-sfx/block_place.h"
#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

constexpr size_t kPiece = 64 * 1024;
// Enough for the DOS header, the NT headers and a section table of the 96
// sections Windows loads at most.
constexpr uint32_t kMaxOptionalHeader = 0xFFFF;
constexpr uint32_t kMaxSections = 96;

std::string Where(uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu (0x%llX)", (unsigned long long)offset, (unsigned long long)offset);
    return text;
}

// Every marker in [offset, offset + length), read piece by piece; a marker
// that straddles two pieces is found too.
bool FindMarkersIn(const InputFile& file, uint64_t offset, uint64_t length, std::vector<uint64_t>* found) {
    std::vector<uint8_t> carry;  // the last 7 bytes of the previous piece
    uint64_t carryAt = offset;
    return file.Stream(offset, length, [&](uint64_t at, std::span<const uint8_t> piece) {
        std::vector<uint8_t> window(carry);
        window.insert(window.end(), piece.begin(), piece.end());
        for (auto i = window.begin();
             (i = std::search(i, window.end(), std::begin(kConfigMarker), std::end(kConfigMarker))) != window.end(); ++i)
            found->push_back(carryAt + uint64_t(i - window.begin()));
        const size_t keep = std::min<size_t>(window.size(), kConfigMarkerSize - 1);
        carry.assign(window.end() - keep, window.end());
        carryAt = at + piece.size() - keep;
    });
}

}  // namespace

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    // A device, a pipe or a folder has no size to check reads against, and
    // /dev/zero would never end.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    size_ = uint64_t(st.st_size);
    return true;
}

bool InputFile::ReadAt(uint64_t offset, void* into, size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    uint8_t* to = static_cast<uint8_t*>(into);
    while (length > 0) {
        const ssize_t got = pread(fd_, to, length, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        offset += uint64_t(got);
        length -= size_t(got);
    }
    return true;
}

std::vector<uint8_t> InputFile::ReadUpTo(uint64_t offset, size_t length) const {
    if (offset >= size_) return {};
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(length, size_ - offset)));
    if (!ReadAt(offset, bytes.data(), bytes.size())) bytes.clear();
    return bytes;
}

bool InputFile::Stream(uint64_t offset, uint64_t length,
                       const std::function<void(uint64_t, std::span<const uint8_t>)>& visit) const {
    if (offset > size_ || length > size_ - offset) return false;
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(length, kPiece)));
    while (length > 0) {
        const size_t n = size_t(std::min<uint64_t>(length, kPiece));
        if (!ReadAt(offset, piece.data(), n)) return false;
        visit(offset, std::span<const uint8_t>(piece.data(), n));
        offset += n;
        length -= n;
    }
    return true;
}

bool ReadPeHeaders(const InputFile& file, PeImage* image, std::string* error) {
    uint8_t dos[kDosHeaderSize];
    if (!file.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
        *error = "not a PE file (no MZ header)";
        return false;
    }
    const uint64_t headersEnd =
        uint64_t(ReadLe32(dos + kDosLfanewOffset)) + kNtOptionalHeader + kMaxOptionalHeader + kMaxSections * kSectionHeaderSize;
    const std::vector<uint8_t> head = file.ReadUpTo(0, size_t(std::min<uint64_t>(headersEnd, file.Size())));
    // A section cut short by a damaged file is the self-extractor's own
    // business to report; only the sections searched must be whole.
    return ReadPeHeaders(head, file.Size(), image, error, false);
}

bool FindLoadedBlock(const InputFile& file, LoadedBlock* block, std::string* error) {
    const std::string& path = file.Path();
    std::string why;
    if (!ReadPeHeaders(file, &block->image, &why)) {
        *error = path + ": not a self-extractor (" + why + ")";
        return false;
    }
    // The block the stub uses: the first bytes of its data as the loader
    // maps them.
    BlockPlace place;
    if (!FindBlockPlace(block->image, file.Size(), &place, &why)) {
        *error = path + ": not a self-extractor (" + why + ")";
        return false;
    }
    block->offset = place.offset;
    block->section = place.section->name;
    if (!file.ReadAt(block->offset, block->bytes, kConfigBlockSize)) {
        *error = path + ": cannot read its configuration block";
        return false;
    }
    block->config = DecodeConfigBlock(block->bytes);

    // Every marker in the data the loader maps: initialised sections, each
    // as far as both its raw data and its size in memory reach.
    std::vector<uint64_t> mapped;
    for (const PeSection& s : block->image.sections) {
        if (s.name == "_marlup_" || !(s.characteristics & kScnInitializedData) || s.rawSize == 0) continue;
        const uint32_t visible = s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
        if (!FindMarkersIn(file, LoaderRawOffset(s), visible, &mapped)) {
            *error = path + ": section '" + s.name + "' reaches past the end of the file";
            return false;
        }
    }
    if (!IsStandardMarker(block->bytes)) {
        if (mapped.empty())
            *error = path + ": not a self-extractor (no configuration block where Windows maps it, at " +
                     Where(block->offset) + ", the start of section '" + block->section + "')";
        else
            *error = path + ": refused: the configuration block Windows uses, at " + Where(block->offset) +
                     " (the start of section '" + block->section +
                     "'), has no standard marker, so the self-extractor refuses itself, while a standard one stands at " +
                     Where(mapped[0]) + "; readers that search for the marker would show another archive than the file holds";
        return false;
    }

    // Any other marker in the stub's data or in the header region is a
    // decoy: the stub's header check and other readers find the first
    // marker in the file.
    const uint64_t region = std::min<uint64_t>(block->config.archiveOffset, file.Size());
    std::vector<uint64_t> all;
    if (!FindMarkersIn(file, 0, region, &all)) {
        *error = path + ": cannot read its header region";
        return false;
    }
    all.insert(all.end(), mapped.begin(), mapped.end());
    for (uint64_t at : all)
        if (at != block->offset) {
            *error = path + ": refused: a second configuration block stands at " + Where(at) +
                     ", besides the one Windows uses at " + Where(block->offset) + " in section '" + block->section +
                     "'; readers that take the first one would show another archive than the one it unpacks";
            return false;
        }
    return true;
}

std::optional<uint32_t> ComputeHeaderCrc(const InputFile& file, const LoadedBlock& block) {
    const ConfigBlock& c = block.config;
    if (c.archiveOffset == 0 || c.archiveOffset > file.Size()) return std::nullopt;
    if (block.offset + kConfigMarkerSize > c.archiveOffset) return std::nullopt;  // no marker in the region
    uint32_t start = 0;
    if (c.flags & kSfxCrcFromSections) {
        uint8_t lfanew[4];
        if (!file.ReadAt(kDosLfanewOffset, lfanew, sizeof lfanew)) return std::nullopt;
        const uint64_t s = uint64_t(ReadLe32(lfanew)) + kNtHeadersSize;
        if (s > c.archiveOffset) return std::nullopt;
        start = uint32_t(s);
    }
    // The stub zeroes the CRC field of the first marker in the region;
    // FindLoadedBlock made sure that is this block.
    const uint64_t field = block.offset + kCfgHeaderCrc;
    // The stub's own CRC-32 (format/crc32.h), run piece by piece.
    uint32_t reg = 0xFFFFFFFFu;
    const bool read = file.Stream(start, c.archiveOffset - start, [&](uint64_t at, std::span<const uint8_t> piece) {
        std::vector<uint8_t> copy(piece.begin(), piece.end());
        for (uint64_t i = std::max(at, field); i < std::min(at + piece.size(), field + 4); ++i) copy[i - at] = 0;
        reg = Crc32Update(reg, copy.data(), uint32_t(copy.size()));
    });
    if (!read) return std::nullopt;
    return ~reg;
}

SelfExtractor::SelfExtractor(const std::string& path) {
    std::string error;
    if (!file_.Open(path, &error) || !FindLoadedBlock(file_, &block_, &error)) Fail(error);
}

std::optional<ConfigStrings> SelfExtractor::Strings() const {
    const ConfigBlock& c = block_.config;
    if (!c.stringsOffset || c.stringsOffset > c.archiveOffset || c.archiveOffset > file_.Size()) return std::nullopt;
    return SplitConfigStrings(
        file_.ReadUpTo(c.stringsOffset, std::min<uint32_t>(c.archiveOffset - c.stringsOffset, kConfigStringsMax)));
}

WalkResult SelfExtractor::Walk(NameCharStep step) const {
    const ConfigBlock& c = block_.config;
    if (!step) step = NameStepForCodePage((c.flags & kSfxUnicode) ? kCodePageUtf8 : c.codePage);
    return WalkArchive([this](uint64_t offset, void* into, size_t length) { return file_.ReadAt(offset, into, length); },
                       file_.Size(), c.archiveOffset, step);
}

}  // namespace sfxtool

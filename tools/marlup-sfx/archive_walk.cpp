#include "marlup-sfx/archive_walk.h"

#include <algorithm>

#include "container/config_block.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

constexpr uint32_t kMaxName = 200;
constexpr uint32_t kDescriptorSize = 16;

}  // namespace

WalkResult WalkArchive(std::span<const uint8_t> file, uint64_t start) {
    return WalkArchive(
        [file](uint64_t offset, void* into, size_t length) {
            if (offset > file.size() || length > file.size() - offset) return false;
            std::copy_n(file.begin() + long(offset), length, static_cast<uint8_t*>(into));
            return true;
        },
        file.size(), start);
}

WalkResult WalkArchive(const ReadBytes& read, uint64_t size, uint64_t start) {
    WalkResult result;
    uint64_t at = start;
    auto has = [&](uint64_t n) { return at <= size && n <= size - at; };
    uint8_t record[42];
    for (;;) {
        result.stoppedAt = at;
        if (!has(4)) {
            result.problem = "the archive ends before its end-of-central-directory record";
            return result;
        }
        if (!read(at, record, 4)) {
            result.problem = "the file cannot be read";
            return result;
        }
        const uint32_t signature = ReadLe32(record);
        at += 4;
        if (signature == kLocalHeaderSignature) {
            WalkedMember m;
            m.offset = at - 4;
            if (!has(26) || !read(at, record, 26)) {
                result.problem = "a local header is cut short";
                return result;
            }
            const uint8_t* h = record;
            m.flags = ReadLe16(h + 2);
            m.method = ReadLe16(h + 4);
            m.time = ReadLe16(h + 6);
            m.date = ReadLe16(h + 8);
            m.crc = ReadLe32(h + 10);
            m.packedSize = ReadLe32(h + 14);
            m.size = ReadLe32(h + 18);
            const uint16_t nameLength = ReadLe16(h + 22);
            const uint16_t extraLength = ReadLe16(h + 24);
            at += 26;
            if (nameLength > kMaxName) {
                result.problem = "a member's name is longer than 200 bytes";
                return result;
            }
            m.name.resize(nameLength);
            if (!has(nameLength) || !read(at, m.name.data(), nameLength)) {
                result.problem = "a member's name is cut short";
                return result;
            }
            at += nameLength + uint64_t(extraLength);
            m.folder = nameLength > 0 && (m.name.back() == '/' || m.name.back() == '\\');
            // A folder entry's body is passed over only when it claims no
            // data; a file's whole compressed size always is.
            if (!m.folder || m.size == 0) at += m.packedSize;
            if (m.flags & 0x8) at += kDescriptorSize;
            result.members.push_back(std::move(m));
        } else if (signature == kCentralHeaderSignature) {
            if (!has(42) || !read(at, record, 42)) {
                result.problem = "a central directory header is cut short";
                return result;
            }
            const uint8_t* c = record;
            const uint32_t nameLength = ReadLe16(c + 24);
            if (nameLength > kMaxName) {
                result.problem = "a name in the central directory is longer than 200 bytes";
                return result;
            }
            at += 42 + nameLength + uint64_t(ReadLe16(c + 26)) + ReadLe16(c + 28);
        } else if (signature == kEndRecordSignature) {
            result.reachedEnd = has(18);
            if (!result.reachedEnd) result.problem = "the end-of-central-directory record is cut short";
            return result;
        } else if (signature != kOneDiskSpanningSignature) {
            result.problem = "an unknown record stands where the next one should be";
            return result;
        }
    }
}

}  // namespace sfxtool

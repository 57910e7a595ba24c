#include "marlup-sfx/archive_walk.h"

#include "container/config_block.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

constexpr uint32_t kMaxName = 200;
constexpr uint32_t kDescriptorSize = 16;

}  // namespace

WalkResult WalkArchive(std::span<const uint8_t> file, uint64_t start) {
    WalkResult result;
    uint64_t at = start;
    auto has = [&](uint64_t n) { return at <= file.size() && n <= file.size() - at; };
    for (;;) {
        result.stoppedAt = at;
        if (!has(4)) {
            result.problem = "the archive ends before its end-of-central-directory record";
            return result;
        }
        const uint32_t signature = ReadLe32(&file[at]);
        at += 4;
        if (signature == kLocalHeaderSignature) {
            WalkedMember m;
            m.offset = at - 4;
            if (!has(26)) {
                result.problem = "a local header is cut short";
                return result;
            }
            const uint8_t* h = &file[at];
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
            if (!has(nameLength)) {
                result.problem = "a member's name is cut short";
                return result;
            }
            m.name.assign(reinterpret_cast<const char*>(&file[at]), nameLength);
            at += nameLength + uint64_t(extraLength);
            m.folder = nameLength > 0 && (m.name.back() == '/' || m.name.back() == '\\');
            // A folder entry's body is passed over only when it claims no
            // data; a file's whole compressed size always is.
            if (!m.folder || m.size == 0) at += m.packedSize;
            if (m.flags & 0x8) at += kDescriptorSize;
            result.members.push_back(std::move(m));
        } else if (signature == kCentralHeaderSignature) {
            if (!has(42)) {
                result.problem = "a central directory header is cut short";
                return result;
            }
            const uint8_t* c = &file[at];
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

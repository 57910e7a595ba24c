#include "marlup-sfx/archive_walk.h"

#include <algorithm>
#include <string>

#include "format/member_names.h"
#include "format/zip_records.h"

namespace sfxtool {

WalkResult WalkArchive(std::span<const uint8_t> file, uint64_t start, NameCharStep step) {
    return WalkArchive(
        [file](uint64_t offset, void* into, size_t length) {
            if (offset > file.size() || length > file.size() - offset) return false;
            std::copy_n(file.begin() + long(offset), length, static_cast<uint8_t*>(into));
            return true;
        },
        file.size(), start, step);
}

WalkResult WalkArchive(const ReadBytes& read, uint64_t size, uint64_t start, NameCharStep step) {
    WalkResult result;
    uint64_t at = start;
    auto has = [&](uint64_t n) { return at <= size && n <= size - at; };
    uint8_t record[kChSize];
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
        if (signature == kZipLocalHeaderSignature) {
            WalkedMember m;
            m.offset = at - 4;
            if (!has(kLhSize) || !read(at, record, kLhSize)) {
                result.problem = "a local header is cut short";
                return result;
            }
            const uint8_t* h = record;
            m.flags = ReadLe16(h + kLhFlags);
            m.method = ReadLe16(h + kLhMethod);
            m.time = ReadLe16(h + kLhTime);
            m.date = ReadLe16(h + kLhDate);
            m.crc = ReadLe32(h + kLhCrc);
            m.packedSize = ReadLe32(h + kLhCompressedSize);
            m.size = ReadLe32(h + kLhUncompressedSize);
            const uint16_t nameLength = ReadLe16(h + kLhNameLength);
            const uint16_t extraLength = ReadLe16(h + kLhExtraLength);
            at += kLhSize;
            if (nameLength > kMaxNameLength) {
                result.problem = "a member's name is longer than 200 bytes";
                return result;
            }
            m.name.resize(nameLength);
            if (!has(nameLength) || !read(at, m.name.data(), nameLength)) {
                result.problem = "a member's name is cut short";
                return result;
            }
            at += nameLength + uint64_t(extraLength);
            m.folder = IsFolderEntryName(m.name.data(), nameLength, step);
            // A folder entry's body is passed over only when it claims no
            // data; a file's whole compressed size always is.
            if (!m.folder || m.size == 0) at += m.packedSize;
            if (m.flags & kZipFlagDescriptor) at += kDdSize;
            // The walk stops at this member, not at a place past the end of
            // the file that no record could stand at.
            const bool cut = at > size;
            if (cut) {
                result.stoppedAt = m.offset;
                result.problem = "the data of the member whose local header stands here runs " +
                                 std::to_string(at - size) + " bytes past the end of the file";
            }
            result.members.push_back(std::move(m));
            if (cut) return result;
        } else if (signature == kZipCentralHeaderSignature) {
            if (!has(kChSize) || !read(at, record, kChSize)) {
                result.problem = "a central directory header is cut short";
                return result;
            }
            const uint8_t* c = record;
            const uint32_t nameLength = ReadLe16(c + kChNameLength);
            if (nameLength > kMaxNameLength) {
                result.problem = "a name in the central directory is longer than 200 bytes";
                return result;
            }
            at += kChSize + nameLength + uint64_t(ReadLe16(c + kChExtraLength)) + ReadLe16(c + kChCommentLength);
        } else if (signature == kZipEndRecordSignature) {
            result.reachedEnd = has(kErSize);
            if (!result.reachedEnd) result.problem = "the end-of-central-directory record is cut short";
            return result;
        } else if (signature != kZipOneDiskSpanningSignature) {
            result.problem = "an unknown record stands where the next one should be";
            return result;
        }
    }
}

}  // namespace sfxtool

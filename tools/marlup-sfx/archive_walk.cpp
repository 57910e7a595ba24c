/*
 * Walks a ZIP archive record by record from a start offset, as a self-extractor would. It collects
 * each local header as a WalkedMember and stops at the end record or at the first record it cannot
 * take. The span overload wraps the file in a bounds-checked reader and hands off to the ReadBytes
 * overload, which does all the work. One cursor, at, moves over each record's fixed part, name and
 * tail. stoppedAt and problem say where and why the walk ended, and reachedEnd is set only when
 * the end record's fixed part fits in the file.
 */
#include "marlup-sfx/archive_walk.h"

#include <algorithm>
#include <string>

#include "format/member_names.h"
#include "format/zip_records.h"
#include "marlup-sfx/command_line.h"

namespace sfxtool {

WalkResult WalkArchive(std::span<const uint8_t> file, uint64_t start, NameCharStep step) {
    return WalkArchive(
        [file](uint64_t offset, void* into, size_t length) {
            // The check tests offset <= size first and then length > size - offset, so a large
            // offset plus length cannot wrap around; with size 100, offset 90 and length 20 it
            // fails because 20 > 10.
            if (offset > file.size() || length > file.size() - offset) return false;
            std::copy_n(file.begin() + long(offset), length, static_cast<uint8_t*>(into));
            return true;
        },
        file.size(), start, step);
}

WalkResult WalkArchive(const ReadBytes& read, uint64_t size, uint64_t start, NameCharStep step) {
    WalkResult result;
    uint64_t at = start;
    // has(n) asks whether n bytes remain from the cursor, in the same wrap-free form; it reads at
    // on every call, so it follows the cursor as the walk advances.
    auto has = [&](uint64_t n) { return at <= size && n <= size - at; };
    uint8_t record[kChSize];
    for (;;) {
        // Set at the top of each pass, so a record that fails to read is reported at its
        // signature's offset, even after the cursor has moved past that signature.
        result.stoppedAt = at;
        if (!has(kZipSignatureSize)) {
            result.problem = "the archive ends before its end-of-central-directory record";
            return result;
        }
        if (!read(at, record, kZipSignatureSize)) {
            result.problem = "the file cannot be read";
            return result;
        }
        const uint32_t signature = ReadLe32(record);
        // The cursor passes the signature before the branch; each branch reads its record's fixed
        // part from just after it, and the local header branch points m.offset back at the
        // signature.
        at += kZipSignatureSize;
        if (signature == kZipLocalHeaderSignature) {
            WalkedMember m;
            m.offset = at - kZipSignatureSize;
            if (!has(kLhSize) || !read(at, record, kLhSize)) {
                result.problem = "a local header is cut short";
                return result;
            }
            const ZipLocalHeader h = DecodeLocalHeader(record);
            m.flags = h.flags;
            m.method = h.method;
            m.time = h.time;
            m.date = h.date;
            m.crc = h.crc;
            m.packedSize = h.compressedSize;
            m.size = h.uncompressedSize;
            at += kLhSize;
            // Checked before the resize, so a name length taken from the file never makes an
            // allocation larger than kMaxNameLength.
            if (h.nameLength > kMaxNameLength) {
                result.problem = "a member's name is longer than 200 bytes";
                return result;
            }
            m.name.resize(h.nameLength);
            if (!has(h.nameLength) || !read(at, m.name.data(), h.nameLength)) {
                result.problem = "a member's name is cut short";
                return result;
            }
            // The name was read in place without moving the cursor; LocalHeaderTail moves it over
            // what follows the fixed part, starting with that name.
            at += LocalHeaderTail(h);
            m.folder = IsFolderEntryName(m.name.data(), h.nameLength, step);
            // A folder entry that claims content is the one member after
            // which the self-extractor has no next record: it stops there.
            // The members it refuses for their method or encryption header
            // are passed over here as any other, by the same rule.
            if (CheckMemberData(h, m.folder) == kMemberDataInFolder) {
                // stoppedAt names the member's own header, not the cursor. The member is still
                // listed, so callers see which entry stopped the walk.
                result.stoppedAt = m.offset;
                result.problem = "a folder entry claims " + Count(m.size, "byte", "bytes") +
                                 " of content, which the self-extractor calls damaged";
                result.members.push_back(std::move(m));
                return result;
            }
            at += NextRecordDistance(h);
            // The walk stops at this member, not at a place past the end of
            // the file that no record could stand at.
            const bool cut = at > size;
            if (cut) {
                result.stoppedAt = m.offset;
                // The overrun is the cursor less the file size: with size 1000 and the next record
                // due at 1040, the message says 40 bytes.
                result.problem = "the data of the member whose local header stands here runs " +
                                 std::to_string(at - size) + " bytes past the end of the file";
            }
            result.members.push_back(std::move(m));
            // The member is pushed before this return, so a member whose data is cut short still
            // appears in members.
            if (cut) return result;
        } else if (signature == kZipCentralHeaderSignature) {
            if (!has(kChSize) || !read(at, record, kChSize)) {
                result.problem = "a central directory header is cut short";
                return result;
            }
            const ZipCentralHeader c = DecodeCentralHeader(record);
            if (c.nameLength > kMaxNameLength) {
                result.problem = "a name in the central directory is longer than 200 bytes";
                return result;
            }
            // Central headers are only stepped over by their own lengths. The uint64_t cast keeps
            // the sum in 64 bits, and nothing from them is kept.
            at += kChSize + uint64_t(CentralHeaderTail(c));
        } else if (signature == kZipEndRecordSignature) {
            // The end record's bytes are not read; reaching it counts only when its fixed part
            // fits before the file's end.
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

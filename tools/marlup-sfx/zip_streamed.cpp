#include "marlup-sfx/zip_streamed.h"

#include <algorithm>

#include "format/zip_records.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {


// The local extra field without its Zip64 record, and whether it had one.
std::vector<uint8_t> WithoutZip64(const uint8_t* extra, uint32_t length, bool* had) {
    std::vector<uint8_t> kept;
    *had = false;
    uint32_t x = 0;
    while (x + kExHeaderSize <= length) {
        const uint32_t size = ReadLe16(extra + x + kExSize);
        if (x + kExHeaderSize + size > length) break;
        if (ReadLe16(extra + x + kExId) == kZipExtraZip64) *had = true;
        else kept.insert(kept.end(), extra + x, extra + x + kExHeaderSize + size);
        x += kExHeaderSize + size;
    }
    // Trailing bytes that make no whole record stay as they were.
    kept.insert(kept.end(), extra + x, extra + length);
    return kept;
}

bool HasZip64Fields(const std::vector<uint8_t>& bytes, const ZipEntry& e) {
    const uint8_t* local = &bytes[e.localOffset];
    const ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
    bool had = false;
    WithoutZip64(local + kLocalHeaderSize + h.nameLength, h.extraLength, &had);
    return had || h.compressedSize == kZip64Mark32 || h.uncompressedSize == kZip64Mark32;
}

}  // namespace

bool DropRedundantZip64End(std::vector<uint8_t>& bytes) {
    constexpr uint64_t kLocatorSize = kZip64LocatorSize, kZip64EndSize = kZip64EndRecordSize;
    if (bytes.size() < kEndRecordSize + kLocatorSize + kZip64EndSize) return false;
    // The end record itself, found as every reader finds it: the last one
    // whose comment reaches exactly to the end of the file.
    uint64_t at = bytes.size() - kEndRecordSize + 1;
    const uint64_t lowest = bytes.size() > kEndRecordSize + 0xFFFF ? bytes.size() - kEndRecordSize - 0xFFFF : 0;
    for (;;) {
        if (at-- <= lowest) return false;
        if (ReadLe32(&bytes[at]) == kEndRecordSignature &&
            at + kEndRecordSize + DecodeEndRecord(FixedPart(&bytes[at])).commentLength == bytes.size())
            break;
    }
    if (at < kLocatorSize + kZip64EndSize) return false;
    const uint8_t* locator = &bytes[at] - kLocatorSize;
    const uint8_t* z = locator - kZip64EndSize;
    const uint64_t zAt = at - kLocatorSize - kZip64EndSize;
    if (ReadLe32(locator) != kZip64LocatorSignature || ReadLe32(z) != kZip64EndRecordSignature) return false;
    const ZipEndRecord e = DecodeEndRecord(FixedPart(&bytes[at]));
    const uint8_t* l = FixedPart(locator);
    z = FixedPart(z);
    // One disk, the record where the locator says (counted as the end
    // record's offsets are: from the archive's start, before a prefix),
    // no extensible data, and every value the end record's own.
    const uint64_t recordOffset = ReadLe64(l + kZlRecordOffset);
    const uint64_t base = zAt - recordOffset;  // where offset 0 lies
    if (ReadLe32(l + kZlRecordDisk) != 0 || ReadLe32(l + kZlTotalDisks) > 1 || recordOffset > zAt ||
        ReadLe64(z + kZ64RecordSize) != kZ64RecordSizeCounted || ReadLe32(z + kZ64ThisDisk) != 0 ||
        ReadLe32(z + kZ64CentralDisk) != 0 || ReadLe64(z + kZ64EntriesOnDisk) != e.entriesOnDisk ||
        ReadLe64(z + kZ64TotalEntries) != e.totalEntries || ReadLe64(z + kZ64CentralSize) != e.centralSize ||
        ReadLe64(z + kZ64CentralOffset) != e.centralOffset || e.entriesOnDisk == kZip64Mark16 ||
        e.totalEntries == kZip64Mark16 || e.centralSize == kZip64Mark32 || e.centralOffset == kZip64Mark32 ||
        base + e.centralOffset + e.centralSize != zAt)
        return false;
    bytes.erase(bytes.begin() + long(zAt), bytes.begin() + long(at));
    return true;
}

bool RewriteStreamedMembers(std::vector<uint8_t>& bytes, const ZipArchive& zip, bool* rewritten,
                            std::string* error) {
    *rewritten = false;
    for (const ZipEntry& e : zip.entries)
        if (e.localOffset + kLocalHeaderSize > bytes.size()) {
            *error = "the local header of " + e.name + " runs past the end of the file";
            return false;
        }
    if (std::none_of(zip.entries.begin(), zip.entries.end(), [&](const ZipEntry& e) {
            return (e.flags & kZipFlagDescriptor) != 0 || HasZip64Fields(bytes, e);
        }))
        return true;

    // Members in the order of their data, which the walk follows.
    std::vector<size_t> order(zip.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return zip.entries[a].localOffset < zip.entries[b].localOffset; });

    std::vector<uint8_t> out;
    std::vector<uint32_t> newOffsets(zip.entries.size());
    std::vector<uint16_t> newFlags(zip.entries.size());
    std::vector<bool> lowerVersion(zip.entries.size());
    for (size_t i : order) {
        const ZipEntry& e = zip.entries[i];
        const uint8_t* local = &bytes[e.localOffset];
        const ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
        const uint32_t nameLength = h.nameLength;
        const uint32_t extraLength = h.extraLength;
        const uint64_t dataAt = e.localOffset + kLocalHeaderSize + nameLength + extraLength;
        const uint64_t dataEnd = dataAt + e.compressedSize;
        if (dataEnd > bytes.size()) {
            *error = "the data of " + e.name + " runs past the end of the file";
            return false;
        }
        // A writer that could not know the size beforehand (zip reading a
        // pipe) gives the local header Zip64 fields, though every size fits
        // 32 bits (the central directory's, which hold them, are 32-bit).
        // The self-extractor reads 32-bit records only: the fields go, and
        // the sizes are put in place.
        bool zip64 = false;
        const std::vector<uint8_t> extra = WithoutZip64(local + kLocalHeaderSize + nameLength, extraLength, &zip64);
        uint16_t flags = h.flags;
        const bool streamed = (flags & kZipFlagDescriptor) != 0;
        if (streamed) {
            // A descriptor with its signature is 16 bytes, without it 12
            // (24 and 20 with the 8-byte sizes of a Zip64 member); either
            // way it must hold the central directory's CRC.
            const bool signedForm = dataEnd + kDdCompressedSize <= bytes.size() &&
                                    ReadLe32(&bytes[dataEnd + kDdSignature]) == kSpanningSignature &&
                                    ReadLe32(&bytes[dataEnd + kDdCrc]) == e.crc;
            // Without its signature the descriptor opens with the CRC.
            const bool bareForm = dataEnd + sizeof(uint32_t) <= bytes.size() && ReadLe32(&bytes[dataEnd]) == e.crc;
            if (!signedForm && !bareForm) {
                *error = "the data descriptor of " + e.name + " is not where its data ends";
                return false;
            }
            if (!(flags & kZipFlagEncrypted)) flags = uint16_t(flags & ~kZipFlagDescriptor);
        }
        newOffsets[i] = uint32_t(out.size());
        newFlags[i] = flags;
        out.insert(out.end(), local, local + kLocalHeaderSize);
        ZipLocalHeader written = h;
        // Version 4.5 was asked for the Zip64 fields alone: what the members
        // need once those are gone is 2.0.
        lowerVersion[i] = zip64 && h.version > kZipVersionDeflated;
        if (lowerVersion[i]) written.version = kZipVersionDeflated;
        written.flags = flags;
        written.crc = e.crc;
        written.compressedSize = e.compressedSize;
        written.uncompressedSize = e.uncompressedSize;
        written.extraLength = uint16_t(extra.size());
        EncodeLocalHeader(written, FixedPart(&out[out.size() - kLocalHeaderSize]));
        out.insert(out.end(), local + kLocalHeaderSize, local + kLocalHeaderSize + nameLength);
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), bytes.begin() + dataAt, bytes.begin() + dataEnd);
        if (streamed && (flags & kZipFlagDescriptor)) {
            Put32(out, kSpanningSignature);
            Put32(out, e.crc);
            Put32(out, e.compressedSize);
            Put32(out, e.uncompressedSize);
        }
        if (out.size() > UINT32_MAX) {
            *error = "the archive would be larger than 4 GiB";
            return false;
        }
    }

    const uint32_t centralStart = uint32_t(out.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        const ZipEntry& e = zip.entries[i];
        const uint8_t* c = &bytes[e.centralOffset];
        const uint32_t length = CentralRecordLength(c);
        out.insert(out.end(), c, c + length);
        uint8_t* copy = FixedPart(&out[out.size() - length]);
        WriteLe16(copy + kChFlags, newFlags[i]);
        if (lowerVersion[i] && ReadLe16(copy + kChVersion) > kZipVersionDeflated) WriteLe16(copy + kChVersion, kZipVersionDeflated);
        WriteLe32(copy + kChLocalHeaderOffset, newOffsets[i]);
    }
    AppendEndRecord(out, bytes, zip, centralStart);
    bytes = std::move(out);
    *rewritten = true;
    return true;
}

}  // namespace sfxtool

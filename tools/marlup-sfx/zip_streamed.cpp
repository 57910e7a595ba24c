#include "marlup-sfx/zip_streamed.h"

#include <algorithm>

#include "container/config_block.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDescriptor = 0x8;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kVersionDeflated = 20;  // what the members need once the Zip64 fields are gone

// The local extra field without its Zip64 record, and whether it had one.
std::vector<uint8_t> WithoutZip64(const uint8_t* extra, uint32_t length, bool* had) {
    std::vector<uint8_t> kept;
    *had = false;
    uint32_t x = 0;
    while (x + 4 <= length) {
        const uint32_t size = ReadLe16(extra + x + 2);
        if (x + 4 + size > length) break;
        if (ReadLe16(extra + x) == kExtraZip64) *had = true;
        else kept.insert(kept.end(), extra + x, extra + x + 4 + size);
        x += 4 + size;
    }
    // Trailing bytes that make no whole record stay as they were.
    kept.insert(kept.end(), extra + x, extra + length);
    return kept;
}

bool HasZip64Fields(const std::vector<uint8_t>& bytes, const ZipEntry& e) {
    const uint8_t* local = &bytes[e.localOffset];
    bool had = false;
    WithoutZip64(local + kLocalHeaderSize + ReadLe16(local + 26), ReadLe16(local + 28), &had);
    return had || ReadLe32(local + 18) == 0xFFFFFFFFu || ReadLe32(local + 22) == 0xFFFFFFFFu;
}

}  // namespace

bool DropRedundantZip64End(std::vector<uint8_t>& bytes) {
    constexpr uint32_t kZip64EndSignature = 0x06064B50;
    constexpr uint64_t kLocatorSize = 20, kZip64EndSize = 56;
    if (bytes.size() < kEndRecordSize + kLocatorSize + kZip64EndSize) return false;
    // The end record itself, found as every reader finds it: the last one
    // whose comment reaches exactly to the end of the file.
    uint64_t at = bytes.size() - kEndRecordSize + 1;
    const uint64_t lowest = bytes.size() > kEndRecordSize + 0xFFFF ? bytes.size() - kEndRecordSize - 0xFFFF : 0;
    for (;;) {
        if (at-- <= lowest) return false;
        if (ReadLe32(&bytes[at]) == kEndRecordSignature && at + kEndRecordSize + ReadLe16(&bytes[at + 20]) == bytes.size())
            break;
    }
    if (at < kLocatorSize + kZip64EndSize) return false;
    const uint8_t* e = &bytes[at];
    const uint8_t* locator = e - kLocatorSize;
    const uint8_t* z = locator - kZip64EndSize;
    auto read64 = [](const uint8_t* p) { return ReadLe32(p) | uint64_t(ReadLe32(p + 4)) << 32; };
    const uint64_t zAt = at - kLocatorSize - kZip64EndSize;
    if (ReadLe32(locator) != kZip64LocatorSignature || ReadLe32(z) != kZip64EndSignature) return false;
    // One disk, the record where the locator says (counted as the end
    // record's offsets are: from the archive's start, before a prefix),
    // no extensible data, and every value the end record's own.
    const uint64_t base = zAt - read64(locator + 8);  // where offset 0 lies
    if (ReadLe32(locator + 4) != 0 || ReadLe32(locator + 16) > 1 || read64(locator + 8) > zAt ||
        read64(z + 4) != kZip64EndSize - 12 || ReadLe32(z + 16) != 0 || ReadLe32(z + 20) != 0 ||
        read64(z + 24) != ReadLe16(e + 8) || read64(z + 32) != ReadLe16(e + 10) ||
        read64(z + 40) != ReadLe32(e + 12) || read64(z + 48) != ReadLe32(e + 16) ||
        ReadLe16(e + 8) == 0xFFFF || ReadLe16(e + 10) == 0xFFFF || ReadLe32(e + 12) == 0xFFFFFFFFu ||
        ReadLe32(e + 16) == 0xFFFFFFFFu || base + ReadLe32(e + 16) + ReadLe32(e + 12) != zAt)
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
            return (e.flags & kFlagDescriptor) != 0 || HasZip64Fields(bytes, e);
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
        const uint32_t nameLength = ReadLe16(local + 26);
        const uint32_t extraLength = ReadLe16(local + 28);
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
        uint16_t flags = ReadLe16(local + 6);
        const bool streamed = (flags & kFlagDescriptor) != 0;
        if (streamed) {
            // A descriptor with its signature is 16 bytes, without it 12
            // (24 and 20 with the 8-byte sizes of a Zip64 member); either
            // way it must hold the central directory's CRC.
            const bool signedForm = dataEnd + 8 <= bytes.size() &&
                                    ReadLe32(&bytes[dataEnd]) == kSpanningSignature &&
                                    ReadLe32(&bytes[dataEnd + 4]) == e.crc;
            const bool bareForm = dataEnd + 4 <= bytes.size() && ReadLe32(&bytes[dataEnd]) == e.crc;
            if (!signedForm && !bareForm) {
                *error = "the data descriptor of " + e.name + " is not where its data ends";
                return false;
            }
            if (!(flags & kFlagEncrypted)) flags = uint16_t(flags & ~kFlagDescriptor);
        }
        newOffsets[i] = uint32_t(out.size());
        newFlags[i] = flags;
        out.insert(out.end(), local, local + kLocalHeaderSize);
        uint8_t* header = &out[out.size() - kLocalHeaderSize];
        // Version 4.5 was asked for the Zip64 fields alone.
        lowerVersion[i] = zip64 && ReadLe16(header + 4) > kVersionDeflated;
        if (lowerVersion[i]) WriteLe16(header + 4, kVersionDeflated);
        WriteLe16(header + 6, flags);
        WriteLe32(header + 14, e.crc);
        WriteLe32(header + 18, e.compressedSize);
        WriteLe32(header + 22, e.uncompressedSize);
        WriteLe16(header + 28, uint16_t(extra.size()));
        out.insert(out.end(), local + kLocalHeaderSize, local + kLocalHeaderSize + nameLength);
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), bytes.begin() + dataAt, bytes.begin() + dataEnd);
        if (streamed && (flags & kFlagDescriptor)) {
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
        uint8_t* copy = &out[out.size() - length];
        WriteLe16(copy + 8, newFlags[i]);
        if (lowerVersion[i] && ReadLe16(copy + 6) > kVersionDeflated) WriteLe16(copy + 6, kVersionDeflated);
        WriteLe32(copy + kCentralLocalOffset, newOffsets[i]);
    }
    const uint32_t centralSize = uint32_t(out.size()) - centralStart;
    out.insert(out.end(), bytes.begin() + zip.endRecordOffset, bytes.begin() + zip.end);
    uint8_t* end = &out[out.size() - (zip.end - zip.endRecordOffset)];
    WriteLe32(end + 12, centralSize);
    WriteLe32(end + kEndCentralOffset, centralStart);
    bytes = std::move(out);
    *rewritten = true;
    return true;
}

}  // namespace sfxtool

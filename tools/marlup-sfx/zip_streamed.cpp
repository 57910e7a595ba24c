#include "marlup-sfx/zip_streamed.h"

#include <algorithm>

#include "container/config_block.h"

namespace sfxtool {

namespace {

constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDescriptor = 0x8;


}  // namespace

bool RewriteStreamedMembers(std::vector<uint8_t>& bytes, const ZipArchive& zip, bool* rewritten,
                            std::string* error) {
    *rewritten = false;
    if (std::none_of(zip.entries.begin(), zip.entries.end(),
                     [](const ZipEntry& e) { return (e.flags & kFlagDescriptor) != 0; }))
        return true;

    // Members in the order of their data, which the walk follows.
    std::vector<size_t> order(zip.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return zip.entries[a].localOffset < zip.entries[b].localOffset; });

    std::vector<uint8_t> out;
    std::vector<uint32_t> newOffsets(zip.entries.size());
    std::vector<uint16_t> newFlags(zip.entries.size());
    for (size_t i : order) {
        const ZipEntry& e = zip.entries[i];
        const uint8_t* local = &bytes[e.localOffset];
        const uint32_t nameAndExtra = ReadLe16(local + 26) + uint32_t(ReadLe16(local + 28));
        const uint64_t dataAt = e.localOffset + kLocalHeaderSize + nameAndExtra;
        const uint64_t dataEnd = dataAt + e.compressedSize;
        if (dataEnd > bytes.size()) {
            *error = "the data of " + e.name + " runs past the end of the file";
            return false;
        }
        uint16_t flags = ReadLe16(local + 6);
        const bool streamed = (flags & kFlagDescriptor) != 0;
        if (streamed) {
            // A descriptor with its signature is 16 bytes, without it 12;
            // either way it must hold the central directory's CRC.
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
        WriteLe16(&out[out.size() - kLocalHeaderSize + 6], flags);
        WriteLe32(&out[out.size() - kLocalHeaderSize + 14], e.crc);
        WriteLe32(&out[out.size() - kLocalHeaderSize + 18], e.compressedSize);
        WriteLe32(&out[out.size() - kLocalHeaderSize + 22], e.uncompressedSize);
        out.insert(out.end(), local + kLocalHeaderSize, local + kLocalHeaderSize + nameAndExtra);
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
        const uint32_t length = kCentralHeaderSize + ReadLe16(c + 28) + uint32_t(ReadLe16(c + 30)) + ReadLe16(c + 32);
        out.insert(out.end(), c, c + length);
        uint8_t* copy = &out[out.size() - length];
        WriteLe16(copy + 8, newFlags[i]);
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

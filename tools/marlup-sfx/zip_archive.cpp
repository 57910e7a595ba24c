#include "marlup-sfx/zip_archive.h"

#include <algorithm>

#include "container/config_block.h"

namespace sfxtool {

namespace {

// How far back from the end the end record is looked for: its comment (up to
// 64 KiB) and the zero fill a self-extractor's last section may add.
constexpr uint64_t kEndRecordSearch = kEndRecordSize + 0xFFFF + 0x10000;

bool Fail(ZipError* error, ZipProblem problem, std::string text) {
    error->problem = problem;
    error->text = std::move(text);
    return false;
}

bool SignatureAt(std::span<const uint8_t> file, uint64_t offset, uint32_t signature) {
    return offset + 4 <= file.size() && ReadLe32(&file[offset]) == signature;
}

// Reads the central directory of the end record at `at`, filling zip.
bool ReadDirectory(std::span<const uint8_t> file, uint64_t at, ZipArchive* zip, ZipError* error) {
    const uint8_t* e = &file[at];
    zip->endRecordOffset = at;
    zip->end = at + kEndRecordSize + ReadLe16(e + 20);
    zip->diskNumber = ReadLe16(e + 4);
    zip->centralDisk = ReadLe16(e + 6);
    zip->entriesOnDisk = ReadLe16(e + 8);
    zip->entryCount = ReadLe16(e + 10);
    zip->centralSize = ReadLe32(e + 12);
    zip->storedCentralOffset = ReadLe32(e + kEndCentralOffset);
    zip->centralOffset = at - zip->centralSize;
    zip->base = int64_t(zip->centralOffset) - int64_t(zip->storedCentralOffset);
    if (zip->base < 0)
        return Fail(error, ZipProblem::kDamaged,
                    "the end record puts the central directory at " + std::to_string(zip->storedCentralOffset) +
                        ", past where it is (the archive is cut short at the front)");

    uint64_t pos = zip->centralOffset;
    for (uint32_t i = 0; i < zip->entryCount; ++i) {
        if (pos + kCentralHeaderSize > at || ReadLe32(&file[pos]) != kCentralHeaderSignature)
            return Fail(error, ZipProblem::kDamaged, "central directory entry " + std::to_string(i + 1) + " is damaged");
        const uint8_t* c = &file[pos];
        const uint32_t nameLength = ReadLe16(c + 28);
        const uint32_t extraLength = ReadLe16(c + 30);
        const uint32_t commentLength = ReadLe16(c + 32);
        if (pos + kCentralHeaderSize + nameLength + extraLength + commentLength > at)
            return Fail(error, ZipProblem::kDamaged, "central directory entry " + std::to_string(i + 1) + " is cut short");
        ZipEntry entry;
        entry.flags = ReadLe16(c + 8);
        entry.method = ReadLe16(c + 10);
        entry.crc = ReadLe32(c + 16);
        entry.compressedSize = ReadLe32(c + 20);
        entry.uncompressedSize = ReadLe32(c + 24);
        entry.diskStart = ReadLe16(c + 34);
        entry.storedLocalOffset = ReadLe32(c + kCentralLocalOffset);
        entry.centralOffset = pos;
        entry.name.assign(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength);

        const uint8_t* extra = c + kCentralHeaderSize + nameLength;
        for (uint32_t x = 0; x + 4 <= extraLength;) {
            const uint16_t id = ReadLe16(extra + x);
            if (id == 0x0001) return Fail(error, ZipProblem::kZip64, "'" + entry.name + "' has ZIP64 extra data");
            x += 4 + ReadLe16(extra + x + 2);
        }
        if (entry.compressedSize == 0xFFFFFFFFu || entry.uncompressedSize == 0xFFFFFFFFu ||
            entry.storedLocalOffset == 0xFFFFFFFFu)
            return Fail(error, ZipProblem::kZip64, "'" + entry.name + "' has ZIP64 sizes or offset");
        if (entry.diskStart != 0)
            return Fail(error, ZipProblem::kMultiDisk, "'" + entry.name + "' starts on disk " +
                                                           std::to_string(entry.diskStart + 1));
        entry.localOffset = uint64_t(entry.storedLocalOffset + zip->base);
        if (entry.localOffset + kLocalHeaderSize > zip->centralOffset ||
            ReadLe32(&file[entry.localOffset]) != kLocalHeaderSignature)
            return Fail(error, ZipProblem::kDamaged, "no local header for '" + entry.name + "' at offset " +
                                                         std::to_string(entry.localOffset));
        zip->totalUncompressed += entry.uncompressedSize;
        zip->entries.push_back(std::move(entry));
        pos += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }

    zip->start = zip->centralOffset;
    for (const ZipEntry& entry : zip->entries) zip->start = std::min(zip->start, entry.localOffset);
    for (uint64_t at : {uint64_t(0), zip->start >= 4 ? zip->start - 4 : uint64_t(0)})
        if (SignatureAt(file, at, kSpanningSignature) || SignatureAt(file, at, kOneDiskSpanningSignature))
            return Fail(error, ZipProblem::kMultiDisk, "the archive starts with a spanning marker (made for several disks)");
    return true;
}

}  // namespace

bool ReadZip(std::span<const uint8_t> file, ZipArchive* zip, ZipError* error) {
    *zip = ZipArchive{};
    *error = ZipError{};
    if (file.size() < kEndRecordSize) return Fail(error, ZipProblem::kNotZip, "not a ZIP archive (too short)");
    const uint64_t last = file.size() - kEndRecordSize;
    const uint64_t lowest = last > kEndRecordSearch ? last - kEndRecordSearch : 0;
    bool sawEndRecord = false;
    for (uint64_t at = last + 1; at-- > lowest;) {
        if (ReadLe32(&file[at]) != kEndRecordSignature) continue;
        const uint8_t* e = &file[at];
        if (at + kEndRecordSize + ReadLe16(e + 20) > file.size()) continue;
        sawEndRecord = true;
        if (SignatureAt(file, at >= 20 ? at - 20 : file.size(), kZip64LocatorSignature) ||
            ReadLe16(e + 8) == 0xFFFF || ReadLe16(e + 10) == 0xFFFF || ReadLe32(e + 12) == 0xFFFFFFFFu ||
            ReadLe32(e + 16) == 0xFFFFFFFFu)
            return Fail(error, ZipProblem::kZip64, "ZIP64 archive");
        if (ReadLe16(e + 4) != 0 || ReadLe16(e + 6) != 0 || ReadLe16(e + 8) != ReadLe16(e + 10))
            return Fail(error, ZipProblem::kMultiDisk,
                        "the archive is split over several files (its end record is on disk " +
                            std::to_string(ReadLe16(e + 4)) + ", the directory starts on disk " +
                            std::to_string(ReadLe16(e + 6)) + ")");
        // A "PK\5\6" inside member data or a comment is not the end record:
        // the real one has its central directory right before it.
        const uint32_t centralSize = ReadLe32(e + 12);
        const uint16_t entries = ReadLe16(e + 10);
        if (centralSize > at) continue;
        if (entries ? !SignatureAt(file, at - centralSize, kCentralHeaderSignature) : centralSize != 0) continue;
        return ReadDirectory(file, at, zip, error);
    }
    if (sawEndRecord)
        return Fail(error, ZipProblem::kDamaged, "the central directory is not where the end record says");
    return Fail(error, ZipProblem::kNotZip, "not a ZIP archive (no end-of-central-directory record)");
}

bool RelocateZip(std::span<uint8_t> archive, const ZipArchive& zip, uint64_t newStart, std::string* error) {
    auto moved = [&](uint64_t realOffset, uint32_t* stored) {
        const uint64_t value = realOffset - zip.start + newStart;
        if (value > UINT32_MAX) {
            *error = "the archive would reach past 4 GiB in the self-extractor";
            return false;
        }
        *stored = uint32_t(value);
        return true;
    };
    uint32_t value;
    for (const ZipEntry& entry : zip.entries) {
        if (!moved(entry.localOffset, &value)) return false;
        WriteLe32(&archive[entry.centralOffset - zip.start + kCentralLocalOffset], value);
    }
    if (!moved(zip.centralOffset, &value)) return false;
    WriteLe32(&archive[zip.endRecordOffset - zip.start + kEndCentralOffset], value);
    return true;
}

}  // namespace sfxtool

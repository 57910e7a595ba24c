#include "marlup-sfx/zip_archive.h"

#include <algorithm>

#include "marlup-sfx/command_line.h"

namespace sfxtool {

namespace {

// How far back from the end the end record is looked for: its comment (up to
// 64 KiB) and the zero fill a self-extractor's last section may add.
constexpr uint64_t kEndRecordSearch = kEndRecordSize + 0xFFFF + 0x10000;

bool NoteZipError(ZipError* error, ZipProblem problem, std::string text) {
    error->problem = problem;
    error->text = std::move(text);
    return false;
}

bool SignatureAt(std::span<const uint8_t> file, uint64_t offset, uint32_t signature) {
    return offset + kZipSignatureSize <= file.size() && ReadLe32(&file[offset]) == signature;
}

// Reads the central directory of the end record at `at`, filling zip.
bool ReadDirectory(std::span<const uint8_t> file, uint64_t at, ZipArchive* zip, ZipError* error) {
    const ZipEndRecord e = DecodeEndRecord(FixedPart(&file[at]));
    zip->endRecordOffset = at;
    // A comment that runs past the end of the file is taken as the bytes
    // there are, as ZIP tools take it; the caller hears of it.
    const uint64_t claimedEnd = at + kEndRecordSize + e.commentLength;
    zip->end = std::min<uint64_t>(claimedEnd, file.size());
    zip->commentShortfall = uint32_t(claimedEnd - zip->end);
    zip->diskNumber = e.thisDisk;
    zip->centralDisk = e.centralDisk;
    zip->entriesOnDisk = e.entriesOnDisk;
    zip->entryCount = e.totalEntries;
    zip->centralSize = e.centralSize;
    zip->storedCentralOffset = e.centralOffset;
    zip->centralOffset = at - zip->centralSize;
    zip->base = int64_t(zip->centralOffset) - int64_t(zip->storedCentralOffset);
    if (zip->base < 0)
        return NoteZipError(error, ZipProblem::kDamaged,
                    "the end record puts the central directory at " + std::to_string(zip->storedCentralOffset) +
                        ", past where it is (the archive is cut short at the front)");

    uint64_t pos = zip->centralOffset;
    for (uint32_t i = 0; i < zip->entryCount; ++i) {
        if (pos == at)
            return NoteZipError(error, ZipProblem::kDamaged,
                        "the end record counts " + Count(zip->entryCount, "entry", "entries") +
                            ", but the central directory holds only " + std::to_string(i));
        if (pos + kCentralHeaderSize > at || ReadLe32(&file[pos]) != kCentralHeaderSignature)
            return NoteZipError(error, ZipProblem::kDamaged,
                        i == 0 ? std::string("central directory entry 1 is damaged")
                               : "central directory entry " + std::to_string(i + 1) + " is not where entry " +
                                     std::to_string(i) + " ('" + zip->entries.back().name +
                                     "') ends: the lengths in entry " + std::to_string(i) + " are wrong");
        const uint8_t* c = &file[pos];
        const ZipCentralHeader h = DecodeCentralHeader(FixedPart(c));
        if (pos + kCentralHeaderSize + CentralHeaderTail(h) > at)
            return NoteZipError(error, ZipProblem::kDamaged, "central directory entry " + std::to_string(i + 1) + " is cut short");
        ZipEntry entry;
        entry.flags = h.flags;
        entry.method = h.method;
        entry.crc = h.crc;
        entry.compressedSize = h.compressedSize;
        entry.uncompressedSize = h.uncompressedSize;
        entry.diskStart = h.diskStart;
        entry.storedLocalOffset = h.localHeaderOffset;
        entry.centralOffset = pos;
        entry.name.assign(reinterpret_cast<const char*>(c + kCentralHeaderSize), h.nameLength);

        // A Zip64 record anywhere in the extra field: the self-extractor
        // reads 32-bit fields only.
        const uint8_t* extra = c + kCentralHeaderSize + h.nameLength;
        for (uint32_t x = 0; x + kExHeaderSize <= h.extraLength;) {
            if (ReadLe16(extra + x + kExId) == kZipExtraZip64)
                return NoteZipError(error, ZipProblem::kZip64, "'" + entry.name + "' has ZIP64 extra data");
            x += kExHeaderSize + ReadLe16(extra + x + kExSize);
        }
        if (entry.compressedSize == kZip64Mark32 || entry.uncompressedSize == kZip64Mark32 ||
            entry.storedLocalOffset == kZip64Mark32)
            return NoteZipError(error, ZipProblem::kZip64, "'" + entry.name + "' has ZIP64 sizes or offset");
        if (entry.diskStart != 0)
            return NoteZipError(error, ZipProblem::kMultiDisk, "'" + entry.name + "' starts on disk " +
                                                           std::to_string(entry.diskStart + 1));
        entry.localOffset = uint64_t(entry.storedLocalOffset + zip->base);
        if (entry.localOffset + kLocalHeaderSize > zip->centralOffset ||
            ReadLe32(&file[entry.localOffset]) != kLocalHeaderSignature)
            return NoteZipError(error, ZipProblem::kDamaged, "no local header for '" + entry.name + "' at offset " +
                                                         std::to_string(entry.localOffset));
        zip->totalUncompressed += entry.uncompressedSize;
        zip->entries.push_back(std::move(entry));
        pos += kCentralHeaderSize + CentralHeaderTail(h);
    }
    // The entries must fill the directory exactly: more bytes after the last
    // one are entries the count leaves out, or lengths that do not add up.
    // Either way ZIP tools and the self-extractor would read the records
    // differently.
    if (pos != at) {
        const std::string last = zip->entries.empty()
                                     ? std::string("the directory's start")
                                     : "entry " + std::to_string(zip->entries.size()) + " ('" + zip->entries.back().name + "')";
        if (ReadLe32(&file[pos]) == kCentralHeaderSignature)
            return NoteZipError(error, ZipProblem::kDamaged,
                        "the end record counts " + Count(zip->entryCount, "entry", "entries") +
                            ", but the central directory holds more: another entry follows " + last);
        return NoteZipError(error, ZipProblem::kDamaged,
                    "the central directory's entries end " + std::to_string(at - pos) +
                        " bytes before the end record, after " + last +
                        ": its lengths and the directory's size disagree");
    }

    zip->start = zip->centralOffset;
    for (const ZipEntry& entry : zip->entries) zip->start = std::min(zip->start, entry.localOffset);
    // A spanning marker before the first local header, in an archive whose
    // end record and entries all say disk 0, is what a writer leaves on a
    // split or spanned archive that came out as one file. The copy begins at
    // the first local header, so it leaves the marker out, as the
    // self-extractor passes it over in its own disk sets.
    for (uint64_t marker : {uint64_t(0), zip->start >= kZipSignatureSize ? zip->start - kZipSignatureSize : uint64_t(0)})
        if (marker < zip->start &&
            (SignatureAt(file, marker, kSpanningSignature) || SignatureAt(file, marker, kOneDiskSpanningSignature))) {
            zip->spanningMarker = true;
            break;
        }
    return true;
}

}  // namespace

bool ReadZip(std::span<const uint8_t> file, ZipArchive* zip, ZipError* error) {
    *zip = ZipArchive{};
    *error = ZipError{};
    if (file.size() < kEndRecordSize) return NoteZipError(error, ZipProblem::kNotZip, "not a ZIP archive (too short)");
    const uint64_t last = file.size() - kEndRecordSize;
    const uint64_t lowest = last > kEndRecordSearch ? last - kEndRecordSearch : 0;
    // From the end backwards, as ZIP tools search. The end record is the
    // last signature whose central directory stands right before it, also
    // when its comment length runs past the end of the file (taken as the
    // bytes there are). A "PK\5\6" whose comment does not fit either is
    // bytes of a comment or data that look like one, and is passed over.
    uint64_t lastPassedOver = 0;  // 1 + the offset of the last end record without its directory; 0: none
    uint64_t lastSignature = 0;   // 1 + the offset of the last signature of all; 0: none
    for (uint64_t at = last + 1; at-- > lowest;) {
        if (ReadLe32(&file[at]) != kEndRecordSignature) continue;
        if (!lastSignature) lastSignature = at + 1;
        const ZipEndRecord e = DecodeEndRecord(FixedPart(&file[at]));
        const bool directoryBefore =
            e.centralSize <= at &&
            (e.totalEntries ? SignatureAt(file, at - e.centralSize, kCentralHeaderSignature) : e.centralSize == 0);
        const bool commentFits = at + kEndRecordSize + e.commentLength <= file.size();
        if (!commentFits && !directoryBefore) continue;
        if (SignatureAt(file, at >= kZip64LocatorSize ? at - kZip64LocatorSize : file.size(), kZip64LocatorSignature) ||
            e.entriesOnDisk == kZip64Mark16 || e.totalEntries == kZip64Mark16 || e.centralSize == kZip64Mark32 ||
            e.centralOffset == kZip64Mark32)
            return NoteZipError(error, ZipProblem::kZip64, "ZIP64 archive");
        if (e.thisDisk != 0 || e.centralDisk != 0 || e.entriesOnDisk != e.totalEntries)
            return NoteZipError(error, ZipProblem::kMultiDisk,
                        "the archive is split over several files (its end record is on disk " +
                            std::to_string(e.thisDisk) + ", the directory starts on disk " +
                            std::to_string(e.centralDisk) + ")");
        if (!directoryBefore) {
            if (!lastPassedOver) lastPassedOver = at + 1;
            continue;
        }
        // An end record whose comment does not reach a later signature lies
        // inside a member's data (or another archive's): the archive's own
        // end record is the later one, and its directory is not where it
        // says.
        if (lastSignature > at + kEndRecordSize + e.commentLength)
            return NoteZipError(error, ZipProblem::kDamaged,
                        "the last end-of-central-directory record, at offset " + std::to_string(lastSignature - 1) +
                            ", does not have its central directory right before it (an earlier one lies inside "
                            "the archive's data)");
        return ReadDirectory(file, at, zip, error);
    }
    if (lastPassedOver)
        return NoteZipError(error, ZipProblem::kDamaged, "the central directory is not where the end record says");
    return NoteZipError(error, ZipProblem::kNotZip, "not a ZIP archive (no end-of-central-directory record)");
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

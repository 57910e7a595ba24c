// Reading a ZIP archive's end record and central directory out of a byte
// image, and moving the archive to another place in a file.
//
// The archive may sit behind other bytes (a self-extractor, or a zip with a
// prefix). Its stored offsets may count from the start of the file or from
// the archive's own first byte; the reader works out which from where the
// central directory really is, and reports it as `base`: the real file
// offset of a record is its stored offset plus `base`.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/zip_records.h"

namespace sfxtool {

// The records' signatures and sizes, from the format module the stub reads
// them with; the sizes here count the signature in, as whole records.
constexpr uint32_t kLocalHeaderSignature = kZipLocalHeaderSignature;
constexpr uint32_t kCentralHeaderSignature = kZipCentralHeaderSignature;
constexpr uint32_t kEndRecordSignature = kZipEndRecordSignature;
constexpr uint32_t kSpanningSignature = kZipSpanningSignature;
constexpr uint32_t kOneDiskSpanningSignature = kZipOneDiskSpanningSignature;
constexpr uint32_t kEndRecordSize = kZipEndRecordSize;
constexpr uint32_t kCentralHeaderSize = kZipCentralRecordSize;
constexpr uint32_t kLocalHeaderSize = kZipLocalRecordSize;
// The whole central directory record at c: fixed part, name, extra field
// and comment.
inline uint32_t CentralRecordLength(const uint8_t* c) {
    return kCentralHeaderSize + CentralHeaderTail(DecodeCentralHeader(FixedPart(c)));
}
// Where a member's data starts, counted from its local header at `local`.
inline uint32_t LocalDataStart(const uint8_t* local) {
    return kLocalHeaderSize + LocalHeaderTail(DecodeLocalHeader(FixedPart(local)));
}

// Little-endian fields appended to a record being written.
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

// Offsets inside the end record and a central directory header that the
// relocation rewrites.
constexpr uint32_t kEndCentralOffset = kZipSignatureSize + kErCentralOffset;
constexpr uint32_t kEndCentralSize = kZipSignatureSize + kErCentralSize;
constexpr uint32_t kCentralLocalOffset = kZipSignatureSize + kChLocalHeaderOffset;

struct ZipEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t diskStart = 0;
    uint32_t storedLocalOffset = 0;  // as the central directory gives it
    uint64_t centralOffset = 0;      // real file offset of its central header
    uint64_t localOffset = 0;        // real file offset of its local header
};

struct ZipArchive {
    uint64_t endRecordOffset = 0;  // real file offset of the end record
    uint64_t end = 0;              // just past the end record's comment
    uint64_t centralOffset = 0;    // real file offset of the central directory
    uint32_t centralSize = 0;
    uint32_t storedCentralOffset = 0;
    int64_t base = 0;              // real offset = stored offset + base
    uint64_t start = 0;            // first byte of the archive: its first local header
    uint16_t diskNumber = 0;
    uint16_t centralDisk = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t entryCount = 0;
    std::vector<ZipEntry> entries;
    uint64_t totalUncompressed = 0;
    // Bytes the end record's comment length counts past the end of the file
    // (the comment is taken as what there is; `end` is the file's end).
    uint32_t commentShortfall = 0;
    // A spanning marker ("PK\7\8" or "PK00") stands before the first local
    // header; the archive [start, end) leaves it out.
    bool spanningMarker = false;
};

// The last step of every rewrite that copies an archive record by record
// into `out`: the end record (and its comment) of `zip`, read from `bytes`,
// appended with the size and place of the central directory that `out`
// now holds from `centralStart` on.
inline void AppendEndRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes, const ZipArchive& zip,
                            uint32_t centralStart) {
    const uint32_t centralSize = uint32_t(out.size()) - centralStart;
    out.insert(out.end(), bytes.begin() + long(zip.endRecordOffset), bytes.begin() + long(zip.end));
    uint8_t* end = FixedPart(&out[out.size() - (zip.end - zip.endRecordOffset)]);
    WriteLe32(end + kErCentralSize, centralSize);
    WriteLe32(end + kErCentralOffset, centralStart);
}

enum class ZipProblem {
    kNone,
    kNotZip,     // no end record
    kZip64,      // ZIP64 records or fields
    kMultiDisk,  // split or spanned over several files
    kDamaged,    // an end record, but the directory or a local header is not where it says
};

struct ZipError {
    ZipProblem problem = ZipProblem::kNone;
    std::string text;
};

// Finds the end record (searching from the end: the last one whose central
// directory stands right before it, also when its comment length runs past
// the end of the file; bytes may follow it, as the zero fill of a
// self-extractor's last section does), reads the central directory, checks
// that its entries fill it exactly as many as the end record counts, and
// that every local header is where it is said to be. Archives that an
// extractor reading one file front to back cannot take (ZIP64, several
// disks) are refused with their own problem code.
bool ReadZip(std::span<const uint8_t> file, ZipArchive* zip, ZipError* error);

// Given the bytes [zip.start, zip.end) of the archive copied to `archive`,
// rewrites the central directory's local-header offsets and the end record's
// central-directory offset so that they count from a file in which the
// archive begins at newStart. Fails when an offset would not fit in 32 bits.
bool RelocateZip(std::span<uint8_t> archive, const ZipArchive& zip, uint64_t newStart, std::string* error);

}  // namespace sfxtool

// The ZIP records (PKWARE's application note), with named fields: the ones
// the self-extractor's walk reads, and the ones the host tool reads and
// writes besides (Zip64 records, extra fields). Part of the format module
// that the stub and the host tool share: neither reads a ZIP field at a
// bare offset.
//
// Every record starts with a 4-byte signature; the fixed parts below are
// counted from just after it (as the walk reads the signature first and
// then the record), except the data descriptor, which the walk passes over
// whole. All fields are little-endian (ReadLe16/ReadLe32/ReadLe64).
#pragma once
#include <stdint.h>

#include "common/bytes.h"

constexpr uint32_t kZipSignatureSize = 4;

// The signatures as little-endian 32-bit values. The stub does not carry
// these: it assembles its own at start-up from the letter P and a stored
// three-byte tail.
enum ZipSignature : uint32_t {
    kZipLocalHeaderSignature = 0x04034B50,    // PK 3 4
    kZipCentralHeaderSignature = 0x02014B50,  // PK 1 2
    kZipEndRecordSignature = 0x06054B50,      // PK 5 6
    kZipSpanningSignature = 0x08074B50,       // PK 7 8, also the data descriptor's
    kZipOneDiskSpanningSignature = 0x30304B50,  // PK 0 0: nothing else follows it
    kZip64EndRecordSignature = 0x06064B50,      // PK 6 6, which the stub never meets
    kZip64LocatorSignature = 0x07064B50,        // PK 6 7, which the stub never meets
};

// Local file header: 26 fixed bytes after the signature, then the name, the
// extra field and the member's data.
enum LocalHeaderField : uint32_t {
    kLhVersion = 0,
    kLhFlags = 2,  // ZipFlag
    kLhMethod = 4,
    kLhTime = 6,  // DOS time
    kLhDate = 8,  // DOS date
    kLhCrc = 10,
    kLhCompressedSize = 14,  // data bytes after the name and extra field, encryption header included
    kLhUncompressedSize = 18,
    kLhNameLength = 22,
    kLhExtraLength = 24,
    kLhSize = 26,
};

// Central directory file header: 42 fixed bytes after the signature, then
// the name, the extra field and the comment.
enum CentralHeaderField : uint32_t {
    kChVersionMadeBy = 0,
    kChVersion = 2,
    kChFlags = 4,
    kChMethod = 6,
    kChTime = 8,
    kChDate = 10,
    kChCrc = 12,
    kChCompressedSize = 16,
    kChUncompressedSize = 20,
    kChNameLength = 24,
    kChExtraLength = 26,
    kChCommentLength = 28,
    kChDiskStart = 30,
    kChInternalAttributes = 32,
    kChExternalAttributes = 34,
    kChLocalHeaderOffset = 38,
    kChSize = 42,
};

// End of central directory record: 18 fixed bytes after the signature, then
// the comment.
enum EndRecordField : uint32_t {
    kErThisDisk = 0,
    kErCentralDisk = 2,
    kErEntriesOnDisk = 4,
    kErTotalEntries = 6,
    kErCentralSize = 8,
    kErCentralOffset = 12,
    kErCommentLength = 16,
    kErSize = 18,
};

// The values that say "the real one is in the Zip64 records": a 16-bit
// count or a 32-bit size or offset at its largest.
constexpr uint16_t kZip64Mark16 = 0xFFFF;
constexpr uint32_t kZip64Mark32 = 0xFFFFFFFFu;

// Zip64 end of central directory record: 52 fixed bytes after the
// signature, then its extensible data. Its size field counts what follows
// the size field itself.
enum Zip64EndRecordField : uint32_t {
    kZ64RecordSize = 0,  // 64-bit
    kZ64VersionMadeBy = 8,
    kZ64Version = 10,
    kZ64ThisDisk = 12,  // 32-bit
    kZ64CentralDisk = 16,
    kZ64EntriesOnDisk = 20,  // 64-bit from here on
    kZ64TotalEntries = 28,
    kZ64CentralSize = 36,
    kZ64CentralOffset = 44,
    kZ64Size = 52,
};
constexpr uint64_t kZ64RecordSizeCounted = kZ64Size - 8;  // the size field's value with no extensible data

// Zip64 end of central directory locator: 16 bytes after the signature,
// right before the end record.
enum Zip64LocatorField : uint32_t {
    kZlRecordDisk = 0,    // 32-bit: the disk of the Zip64 end record
    kZlRecordOffset = 4,  // 64-bit: where that record starts
    kZlTotalDisks = 12,   // 32-bit
    kZlSize = 16,
};

// Data descriptor after a member with kZipFlagDescriptor, signature
// included: the walk passes over all 16 bytes and reads none of them.
// Other writers leave the signature out (12 bytes), and a Zip64 member's
// descriptor gives both sizes in 8 bytes each (8 bytes more).
enum DataDescriptorField : uint32_t {
    kDdSignature = 0,
    kDdCrc = 4,
    kDdCompressedSize = 8,
    kDdUncompressedSize = 12,
    kDdSize = 16,
};
constexpr uint32_t kDdUnsignedSize = kDdSize - kZipSignatureSize;
constexpr uint32_t kDdZip64Growth = 8;

// The extra field after a header's name: records of a 2-byte id and a 2-byte
// size, then that many bytes.
enum ExtraRecordField : uint32_t {
    kExId = 0,
    kExSize = 2,
    kExHeaderSize = 4,
};
enum ZipExtraId : uint16_t {
    kZipExtraZip64 = 0x0001,        // 64-bit sizes and offset, each present only where the header has its mark
    kZipExtraUnicodePath = 0x7075,  // Info-ZIP: version 1, the CRC-32 of the stored name, the name in UTF-8
};
// The Zip64 extra record holds the marked values, 8 bytes each, in the
// order uncompressed size, compressed size, local header offset.
constexpr uint32_t kZip64ExtraValueSize = 8;
// The Info-ZIP Unicode path record: a version byte, then the CRC-32 of the
// header's own name, then the UTF-8 name.
enum UnicodePathField : uint32_t {
    kUpVersion = 0,
    kUpNameCrc = 1,
    kUpName = 5,
};
constexpr uint8_t kUnicodePathVersion = 1;

// The extra record with that id in an extra field of `length` bytes: its
// data, with its size in *size; nullptr when there is none, or when a
// record before it runs past the field's end.
inline const uint8_t* FindExtraRecord(const uint8_t* extra, uint32_t length, uint16_t id, uint16_t* size) {
    for (uint32_t x = 0; x + kExHeaderSize <= length;) {
        const uint16_t recordSize = ReadLe16(extra + x + kExSize);
        if (x + kExHeaderSize + recordSize > length) return nullptr;
        if (ReadLe16(extra + x + kExId) == id) {
            *size = recordSize;
            return extra + x + kExHeaderSize;
        }
        x += kExHeaderSize + recordSize;
    }
    return nullptr;
}

enum ZipFlag : uint16_t {
    kZipFlagEncrypted = 0x1,         // traditional encryption: a 12-byte header leads the data
    kZipFlagDeflateLevel = 0x6,      // Deflate: the level's kind (maximum, fast, super fast)
    kZipFlagDescriptor = 0x8,        // a data descriptor follows the data
    kZipFlagStrongEncryption = 0x40, // PKWARE's strong encryption
    kZipFlagUtf8 = 0x800,            // the name is UTF-8
};

enum ZipMethod : uint16_t {
    kZipMethodStored = 0,
    kZipMethodDeflated = 8,
    kZipMethodAes = 99,  // AES encryption: the real method is in the extra field
};
// Traditional encryption's header: 12 encrypted bytes before the data, the
// last of them the check byte (the CRC's high byte, or the DOS time's when a
// data descriptor follows).
constexpr uint32_t kZipEncryptionHeaderSize = 12;
constexpr uint32_t kZipEncryptionCheckByte = kZipEncryptionHeaderSize - 1;

// What a member needs to be extracted ("version needed"), and who made it
// ("version made by": the high byte is the host system).
enum ZipVersion : uint16_t {
    kZipVersionStored = 10,    // 1.0: stored members, folders
    kZipVersionDeflated = 20,  // 2.0: Deflate, traditional encryption
};
enum ZipHost : uint8_t {
    kZipHostDos = 0,  // the names are code-page bytes, the external attributes DOS attributes
    kZipHostUnix = 3, // the external attributes' high 16 bits are a Unix mode
};

// The fixed parts decoded, for callers that want them whole.
struct ZipLocalHeader {
    uint16_t version, flags, method, time, date;
    uint32_t crc, compressedSize, uncompressedSize;
    uint16_t nameLength, extraLength;
};
struct ZipCentralHeader {
    uint16_t versionMadeBy, version, flags, method, time, date;
    uint32_t crc, compressedSize, uncompressedSize;
    uint16_t nameLength, extraLength, commentLength, diskStart, internalAttributes;
    uint32_t externalAttributes, localHeaderOffset;
};
struct ZipEndRecord {
    uint16_t thisDisk, centralDisk, entriesOnDisk, totalEntries;
    uint32_t centralSize, centralOffset;
    uint16_t commentLength;
};

// The whole record, signature included, and its fixed part (the decoders
// and encoders below take the fixed part).
constexpr uint32_t kZipLocalRecordSize = kZipSignatureSize + kLhSize;
constexpr uint32_t kZipCentralRecordSize = kZipSignatureSize + kChSize;
constexpr uint32_t kZipEndRecordSize = kZipSignatureSize + kErSize;
constexpr uint32_t kZip64EndRecordSize = kZipSignatureSize + kZ64Size;
constexpr uint32_t kZip64LocatorSize = kZipSignatureSize + kZlSize;
inline const uint8_t* FixedPart(const uint8_t* record) { return record + kZipSignatureSize; }
inline uint8_t* FixedPart(uint8_t* record) { return record + kZipSignatureSize; }

// Each takes the fixed part just after the signature.
inline ZipLocalHeader DecodeLocalHeader(const uint8_t* p) {
    return {ReadLe16(p + kLhVersion),        ReadLe16(p + kLhFlags),
            ReadLe16(p + kLhMethod),         ReadLe16(p + kLhTime),
            ReadLe16(p + kLhDate),           ReadLe32(p + kLhCrc),
            ReadLe32(p + kLhCompressedSize), ReadLe32(p + kLhUncompressedSize),
            ReadLe16(p + kLhNameLength),     ReadLe16(p + kLhExtraLength)};
}
inline ZipCentralHeader DecodeCentralHeader(const uint8_t* p) {
    return {ReadLe16(p + kChVersionMadeBy),      ReadLe16(p + kChVersion),
            ReadLe16(p + kChFlags),              ReadLe16(p + kChMethod),
            ReadLe16(p + kChTime),               ReadLe16(p + kChDate),
            ReadLe32(p + kChCrc),                ReadLe32(p + kChCompressedSize),
            ReadLe32(p + kChUncompressedSize),   ReadLe16(p + kChNameLength),
            ReadLe16(p + kChExtraLength),        ReadLe16(p + kChCommentLength),
            ReadLe16(p + kChDiskStart),          ReadLe16(p + kChInternalAttributes),
            ReadLe32(p + kChExternalAttributes), ReadLe32(p + kChLocalHeaderOffset)};
}
inline ZipEndRecord DecodeEndRecord(const uint8_t* p) {
    return {ReadLe16(p + kErThisDisk),      ReadLe16(p + kErCentralDisk),
            ReadLe16(p + kErEntriesOnDisk), ReadLe16(p + kErTotalEntries),
            ReadLe32(p + kErCentralSize),   ReadLe32(p + kErCentralOffset),
            ReadLe16(p + kErCommentLength)};
}

// The encoders write a record's fields in turn, each 2 or 4 bytes wide as
// its type says, in the order of the offsets above (the format tests take
// every record through an encoder and its decoder and back).
inline uint8_t* PutField(uint8_t* p, uint16_t v) { return WriteLe16(p, v), p + 2; }
inline uint8_t* PutField(uint8_t* p, uint32_t v) { return WriteLe32(p, v), p + 4; }
template <class... Field> inline void PutFields(uint8_t* p, Field... fields) { ((p = PutField(p, fields)), ...); }

inline void EncodeLocalHeader(const ZipLocalHeader& h, uint8_t* p) {
    PutFields(p, h.version, h.flags, h.method, h.time, h.date, h.crc, h.compressedSize, h.uncompressedSize,
              h.nameLength, h.extraLength);
}
inline void EncodeCentralHeader(const ZipCentralHeader& h, uint8_t* p) {
    PutFields(p, h.versionMadeBy, h.version, h.flags, h.method, h.time, h.date, h.crc, h.compressedSize,
              h.uncompressedSize, h.nameLength, h.extraLength, h.commentLength, h.diskStart, h.internalAttributes,
              h.externalAttributes, h.localHeaderOffset);
}
inline void EncodeEndRecord(const ZipEndRecord& r, uint8_t* p) {
    PutFields(p, r.thisDisk, r.centralDisk, r.entriesOnDisk, r.totalEntries, r.centralSize, r.centralOffset,
              r.commentLength);
}

// What follows each fixed part before the next record or the member's
// data: the name and extra field (and a central header's comment).
inline uint32_t LocalHeaderTail(const ZipLocalHeader& h) { return uint32_t(h.nameLength) + h.extraLength; }
inline uint32_t CentralHeaderAfterName(const ZipCentralHeader& h) { return uint32_t(h.extraLength) + h.commentLength; }
inline uint32_t CentralHeaderTail(const ZipCentralHeader& h) { return h.nameLength + CentralHeaderAfterName(h); }

// How the walk takes a member's data, before anything of the member is
// created.
enum MemberDataCode : int {
    kMemberDataOk = 0,
    kMemberDataUnsupportedMethod = 1,  // neither stored nor deflated
    kMemberDataAes = 2,                // method 99: AES, which the stub cannot decrypt
    kMemberDataInFolder = 3,           // a folder entry that claims content
    kMemberDataShortEncrypted = 4,     // encrypted, with less data than its 12-byte header
};
// A file entry's method counts only when there is data after the encryption
// header (none: an empty file, whatever the method). A folder entry may
// carry an empty body (a 2-byte empty Deflate stream, say: uncompressed size
// 0), which the walk passes over; one whose uncompressed size is not 0
// claims content that no folder can hold. An encrypted file entry whose data
// cannot hold its encryption header would have the header read from the
// records after it.
inline int CheckMemberData(const ZipLocalHeader& h, int folderEntry) {
    if (folderEntry) return h.uncompressedSize ? kMemberDataInFolder : kMemberDataOk;
    uint32_t header = (h.flags & kZipFlagEncrypted) ? kZipEncryptionHeaderSize : 0u;
    if (h.compressedSize < header) return kMemberDataShortEncrypted;
    if (h.compressedSize == header) return kMemberDataOk;
    if (h.method == kZipMethodStored || h.method == kZipMethodDeflated) return kMemberDataOk;
    return h.method == kZipMethodAes ? kMemberDataAes : kMemberDataUnsupportedMethod;
}

// Where the record after a member starts, counted from the first byte of its
// data: its compressed size, and the descriptor when the flag says one
// follows. A folder entry's body is passed over the same way. 64 bits: a
// 4 GiB size plus the descriptor does not wrap.
inline uint64_t NextRecordDistance(const ZipLocalHeader& h) {
    return uint64_t(h.compressedSize) + ((h.flags & kZipFlagDescriptor) ? uint32_t(kDdSize) : 0u);
}

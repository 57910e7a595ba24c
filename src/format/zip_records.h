// The ZIP records as the self-extractor's walk reads them (PKWARE's
// application note), with named fields. Part of the format module that the
// stub and the host tool share.
//
// Every record starts with a 4-byte signature; the fixed parts below are
// counted from just after it (as the walk reads the signature first and
// then the record), except the data descriptor, which the walk passes over
// whole. All fields are little-endian (ReadLe16/ReadLe32).
#pragma once
#include <stdint.h>

#include "format/config_block.h"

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

// Data descriptor after a member with kZipFlagDescriptor, signature
// included: the walk passes over all 16 bytes and reads none of them.
enum DataDescriptorField : uint32_t {
    kDdSignature = 0,
    kDdCrc = 4,
    kDdCompressedSize = 8,
    kDdUncompressedSize = 12,
    kDdSize = 16,
};

enum ZipFlag : uint16_t {
    kZipFlagEncrypted = 0x1,    // traditional encryption: a 12-byte header leads the data
    kZipFlagDescriptor = 0x8,   // a data descriptor follows the data
    kZipFlagUtf8 = 0x800,       // the name is UTF-8
};

enum ZipMethod : uint16_t {
    kZipMethodStored = 0,
    kZipMethodDeflated = 8,
    kZipMethodAes = 99,  // AES encryption: the real method is in the extra field
};
constexpr uint32_t kZipEncryptionHeaderSize = 12;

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

// The configuration block: 60 bytes in the stub's initialised data that the
// builder patches, and the option bits it carries. This header is shared by
// the stub and the host tool, so it holds only layout, no behaviour.
#pragma once
#include <stdint.h>

// Byte offsets inside the 60-byte block. All integers are little-endian.
enum ConfigBlockField : uint32_t {
    kCfgMarker = 0,          // 8 bytes: "VQD\x01sfx\x02"
    kCfgHeaderCrc = 8,       // CRC-32 of the header region (this field as 0); 0 = no check
    kCfgArchiveOffset = 12,  // first archive byte; also the header region's length
    kCfgStringsOffset = 16,  // first ConfigStrings byte; 0 = no strings
    kCfgEndRecordOffset = 20,  // end-of-central-directory record; 0 = no probe (signed)
    kCfgTotalSize = 24,      // total uncompressed size: the 100 % mark of progress
    kCfgFlags = 28,          // SfxFlags
    kCfgReserved1 = 32,      // 10 bytes, not read
    kCfgCompleteness = 42,   // 16-bit; 0 = the builder did not finish the file
    kCfgReserved2 = 44,      // 10 bytes, not read
    kCfgEntryPoint = 54,     // AddressOfEntryPoint the stub's NT headers must carry
    kCfgReserved3 = 58,      // 2 bytes, not read
    kConfigBlockSize = 60,
};

constexpr uint32_t kConfigMarkerSize = 8;

// SfxFlags bits the stub tests; every other bit is ignored by the stub.
enum SfxFlag : uint32_t {
    kSfxOverwrite = 0x2,            // overwrite check box starts ticked
    kSfxCustomCaption = 0x10,       // ConfigStrings #4 is a custom caption
    kSfxPasswordPrompt = 0x100,     // first Unzip asks for a password
    kSfxUnattended = 0x200,         // the dialog runs by itself and closes
    kSfxCrcFromSections = 0x800,    // header CRC starts at the section table
    kSfxDiskSet = 0x1000,           // archive spans removable disks
    kSfxExeDiskFiles = 0x8000,      // disk files carry .EXE rather than .ZIP
    kSfxCaptionAsTitle = 0x40000,   // dialog title is the custom caption
    kSfxNoticeQuestion = 0x80000,   // notice asks Yes/No ...
    kSfxNoticeOkCancel = 0x100000,  // ... or, with this bit, OK/Cancel
};

// Sizes of the destinations of the five ConfigStrings, terminator included.
constexpr uint32_t kTargetFolderSize = 261;   // #1
constexpr uint32_t kStartupNoticeSize = 514;  // #3
constexpr uint32_t kCustomCaptionSize = 65;   // #4
constexpr uint32_t kInfoTextSize = 512;       // #5
constexpr uint32_t kConfigStringsMax = 1256;  // the read buffer for the whole stretch

// Size of the NT headers the header CRC skips when kSfxCrcFromSections is set:
// signature, file header and the 224-byte PE32 optional header.
constexpr uint32_t kNtHeadersSize = 248;

inline uint32_t ReadLe32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint16_t ReadLe16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] | b[1] << 8);
}
inline void WriteLe32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v); b[1] = uint8_t(v >> 8); b[2] = uint8_t(v >> 16); b[3] = uint8_t(v >> 24);
}
inline void WriteLe16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v); b[1] = uint8_t(v >> 8);
}

// Making a ZIP archive from files and folders: Deflate through libdeflate
// or zlib (stored when deflating does not make a member smaller), DOS
// times, and optionally the traditional PKWARE encryption of every file
// member. Memory stays bounded whatever the members' sizes: a member is
// read, checked and compressed in pieces, except one small enough for
// libdeflate to take whole (kWholeMemberLimit).
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/folder_scan.h"

namespace sfxtool {

enum class DeflateEncoder {
    kLibdeflate,  // levels 1 to 12; smaller output than zlib at the same time
    kZlib,        // levels 1 to 9; the bytes of earlier versions of this tool
};

// The largest member libdeflate compresses (it takes a member whole, and
// the member and its compressed form are both held). Larger ones are
// streamed through zlib at the same level, or 9 for levels above it.
constexpr uint64_t kWholeMemberLimit = 16u << 20;

struct ZipWriteOptions {
    DeflateEncoder encoder = DeflateEncoder::kLibdeflate;
    int level = 6;          // 0 (store) to 12 (libdeflate) or 9 (zlib)
    std::string password;   // bytes of the code page (UTF-8 in Unicode mode); empty: no encryption
    bool utf8Names = false; // Unicode mode: the names are UTF-8, and flag bit 11 says so
    // Times: every member's own modification time, in local time, unless
    // `fixedTime` is set (every member gets it), or `clampTime` is set
    // (times after clampEpoch become it, and all are taken in UTC).
    bool fixedTime = false;
    DosTime fixed;
    bool clampTime = false;
    int64_t clampEpoch = 0;
    // Told after each member with the bytes and members done so far.
    std::function<void(uint64_t bytes, uint64_t members)> progress;
};

// What was written: the archive's size, where its end record stands (both
// from its first byte) and the members' total size.
struct ZipWritten {
    uint64_t size = 0;
    uint64_t endRecord = 0;
    uint64_t totalUncompressed = 0;
    size_t members = 0;
};

// Where the archive goes. Offsets count from the archive's first byte.
struct ZipSink {
    std::function<void(std::span<const uint8_t>)> write;                   // appends
    std::function<void(uint64_t offset, std::span<const uint8_t>)> writeAt;  // over bytes written
    std::function<void(uint64_t size)> cut;  // drops what follows the first `size` bytes
};

// Writes the archive to `sink` as it is made: local headers and data in the
// order given, then the central directory and the end record. A streamed
// member's local header is written first and filled in once its CRC and
// sizes are known; a member that does not get smaller is cut back and
// written again, stored. The archive's offsets count from `base`, its place
// in the file it goes into. Throws ToolError naming the file that could not
// be read, or changed while it was read.
ZipWritten WriteZip(const std::vector<SourceEntry>& entries, const ZipWriteOptions& options, const ZipSink& sink,
                    uint64_t base);

// `build --zip --recompress`: every member that is neither encrypted nor a
// folder is decoded and deflated again with the options' encoder and level;
// the new form replaces the old only when it is smaller (else the member
// stays as it was: the download is never made larger). The archive must be
// one the intake took and whose descriptors are gone (RewriteStreamedMembers)
// but for encrypted members. Returns the members made smaller.
size_t RecompressArchive(std::vector<uint8_t>& bytes, const ZipWriteOptions& options);

// Raw Deflate of `data` in pieces of `piece` bytes through zlib at `level`,
// as WriteZip streams a member (for tests: the same bytes as one call).
std::vector<uint8_t> ZlibDeflateInPieces(std::span<const uint8_t> data, int level, size_t piece);

// The traditional cipher's encryption side, for one member: keys set from
// the password, then every byte encrypted in place in order.
class ZipEncryptor {
public:
    explicit ZipEncryptor(const std::string& password);
    void Encrypt(uint8_t* bytes, size_t count);

private:
    void Update(uint8_t plain);
    uint8_t Keystream() const;
    uint32_t keys_[3];
};

// Bytes from the system's random source; throws ToolError when it fails.
void RandomBytes(uint8_t* bytes, size_t count);

}  // namespace sfxtool

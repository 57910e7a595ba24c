// Making a ZIP archive in memory from files and folders: Deflate through
// zlib (stored when deflating does not make a member smaller), DOS times,
// and optionally the traditional PKWARE encryption of every file member.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/folder_scan.h"

namespace sfxtool {

struct ZipWriteOptions {
    int level = 6;          // 0 (store) to 9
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

// Writes the archive to `sink` as it is made: local headers and data in the
// order given, then the central directory and the end record. Its offsets
// count from `base`, the archive's place in the file it goes into. Throws
// ToolError naming the file that could not be read, or changed while it was
// read. Only one member's data is held in memory at a time.
ZipWritten WriteZip(const std::vector<SourceEntry>& entries, const ZipWriteOptions& options,
                    const std::function<void(std::span<const uint8_t>)>& sink, uint64_t base);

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

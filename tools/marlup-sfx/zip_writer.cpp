#include "marlup-sfx/zip_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "container/config_block.h"
#include "format/zip_records.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x1;
// For Deflate, bits 1 and 2 tell the level's kind: maximum (8, 9), fast (2)
// or super fast (1); normal otherwise.
uint16_t DeflateLevelFlags(int level) {
    if (level >= 8) return 0x2;
    if (level == 2) return 0x4;
    if (level == 1) return 0x6;
    return 0;
}
constexpr uint16_t kVersionStored = 10;   // 1.0: stored members, folders
constexpr uint16_t kVersionDeflated = 20;  // 2.0: Deflate, encryption
// Made by 2.0 on MS-DOS/FAT: the names are the code page's bytes and the
// external attributes are DOS attributes.
constexpr uint16_t kVersionMadeBy = 20;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kDosArchive = 0x20;
constexpr size_t kEncryptionHeaderSize = 12;


// Appends the file's bytes to `to`; they must be exactly the size the scan
// saw, of the very file it saw: whoever can write to the source folder could
// otherwise swap a scanned file for a link to a secret of the same size
// between the scan and this read. A link is not followed here unless the
// scan followed it, and the opened file's device and inode must be the
// scanned ones.
void AppendSource(const SourceEntry& entry, std::vector<uint8_t>& to) {
    const int fd = open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (entry.viaLink ? 0 : O_NOFOLLOW));
    if (fd < 0 && errno == ELOOP) Fail(entry.path + ": became a symbolic link after it was scanned");
    if (fd < 0) Fail(entry.path + ": cannot read: " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != entry.device || st.st_ino != entry.inode) {
        close(fd);
        Fail(entry.path + ": was replaced by another file after it was scanned");
    }
    const size_t start = to.size();
    // One byte more than expected tells a file that grew.
    to.resize(start + entry.size + 1);
    size_t done = 0;
    int why = 0;
    while (done < entry.size + 1) {
        const ssize_t n = read(fd, to.data() + start + done, entry.size + 1 - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = errno;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    if (why) Fail(entry.path + ": cannot read: " + std::strerror(why));
    if (done != entry.size) Fail(entry.path + ": changed while it was being read");
    to.resize(start + done);
}

// Raw Deflate, one stream for every member (reset between them, which is
// far cheaper than a new one each time).
class Deflater {
public:
    explicit Deflater(int level) : level_(level) {
        if (level_ > 0 && deflateInit2(&z_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            Fail("zlib: cannot start Deflate");
    }
    ~Deflater() {
        if (level_ > 0) deflateEnd(&z_);
    }
    // The data deflated into *out; false when that is not smaller than the
    // data, which is then stored instead.
    bool Deflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
        if (level_ == 0 || size == 0) return false;
        deflateReset(&z_);
        const size_t bound = deflateBound(&z_, uLong(size));
        if (out->size() < bound) out->resize(bound);
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        z_.next_out = out->data();
        z_.avail_out = uInt(bound);
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) Fail("zlib: Deflate did not finish");
        produced_ = z_.total_out;
        return produced_ < size;
    }
    size_t Produced() const { return produced_; }

private:
    int level_;
    z_stream z_{};
    size_t produced_ = 0;
};

}  // namespace

ZipEncryptor::ZipEncryptor(const std::string& password) : keys_{0x12345678, 0x23456789, 0x34567890} {
    for (unsigned char c : password) Update(c);
}

void ZipEncryptor::Update(uint8_t plain) {
    const z_crc_t* table = get_crc_table();
    keys_[0] = table[(keys_[0] ^ plain) & 0xFF] ^ (keys_[0] >> 8);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = table[(keys_[2] ^ (keys_[1] >> 24)) & 0xFF] ^ (keys_[2] >> 8);
}

uint8_t ZipEncryptor::Keystream() const {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void ZipEncryptor::Encrypt(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t plain = bytes[i];
        bytes[i] = plain ^ Keystream();
        Update(plain);
    }
}

void RandomBytes(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(std::string("the system's random source failed: ") + std::strerror(errno));
        done += size_t(n);
    }
}

ZipWritten WriteZip(const std::vector<SourceEntry>& entries, const ZipWriteOptions& options,
                    const std::function<void(std::span<const uint8_t>)>& sink, uint64_t base) {
    if (entries.size() > 0xFFFF)
        Fail("the archive would hold " + std::to_string(entries.size()) +
             " members; the self-extractor reads archives of at most 65535");
    ZipWritten written;
    std::vector<uint8_t> record, central, packed;
    const bool encrypt = !options.password.empty();
    Deflater deflater(options.level);
    uint64_t at = 0;  // bytes written so far
    auto fits = [&](uint64_t end, const std::string& path) {
        if (base + end > UINT32_MAX)
            Fail(path + ": the archive would pass 4 GiB; the self-extractor reads only 32-bit offsets");
    };
    for (const SourceEntry& entry : entries) {
        DosTime when = options.fixed;
        if (!options.fixedTime) {
            const bool clamped = options.clampTime && entry.mtime > options.clampEpoch;
            when = DosTimeFromEpoch(clamped ? options.clampEpoch : entry.mtime, options.clampTime);
        }
        const bool encrypted = encrypt && !entry.folder;
        const size_t headerSize = encrypted ? kEncryptionHeaderSize : 0;

        // The record in one piece: the local header (its sizes and CRC
        // filled in once known), the name, and the data, read straight into
        // place as if stored and replaced by its deflated form when that is
        // smaller.
        record.resize(kLocalHeaderSize);
        record.insert(record.end(), entry.zipName.begin(), entry.zipName.end());
        const size_t dataAt = record.size();
        record.resize(dataAt + headerSize);
        uint16_t flags = uint16_t((encrypted ? kFlagEncrypted : 0) | (options.utf8Names ? kZipFlagUtf8 : 0));
        uint16_t method = kMethodStored;
        uint16_t version = encrypted ? kVersionDeflated : kVersionStored;
        uint32_t crc = 0;
        if (!entry.folder) {
            const size_t plainAt = record.size();
            AppendSource(entry, record);
            crc = uint32_t(crc32(crc32(0, nullptr, 0), record.data() + plainAt, uInt(entry.size)));
            if (deflater.Deflate(record.data() + plainAt, entry.size, &packed)) {
                record.resize(plainAt);
                record.insert(record.end(), packed.begin(), packed.begin() + deflater.Produced());
                method = kMethodDeflated;
                version = kVersionDeflated;
                flags |= DeflateLevelFlags(options.level);
            }
        }
        if (encrypted) {
            RandomBytes(&record[dataAt], kEncryptionHeaderSize - 1);
            // The check byte the self-extractor tests: the CRC's high byte,
            // since no data descriptor follows (general-purpose bit 3 clear).
            record[dataAt + kEncryptionHeaderSize - 1] = uint8_t(crc >> 24);
            ZipEncryptor(options.password).Encrypt(&record[dataAt], record.size() - dataAt);
        }
        const uint64_t packedSize = record.size() - dataAt;
        fits(at + record.size(), entry.path);

        std::vector<uint8_t> common;
        Put16(common, version);
        Put16(common, flags);
        Put16(common, method);
        Put16(common, when.time);
        Put16(common, when.date);
        Put32(common, crc);
        Put32(common, uint32_t(packedSize));
        Put32(common, uint32_t(entry.folder ? 0 : entry.size));
        Put16(common, uint16_t(entry.zipName.size()));
        Put16(common, 0);  // no extra field
        WriteLe32(record.data(), kLocalHeaderSignature);
        std::copy(common.begin(), common.end(), record.begin() + 4);

        Put32(central, kCentralHeaderSignature);
        Put16(central, kVersionMadeBy);
        central.insert(central.end(), common.begin(), common.end());
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, entry.folder ? kDosFolder : kDosArchive);
        Put32(central, uint32_t(base + at));
        central.insert(central.end(), entry.zipName.begin(), entry.zipName.end());

        sink(record);
        at += record.size();
        written.totalUncompressed += entry.size;
        ++written.members;
        if (options.progress) options.progress(written.totalUncompressed, written.members);
    }
    fits(at + central.size() + kEndRecordSize, "the archive");
    const uint64_t centralOffset = at, centralSize = central.size();
    Put32(central, kEndRecordSignature);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, uint16_t(entries.size()));
    Put16(central, uint16_t(entries.size()));
    Put32(central, uint32_t(centralSize));
    Put32(central, uint32_t(base + centralOffset));
    Put16(central, 0);
    sink(central);
    written.size = at + central.size();
    written.endRecord = written.size - kEndRecordSize;
    return written;
}

}  // namespace sfxtool

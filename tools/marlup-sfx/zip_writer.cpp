#include "marlup-sfx/zip_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "common/bytes.h"
#include "format/zip_records.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

// For Deflate, bits 1 and 2 tell the level's kind: maximum (8, 9), fast (2)
// or super fast (1); normal otherwise.
uint16_t DeflateLevelFlags(int level) {
    if (level >= 8) return 0x2;
    if (level == 2) return 0x4;
    if (level == 1) return 0x6;
    return 0;
}
// Made by 2.0 on MS-DOS/FAT: the names are the code page's bytes and the
// external attributes are DOS attributes.
constexpr uint16_t kVersionMadeBy = uint16_t(kZipHostDos << 8 | kZipVersionDeflated);
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kDosArchive = 0x20;


// Opens the file the scan saw, and no other: whoever can write to the
// source folder could otherwise swap a scanned file for a link to a secret
// of the same size between the scan and this read. A link is not followed
// here unless the scan followed it, and the opened file's device and inode
// must be the scanned ones.
int OpenSource(const SourceEntry& entry) {
    const int fd = open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (entry.viaLink ? 0 : O_NOFOLLOW));
    if (fd < 0 && errno == ELOOP) ThrowToolError(entry.path + ": became a symbolic link after it was scanned");
    if (fd < 0) ThrowToolError(entry.path + ": cannot read: " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != entry.device || st.st_ino != entry.inode) {
        close(fd);
        ThrowToolError(entry.path + ": was replaced by another file after it was scanned");
    }
    return fd;
}

// Up to count bytes into to; what was read, 0 at the end. Throws on an error.
size_t ReadSome(int fd, const SourceEntry& entry, uint8_t* to, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, to + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int why = errno;
            close(fd);
            ThrowToolError(entry.path + ": cannot read: " + std::strerror(why));
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

// Appends the file's bytes to `to`; they must be exactly the size the scan saw.
void AppendSource(const SourceEntry& entry, std::vector<uint8_t>& to) {
    const int fd = OpenSource(entry);
    const size_t start = to.size();
    // One byte more than expected tells a file that grew.
    to.resize(start + entry.size + 1);
    const size_t done = ReadSome(fd, entry, to.data() + start, entry.size + 1);
    close(fd);
    if (done != entry.size) ThrowToolError(entry.path + ": changed while it was being read");
    to.resize(start + done);
}

constexpr size_t kPiece = 1 << 20;  // a streamed member's bytes are read and written this many at a time

// The file's bytes, kPiece at a time, to `take`; exactly the size the scan
// saw, or a failure. Returns their CRC-32, or nothing when `take` said stop
// (returned false) before the end.
template <typename Take>
std::optional<uint32_t> ReadSourceInPieces(const SourceEntry& entry, std::vector<uint8_t>& buffer, Take take) {
    const int fd = OpenSource(entry);
    buffer.resize(kPiece + 1);
    uint64_t left = entry.size;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const size_t want = size_t(std::min<uint64_t>(left, kPiece)) + (left <= kPiece ? 1 : 0);
        const size_t got = ReadSome(fd, entry, buffer.data(), want);
        if (got > left || (got < want && got != left)) {
            close(fd);
            ThrowToolError(entry.path + ": changed while it was being read");
        }
        left -= got;
        crc = crc32(crc, buffer.data(), uInt(got));
        if (!take(buffer.data(), got, left == 0)) {
            close(fd);
            return std::nullopt;
        }
        if (left == 0) break;
    }
    close(fd);
    return uint32_t(crc);
}

// Raw Deflate through zlib, one stream for every member (reset between
// them, which is far cheaper than a new one each time), fed in pieces.
class ZlibStream {
public:
    explicit ZlibStream(int level) : level_(level) {
        if (deflateInit2(&z_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            ThrowToolError("zlib: cannot start Deflate");
    }
    ~ZlibStream() { deflateEnd(&z_); }
    void Reset() { deflateReset(&z_); }
    // Deflates one piece (the last with `last`), handing out what comes in
    // pieces of at most kPiece bytes.
    template <typename Give>
    void Deflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out, Give give) {
        out.resize(kPiece);
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        for (;;) {
            z_.next_out = out.data();
            z_.avail_out = uInt(out.size());
            const int status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) ThrowToolError("zlib: Deflate failed");
            const size_t made = out.size() - z_.avail_out;
            if (made) give(out.data(), made);
            if (last ? status == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
        }
    }

private:
    int level_;
    z_stream z_{};
};

class Libdeflate {
public:
    explicit Libdeflate(int level) : c_(libdeflate_alloc_compressor(level)) {
        if (!c_) ThrowToolError("libdeflate: cannot start Deflate at level " + std::to_string(level));
    }
    ~Libdeflate() { libdeflate_free_compressor(c_); }
    // The data deflated into *out when that is smaller than the data;
    // 0 when it is not (the member is then stored).
    size_t Deflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
        if (size < 2) return 0;
        if (out->size() < size) out->resize(size);
        return libdeflate_deflate_compress(c_, data, size, out->data(), size - 1);
    }

private:
    libdeflate_compressor* c_;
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
        if (n <= 0) ThrowToolError(std::string("the system's random source failed: ") + std::strerror(errno));
        done += size_t(n);
    }
}

std::vector<uint8_t> ZlibDeflateInPieces(std::span<const uint8_t> data, int level, size_t piece) {
    ZlibStream z(level);
    std::vector<uint8_t> out, buffer;
    size_t at = 0;
    do {
        const size_t n = std::min(piece, data.size() - at);
        z.Deflate(data.data() + at, n, at + n == data.size(), buffer,
                  [&](const uint8_t* p, size_t k) { out.insert(out.end(), p, p + k); });
        at += n;
    } while (at < data.size());
    return out;
}

size_t RecompressArchive(std::vector<uint8_t>& bytes, const ZipWriteOptions& options) {
    ZipArchive zip;
    ZipError zipError;
    if (!ReadZip(bytes, &zip, &zipError)) ThrowToolError("cannot read the archive again to recompress it: " + zipError.text);
    const bool libdeflate = options.encoder == DeflateEncoder::kLibdeflate;
    std::unique_ptr<Libdeflate> encoder;
    if (libdeflate && options.level > 0) encoder = std::make_unique<Libdeflate>(options.level);

    std::vector<size_t> order(zip.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return zip.entries[a].localOffset < zip.entries[b].localOffset; });
    std::vector<uint8_t> out, plain, packed;
    std::vector<uint32_t> newOffsets(zip.entries.size()), newSizes(zip.entries.size());
    std::vector<uint16_t> newMethods(zip.entries.size()), newFlags(zip.entries.size()), newVersions(zip.entries.size());
    std::vector<bool> replacedAt(zip.entries.size());
    size_t smaller = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const ZipEntry& e = zip.entries[order[k]];
        const uint8_t* local = &bytes[e.localOffset];
        const ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
        const uint32_t nameAndExtra = LocalHeaderTail(h);
        const uint64_t dataAt = e.localOffset + kLocalHeaderSize + nameAndExtra;
        const uint64_t next = k + 1 < order.size() ? zip.entries[order[k + 1]].localOffset : zip.centralOffset;
        const size_t i = order[k];
        newOffsets[i] = uint32_t(out.size());
        newSizes[i] = e.compressedSize;
        newMethods[i] = e.method;
        newFlags[i] = e.flags;
        newVersions[i] = h.version;
        const bool folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        bool replaced = false;
        if (!(e.flags & kZipFlagEncrypted) && !folder && e.uncompressedSize > 0 && options.level > 0 &&
            (e.method == kZipMethodStored || e.method == kZipMethodDeflated)) {
            // The intake has decoded and checked every such member already.
            plain.resize(e.uncompressedSize);
            if (e.method == kZipMethodStored) {
                std::copy(bytes.begin() + long(dataAt), bytes.begin() + long(dataAt + e.compressedSize), plain.begin());
            } else {
                z_stream z{};
                if (inflateInit2(&z, -15) != Z_OK) ThrowToolError("zlib: cannot start Inflate");
                z.next_in = &bytes[dataAt];
                z.avail_in = e.compressedSize;
                z.next_out = plain.data();
                z.avail_out = uInt(plain.size());
                const int status = inflate(&z, Z_FINISH);
                inflateEnd(&z);
                if (status != Z_STREAM_END || z.avail_out != 0) ThrowToolError(e.name + ": cannot decode it to recompress it");
            }
            size_t made = 0;
            if (encoder) {
                made = encoder->Deflate(plain.data(), plain.size(), &packed);
            } else {
                packed = ZlibDeflateInPieces(plain, options.level, kPiece);
                made = packed.size() < plain.size() ? packed.size() : 0;
            }
            if (made && made < e.compressedSize) {
                replaced = true;
                replacedAt[i] = true;
                ++smaller;
                newSizes[i] = uint32_t(made);
                newMethods[i] = kZipMethodDeflated;
                newFlags[i] = uint16_t((e.flags & ~kZipFlagDeflateLevel) | DeflateLevelFlags(options.level));
                newVersions[i] = std::max<uint16_t>(newVersions[i], kZipVersionDeflated);
                out.insert(out.end(), local, local + kLocalHeaderSize + nameAndExtra);
                ZipLocalHeader written = h;
                written.version = newVersions[i];
                written.flags = newFlags[i];
                written.method = kZipMethodDeflated;
                written.compressedSize = newSizes[i];
                EncodeLocalHeader(written, FixedPart(&out[out.size() - kLocalHeaderSize - nameAndExtra]));
                out.insert(out.end(), packed.begin(), packed.begin() + long(made));
                // What followed the data (an encrypted member's descriptor
                // only, and this one is none) is not carried.
            }
        }
        if (!replaced) out.insert(out.end(), local, static_cast<const uint8_t*>(bytes.data() + next));
        if (out.size() > UINT32_MAX) ThrowToolError("the recompressed archive would be larger than 4 GiB");
    }
    const uint32_t centralStart = uint32_t(out.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        const ZipEntry& e = zip.entries[i];
        const uint8_t* c = &bytes[e.centralOffset];
        const uint32_t length = CentralRecordLength(c);
        out.insert(out.end(), c, c + length);
        uint8_t* copy = FixedPart(&out[out.size() - length]);
        ZipCentralHeader written = DecodeCentralHeader(copy);
        if (replacedAt[i]) {
            written.version = std::max<uint16_t>(written.version, kZipVersionDeflated);
            written.flags = newFlags[i];
            written.method = newMethods[i];
            written.compressedSize = newSizes[i];
        }
        written.localHeaderOffset = newOffsets[i];
        EncodeCentralHeader(written, copy);
    }
    AppendEndRecord(out, bytes, zip, centralStart);
    bytes = std::move(out);
    return smaller;
}

ZipWritten WriteZip(const std::vector<SourceEntry>& entries, const ZipWriteOptions& options, const ZipSink& sink,
                    uint64_t base) {
    if (entries.size() > 0xFFFF)
        ThrowToolError("the archive would hold " + std::to_string(entries.size()) +
             " members; the self-extractor reads archives of at most 65535");
    const bool libdeflate = options.encoder == DeflateEncoder::kLibdeflate;
    if (options.level < 0 || options.level > (libdeflate ? 12 : 9))
        ThrowToolError("Deflate level " + std::to_string(options.level) + " is not one of this encoder's");
    ZipWritten written;
    std::vector<uint8_t> record, central, packed, piece, squeezed;
    const bool encrypt = !options.password.empty();
    std::unique_ptr<Libdeflate> whole;
    if (libdeflate && options.level > 0) whole = std::make_unique<Libdeflate>(options.level);
    // zlib's levels stop at 9: a member too large for libdeflate gets its best.
    const int zlibLevel = std::min(options.level, 9);
    std::unique_ptr<ZlibStream> stream;
    if (zlibLevel > 0) stream = std::make_unique<ZlibStream>(zlibLevel);
    uint64_t at = 0;  // bytes written so far
    auto fits = [&](uint64_t end, const std::string& path) {
        if (base + end > UINT32_MAX)
            ThrowToolError(path + ": the archive would pass 4 GiB; the self-extractor reads only 32-bit offsets");
    };
    auto emit = [&](std::span<const uint8_t> bytes, const std::string& path) {
        fits(at + bytes.size(), path);
        sink.write(bytes);
        at += bytes.size();
    };
    for (const SourceEntry& entry : entries) {
        DosTime when = options.fixed;
        if (!options.fixedTime) {
            const bool clamped = options.clampTime && entry.mtime > options.clampEpoch;
            when = DosTimeFromEpoch(clamped ? options.clampEpoch : entry.mtime, options.clampTime);
        }
        const bool encrypted = encrypt && !entry.folder;
        const size_t headerSize = encrypted ? kZipEncryptionHeaderSize : 0;
        const uint64_t recordAt = at;

        // The local header, its sizes and CRC filled in once known, and the
        // name; then the data.
        record.resize(kLocalHeaderSize);
        record.insert(record.end(), entry.zipName.begin(), entry.zipName.end());
        const size_t dataAt = record.size();
        uint16_t flags = uint16_t((encrypted ? kZipFlagEncrypted : 0) | (options.utf8Names ? kZipFlagUtf8 : 0));
        uint16_t method = kZipMethodStored;
        uint16_t version = encrypted ? kZipVersionDeflated : kZipVersionStored;
        uint32_t crc = 0;
        uint64_t packedSize = 0;
        // The encryption header: random bytes and the check byte the
        // self-extractor tests, the CRC's high byte (general-purpose bit 3
        // is clear: no data descriptor follows), encrypted first.
        uint8_t encryptionHeader[kZipEncryptionHeaderSize];
        std::unique_ptr<ZipEncryptor> cipher;
        auto startCipher = [&] {
            RandomBytes(encryptionHeader, kZipEncryptionCheckByte);
            encryptionHeader[kZipEncryptionCheckByte] = uint8_t(crc >> 24);
            cipher = std::make_unique<ZipEncryptor>(options.password);
            cipher->Encrypt(encryptionHeader, kZipEncryptionHeaderSize);
        };
        bool streamed = false;
        if (entry.folder) {
        } else if (whole && entry.size <= kWholeMemberLimit) {
            // Whole: read straight into place as if stored, and replaced by
            // its deflated form when that is smaller.
            AppendSource(entry, record);
            crc = uint32_t(crc32(crc32(0, nullptr, 0), record.data() + dataAt, uInt(entry.size)));
            if (const size_t made = whole->Deflate(record.data() + dataAt, entry.size, &packed)) {
                record.resize(dataAt);
                record.insert(record.end(), packed.begin(), packed.begin() + long(made));
                method = kZipMethodDeflated;
                version = kZipVersionDeflated;
                flags |= DeflateLevelFlags(options.level);
            }
            if (encrypted) {
                startCipher();
                cipher->Encrypt(record.data() + dataAt, record.size() - dataAt);
                record.insert(record.begin() + long(dataAt), encryptionHeader, encryptionHeader + kZipEncryptionHeaderSize);
            }
            packedSize = record.size() - dataAt;
        } else {
            streamed = true;
            // In pieces. An encrypted member's check byte is its CRC's, and
            // every byte after it depends on it: the file is read once for
            // the CRC first, and must give the same one after.
            emit(record, entry.path);
            if (encrypted) {
                crc = *ReadSourceInPieces(entry, piece, [](const uint8_t*, size_t, bool) { return true; });
                startCipher();
                emit(std::span<const uint8_t>(encryptionHeader, kZipEncryptionHeaderSize), entry.path);
            }
            const uint64_t bodyAt = at;
            const ZipEncryptor afterHeader = cipher ? *cipher : ZipEncryptor(std::string());
            auto out = [&](const uint8_t* bytes, size_t count) {
                if (cipher) {
                    squeezed.assign(bytes, bytes + count);
                    cipher->Encrypt(squeezed.data(), count);
                    bytes = squeezed.data();
                }
                emit(std::span<const uint8_t>(bytes, count), entry.path);
            };
            bool haveCrc = encrypted;
            auto sameCrc = [&](uint32_t read) {
                if (haveCrc && read != crc) ThrowToolError(entry.path + ": changed while it was being read");
                crc = read;
                haveCrc = true;
            };
            bool deflated = false;
            if (stream && entry.size > 0) {
                // Deflating stops as soon as it cannot end smaller.
                stream->Reset();
                const auto read = ReadSourceInPieces(entry, piece, [&](const uint8_t* bytes, size_t count, bool last) {
                    stream->Deflate(bytes, count, last, packed, out);
                    return at - bodyAt < entry.size;
                });
                if (read) sameCrc(*read);
                deflated = read && at - bodyAt < entry.size;
            }
            if (!deflated) {
                // Stored: what was deflated goes, and the file is read again.
                if (at != bodyAt) {
                    sink.cut(bodyAt);
                    at = bodyAt;
                }
                if (cipher) *cipher = afterHeader;
                sameCrc(*ReadSourceInPieces(entry, piece, [&](const uint8_t* bytes, size_t count, bool) {
                    out(bytes, count);
                    return true;
                }));
            } else {
                method = kZipMethodDeflated;
                version = kZipVersionDeflated;
                flags |= DeflateLevelFlags(zlibLevel);
            }
            packedSize = at - bodyAt + headerSize;
        }

        const ZipLocalHeader local{version,
                                   flags,
                                   method,
                                   when.time,
                                   when.date,
                                   crc,
                                   uint32_t(packedSize),
                                   uint32_t(entry.folder ? 0 : entry.size),
                                   uint16_t(entry.zipName.size()),
                                   0};  // no extra field
        WriteLe32(record.data(), kLocalHeaderSignature);
        EncodeLocalHeader(local, FixedPart(record.data()));
        if (streamed) sink.writeAt(recordAt, std::span<const uint8_t>(record).first(kLocalHeaderSize));
        else emit(record, entry.path);

        // The central header repeats the local one, with no comment, on
        // disk 0.
        ZipCentralHeader header{};
        header.versionMadeBy = kVersionMadeBy;
        header.version = local.version;
        header.flags = local.flags;
        header.method = local.method;
        header.time = local.time;
        header.date = local.date;
        header.crc = local.crc;
        header.compressedSize = local.compressedSize;
        header.uncompressedSize = local.uncompressedSize;
        header.nameLength = local.nameLength;
        header.extraLength = local.extraLength;
        header.externalAttributes = entry.folder ? kDosFolder : kDosArchive;
        header.localHeaderOffset = uint32_t(base + recordAt);
        const size_t headerAt = central.size();
        central.resize(headerAt + kCentralHeaderSize);
        WriteLe32(&central[headerAt], kCentralHeaderSignature);
        EncodeCentralHeader(header, FixedPart(&central[headerAt]));
        central.insert(central.end(), entry.zipName.begin(), entry.zipName.end());

        written.totalUncompressed += entry.size;
        ++written.members;
        if (options.progress) options.progress(written.totalUncompressed, written.members);
    }
    fits(at + central.size() + kEndRecordSize, "the archive");
    const uint64_t centralOffset = at, centralSize = central.size();
    ZipEndRecord endRecord{};
    endRecord.entriesOnDisk = endRecord.totalEntries = uint16_t(entries.size());
    endRecord.centralSize = uint32_t(centralSize);
    endRecord.centralOffset = uint32_t(base + centralOffset);
    central.resize(central.size() + kEndRecordSize);
    WriteLe32(&central[centralSize], kEndRecordSignature);
    EncodeEndRecord(endRecord, FixedPart(&central[centralSize]));
    sink.write(central);
    written.size = at + central.size();
    written.endRecord = written.size - kEndRecordSize;
    return written;
}

}  // namespace sfxtool

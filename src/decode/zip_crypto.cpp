#include "decode/zip_crypto.h"

#include "container/abort.h"
#include "format/crc32.h"
#include "extract/archive_state.h"

CryptoState Crypto;

namespace {

constexpr int kReadErrorEncryptionHeader = 14;

// One CRC-32 byte step on a key, with the shared table but not the running
// register.
inline uint32_t CrcStep(uint32_t value, uint8_t byte) {
    return Crc.table[(value ^ byte) & 0xFF] ^ (value >> 8);
}

}  // namespace

void AdvanceKeys(uint8_t plain) {
    uint32_t* k = Crypto.ZipCryptoKeys;
    k[0] = CrcStep(k[0], plain);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = CrcStep(k[2], uint8_t(k[1] >> 24));
}

uint8_t KeystreamByte() {
    uint32_t t = (Crypto.ZipCryptoKeys[2] & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void KeysFromPassword(const char* password) {
    Crypto.ZipCryptoKeys[0] = 305419896u;
    Crypto.ZipCryptoKeys[1] = 591751049u;
    Crypto.ZipCryptoKeys[2] = 878082192u;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(password); *p; ++p) AdvanceKeys(*p);
}

void DecryptChunk(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t plain = uint8_t(bytes[i] ^ KeystreamByte());
        bytes[i] = plain;
        AdvanceKeys(plain);
    }
}

int CheckEncryptionHeader() {
    if (!Crypto.StoredPassword) return 0;
    uint8_t header[kEncryptionHeaderSize];
    if (PlatReadFile(Archive.ArchiveFile, header, kEncryptionHeaderSize) !=
        int32_t(kEncryptionHeaderSize))
        ReadError(kReadErrorEncryptionHeader);
    // A member too short to hold its own encryption header has no data left
    // after it, rather than a count that wraps round and would have the data
    // path read on into the records that follow; its CRC test then reports
    // the damage by the member's name.
    Archive.CompressedLeft = Archive.CompressedLeft > kEncryptionHeaderSize
                                 ? Archive.CompressedLeft - kEncryptionHeaderSize
                                 : 0;
    KeysFromPassword(Crypto.StoredPassword);
    DecryptChunk(header, kEncryptionHeaderSize);
    uint8_t check = Crypto.DescriptorFlag ? uint8_t(LocalHeader16(kLhTime) >> 8)
                                          : uint8_t(LocalHeader32(kLhCrc) >> 24);
    return header[kEncryptionHeaderSize - 1] == check;
}

/*
 * Decrypts traditional PKWARE-encrypted bytes with three keys held in the shared Crypto state:
 * KeysFromPassword seeds them, then DecryptChunk XORs each byte with KeystreamByte and advances
 * the keys by the recovered plain byte, so chunks must be decrypted in stream order.
 */
#include "decode/zip_crypto.h"

#include "format/crc32.h"

CryptoState Crypto;

namespace {

// One CRC-32 byte step on a key, with the shared table but not the running
// register.
inline uint32_t CrcStep(uint32_t value, uint8_t byte) {
    return Crc.Table[(value ^ byte) & 0xFF] ^ (value >> 8);
}

}  // namespace

void AdvanceKeys(uint8_t plain) {
    uint32_t* k = Crypto.ZipCryptoKeys;
    k[0] = CrcStep(k[0], plain);
    // Uses the low byte of the k[0] just updated, so k[0] must change first.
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
        // The keys advance on the plain byte, not the ciphertext.
        AdvanceKeys(plain);
    }
}

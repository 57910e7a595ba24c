// The traditional PKWARE encryption: a byte-wise stream cipher driven by
// three 32-bit keys set up from the password, and the 12-byte header in front
// of each encrypted member whose last byte tells whether the password fits
// (its layout: kZipEncryptionHeaderSize, kZipEncryptionCheckByte in
// format/zip_records.h).
#pragma once
#include <stdint.h>

struct CryptoState {
    // The password the password dialog accepted last (a block of its exact
    // length plus the terminator), or nullptr before the first one. It lives
    // until the process ends.
    char* StoredPassword;
    uint32_t ZipCryptoKeys[3];
    // General-purpose bit 3 of the current local header: the sizes and CRC
    // follow the data, so the header's check byte is taken from the time.
    int DescriptorFlag;
};
extern CryptoState Crypto;

void KeysFromPassword(const char* password);
// Move the keys on by one plain byte.
void AdvanceKeys(uint8_t plain);
// The next keystream byte for the current keys (does not move them).
uint8_t KeystreamByte();
// Decrypt count bytes in place, the keys running on from where they stand.
void DecryptChunk(uint8_t* bytes, uint32_t count);
// The test of a member's 12-byte encryption header against the stored
// password reads the archive: it is the record walk's CheckEncryptionHeader
// (extract/record_walk.h), built on these.

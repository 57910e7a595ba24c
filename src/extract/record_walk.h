// The record walk: the archive read from its first record, one signature at
// a time, every local file header a member, until the end record (or, in a
// disk set, the first central directory header). Members are found only
// through their local headers; the central directory locates nothing.
#pragma once
#include <stdint.h>

#include "format/member_names.h"

// Read-error codes of the places that read a fixed amount and got less.
enum ReadErrorCode : int {
    kReadErrorName = 1,
    kReadErrorMemberData = 2,
    kReadErrorLocalHeaderNextDisk = 3,
    kReadErrorLocalHeader = 4,
    kReadErrorCentralHeader = 6,
    kReadErrorEndRecord = 7,
    kReadErrorSignatureNextDisk = 8,
    kReadErrorSignature = 9,
    kReadErrorEncryptionHeader = 14,
};

// Walk the archive from the archive file's position. Returns after the end
// record; every error and cancellation unwinds to the abort point.
void WalkArchive();
void ReadLocalHeaderRecord();
void ReadCentralHeaderRecord();
void ReadEndRecord();
// Read exactly count bytes into buffer and terminate them; fewer is read
// error 1. The buffer holds count + 1 bytes.
void ReadName(uint32_t count, char* buffer);
// Whether a member name of length bytes would lead out of the target folder
// or to a device, or names something else than its stored bytes: the unsafe
// codes of CheckMemberName (format/member_names.h).
bool IsUnsafeMemberName(const char* name, uint32_t length);
// Move the archive file forward by count bytes, relative to where it is.
void SkipArchiveBytes(uint32_t count);
// Read the member's 12-byte encryption header from the archive file and test
// it against the stored password (decode/zip_crypto.h): true when it passes
// (the keys are then ready for the data), false when it fails or there is no
// password. A short read is fatal
// (read error 14).
bool CheckEncryptionHeader();

// State of reading the archive and writing members, shared by the record
// walk, the member data path, the paths code and the disk-set code; kept
// with the container because initialisation opens the own file and checks
// it, and the write check names the member being written.
#pragma once
#include <stdint.h>

#include "format/zip_records.h"
#include "platform/platform.h"

// A target path: a folder of 260, one separator, a name of 200.
constexpr uint32_t kMemberPathSize = 462;
constexpr uint32_t kIoBufferBlockSize = 2068;  // 2048 used; the rest is slack
constexpr uint32_t kIoPieceSize = 2048;

// The record signatures, assembled at initialisation from the letter P and
// a stored three-byte tail so that the stub never carries them whole.
enum RecordSignature : int {
    kSigLocalHeader = 0,    // PK 3 4
    kSigCentralHeader = 1,  // PK 1 2
    kSigEndRecord = 2,      // PK 5 6
    kSigSpanning = 3,       // PK 7 8
    kSigOneDiskSpanning = 4,  // PK 0 0
};

struct ArchiveState {
    uint8_t Signatures[5][4];
    PlatFile ArchiveFile;   // the self-extractor's own file (or the current disk's)
    PlatFile OutputFile;    // the member being written, kNoFile when none
    uint8_t* InputBuffer;   // 2068-byte blocks allocated once at initialisation
    uint8_t* OutputBuffer;
    char MemberPath[kMemberPathSize];
    char CurrentMemberName[kMemberPathSize];  // quoted in messages and the status line
    // The folders of the member before, as MakeFolders walked them (up to
    // and with the last separator): every one of them stood or was made.
    // Only a hint: what is reused of it is looked at again first.
    char MadeFolders[kMemberPathSize];
    int DiskSetMode;       // the archive is a disk set (option bit 0x1000)
    int ExeDiskFiles;      // its disk files are NAME.EXE rather than NAME.ZIP (bit 0x8000)
    uint16_t CurrentDisk;  // the disk in use; set only by RequestDisk, 1 at start

    // The member being handled, as its local header describes it; kept
    // until the next local header replaces it.
    uint8_t LocalHeader[kLhSize];
    // The member's compressed bytes not yet read: the header's compressed
    // size, less the encryption header, counted down by every refill.
    uint32_t CompressedLeft;
    // Bytes of the member's output so far; more than the header's
    // uncompressed size means damage.
    uint32_t MemberOutput;
    // The member's CRC-32 once its data is written. The running value lives
    // in the one process-wide CRC register (Crc.Register), which the header check
    // at start-up also uses; the two never overlap.
    uint32_t MemberCrc;

    // Counters of one run; the Unzip command sets them to 0 before each run.
    uint32_t BytesDecoded;     // decoded bytes that went out in full 2048-byte pieces
    uint32_t LastMeterUpdate;  // BytesDecoded when the meter last moved
    uint32_t FilesUnzipped;    // members written
};
extern ArchiveState Archive;

inline uint16_t LocalHeader16(uint32_t field) { return ReadLe16(Archive.LocalHeader + field); }
inline uint32_t LocalHeader32(uint32_t field) { return ReadLe32(Archive.LocalHeader + field); }

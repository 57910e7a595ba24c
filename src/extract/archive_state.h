// State of reading the archive and writing members, shared by the record
// walk, the member data path, the paths code and the disk-set code.
#pragma once
#include <stdint.h>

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
    int DiskSetMode;
    int ExeDiskFiles;
    int CurrentDisk;
};
extern ArchiveState Archive;

// The built-in texts and dialog layouts, kept Deflate-compressed in the
// stub's data and unpacked once at initialisation.
#pragma once
#include <stdint.h>

// Indices of the message table.
enum MessageIndex : uint32_t {
    kMsgIncomplete = 0,
    kMsgInsertDisk = 1,
    kMsgDiskMissingOrWrongLabel = 4,
    kMsgNoPassword = 5,
    kMsgIncorrectPassword = 6,
    kMsgSwitchNoAuto = 7,
    kMsgSetup = 8,
    kMsgSwitchAuto = 9,
    kMsgRequiresWindows95 = 10,
    kMsgAbortQuestion = 11,
    kMsgUnzipAborted = 13,
    kMsgOverwriteQuestion = 16,
    kMsgNoFolder = 17,
    kMsgFilesUnzipped = 21,
    kMsgDescription = 22,
    kMsgToolNotFound = 27,
    kMsgCantCreate = 28,
    kMsgUnsupportedMethod = 29,
    kMsgBadCrc = 30,
    kMsgInvalidHeader = 31,
    kMsgCouldNotCreateFolder = 32,
    kMsgUnzippingName = 34,
    kMsgErrorWriting = 35,
    kMsgErrorReading = 36,
    kMsgIoError = 37,
    kMsgHelp = 38,
    kMsgDamaged = 39,
    kMsgAbout = 43,
    kMsgInvalidDrive = 45,
    kMsgUnzipToFolder = 48,
    kMsgTempFolderName = 49,
    kMsgNameTooLong = 50,
    kMsgThisFile = 51,
    kMsgUnsafeName = 2,        // an otherwise unused slot: names that would leave the folder
    kMsgUnsupportedFolder = 3,  // an otherwise unused slot: the folder refusal of the dialog
    kMsgMethodNotSupported = 12,  // an otherwise unused slot: the method, naming the member
    kMsgAesNotSupported = 14,     // an otherwise unused slot: AES, naming the member
    kMsgMainTemplate = 52,     // the main dialog template's position
};

constexpr uint32_t kMessageTableEntries = 53;
constexpr uint32_t kMessageBlockSize = 5619;
constexpr uint32_t kGuardOffset = 5617;     // two guard bytes, 0xDE 0xAD
constexpr uint32_t kPasswordTemplateBlockSize = 600;
constexpr uint32_t kDialogTemplateCopySize = 1024;

// Generated at build time from the texts and layouts.
extern const uint32_t kMessageOffsets[kMessageTableEntries];
extern const uint8_t kResourcePackStream[];
extern const uint32_t kResourcePackStreamSize;
extern const uint8_t kPasswordTemplateStream[];
extern const uint32_t kPasswordTemplateStreamSize;

struct ResourceState {
    uint8_t* MessageTable;  // the unpacked block, nullptr before initialisation
};
extern ResourceState Resources;

// Like the decoder, the pack reports failures by its results and leaves the
// messages to its callers: start-up turns a failed unpacking into the
// header-corrupt error, the password step a missing template into "no
// memory for resources".

// Unpack the message table: 1 when it is ready, 0 when there was no memory
// or the guard bytes show a damaged pack.
int UnpackResourcePack();
// The same from a given stream: the zero-filled block with its guard bytes
// checked, or nullptr. The texts are not converted.
uint8_t* InflateMessageBlock(const uint8_t* stream, uint32_t length);
// The text of a message (index 52: the main dialog template).
const char* MessageText(uint32_t index);
// Unpack the password dialog template into a new 600-byte block the caller
// releases; nullptr when there is no memory.
uint8_t* UnpackPasswordTemplate();

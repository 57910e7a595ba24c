// The built-in texts and dialog layouts, kept Deflate-compressed in the
// stub's data and unpacked once at initialisation.
#pragma once
#include <stdint.h>

#include "common/resource_ids.h"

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

// The front door of `build --zip`: a ready archive from any writer is taken
// in only when the self-extractor, walking its local headers front to back
// on Windows, will unpack exactly what its central directory lists, with
// the names it lists, and nothing else.
//
// Every local header is read and compared with its central directory entry;
// the members must follow each other with no bytes between them; every
// member's data is decoded and checked against its sizes and CRC (members
// whose encryption hides them aside). Names are converted to the target's
// ANSI code page, as `--from` makes them, and must be names Windows can
// create, each landing on a file or folder of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "marlup-sfx/codepage.h"

namespace sfxtool {

struct IntakeOptions {
    const CodePage* page = nullptr;  // the target's ANSI code page
    bool keepNames = false;          // names are already in that page: pass them through
};

struct IntakeResult {
    bool encrypted = false;  // some member is encrypted
    size_t renamed = 0;      // names whose bytes changed
};

// Checks the archive in `zip` (its file is `name`) and converts its names,
// rewriting `zip` when a name's bytes change. Each member that cannot be
// taken gets a line "marlup-sfx: NAME: MEMBER: why" on standard error, and
// then a ToolError ends the build before anything is written. An archive
// that is no ZIP archive at all is left to the builder's own messages.
IntakeResult TakeInArchive(std::vector<uint8_t>& zip, const std::string& name, const IntakeOptions& options);

// Converts the bytes of one stored name to UTF-8: as UTF-8 when flag bit 11
// says so or when the bytes are valid UTF-8 with at least one character
// beyond ASCII (as Unix writers leave them), else from code page 437, which
// DOS and Windows writers use. nullopt when bit 11 is set on bytes that are
// not UTF-8.
bool NameToUtf8(const std::string& bytes, bool utf8Flag, std::string* utf8);

}  // namespace sfxtool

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
    // The target's code page, or Unicode mode (kUnicodeCodePage): names are
    // then kept as UTF-8, with flag bit 11.
    const CodePage* page = nullptr;
    bool keepNames = false;  // names are already in that page: pass them through
    // --name-encoding: the code page of the names that do not say they are
    // UTF-8 (flag bit 11); none: UTF-8 when they are, else code page 437
    // for DOS, OS/2 and Windows writers, else refused as ambiguous.
    const CodePage* nameEncoding = nullptr;
    // The texts and the password are ASCII: in Unicode mode an archive of
    // ASCII names is then built exactly as before, with no flag bit 11.
    bool othersAscii = true;
};

struct IntakeResult {
    bool encrypted = false;  // some member is encrypted
    size_t renamed = 0;      // names whose bytes or flags changed
    bool unicode = false;    // the names are stored as UTF-8 with bit 11: a Unicode build
    bool asciiNames = true;  // every name the self-extractor gets is ASCII
};

// Checks the archive in `zip` (its file is `name`) and converts its names,
// rewriting `zip` when a name's bytes or flags change. Each member that
// cannot be taken gets a line "marlup-sfx: NAME: MEMBER: why" on standard
// error, and then a ToolError ends the build before anything is written. An
// archive that is no ZIP archive at all is left to the builder's own
// messages.
IntakeResult TakeInArchive(std::vector<uint8_t>& zip, const std::string& name, const IntakeOptions& options);

// The systems of "version made by" whose names without flag bit 11 are
// code page 437: MS-DOS and FAT (0), OS/2 (6), Windows NTFS (11).
bool MadeByCodePage437(uint8_t host);

// Reads the bytes of one stored name as UTF-8 into *utf8, or says why it
// cannot ("" when it can). Flag bit 11 says UTF-8; names without it are
// read from nameEncoding when one is given; else as UTF-8 when the bytes are
// valid UTF-8 (as Unix writers, macOS, 7-Zip and bsdtar leave them), else
// as code page 437 when the entry was made on DOS, OS/2 or Windows NTFS;
// any other such name is ambiguous: no guess is made.
std::string NameToUtf8(const std::string& bytes, bool utf8Flag, uint8_t madeByHost, const CodePage* nameEncoding,
                       std::string* utf8);

}  // namespace sfxtool

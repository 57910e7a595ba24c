// The rules for member names: which names a self-extractor may create under
// its target folder, and how a name joins the folder. Part of the format
// module that the stub and the host tool share.
//
// A name is the archive's bytes in the target's ANSI code page, or UTF-8 in
// Unicode mode. Both '/' and '\\' separate its steps, but only where they
// stand as characters of their own: in the East Asian code pages the second
// byte of a character may be 0x5C or 0x7C ("ソ" is 83 5C in code page 932),
// and Windows reads such a character whole. So every rule here walks the
// name character by character, with the step it is given: the platform's
// (CharNextA, or a UTF-8 step in Unicode mode) in the stub, the target code
// page's in the tool.
#pragma once
#include <stdint.h>

// The longest name, local or central, the walk accepts.
constexpr uint32_t kMaxNameLength = 200;

inline bool IsNameSeparator(char c) { return c == '/' || c == '\\'; }

// The step from a character to the next. At the terminator it stays, and a
// lead byte just before the terminator is a character by itself (as
// CharNextA has it).
typedef const char* (*NameCharStep)(const char* text);

// What is wrong with a name, worst last. Codes from kNameFirstUnsafe up
// would reach outside the target folder, a device, or a name other than the
// one stored: the stub refuses those. Below it, Windows itself refuses to
// create the name (the stub meets that as a file it cannot create).
enum MemberNameCode : int {
    kNameOk = 0,
    kNameForbiddenCharacter = 1,  // < > " | ? * or a control character
    kNameFirstUnsafe = 2,
    kNameDotDot = 2,      // a ".." step (or dots and blanks that Windows takes for one)
    kNameColon = 3,       // a drive or a stream
    kNameDevice = 4,      // CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$
    kNameZeroByte = 5,    // a zero byte within the stored length
    kNameNoFile = 6,      // a file entry that names no file: an empty name, or a last step of
                          // one dot or of blanks, which Windows takes for the folder it stands in
};

// The worst problem of the length bytes at name. Leading separators are
// no problem: the join below keeps the name inside the target folder. Only
// characters of one byte are looked at for separators, ':' and the
// characters Windows forbids.
int CheckMemberName(const char* name, uint32_t length, NameCharStep step);
inline bool IsUnsafeNameCode(int code) { return code >= kNameFirstUnsafe; }

// Whether the step (length bytes, no separator in it) names a device:
// CON PRN AUX NUL, COM or LPT with a digit 0-9 or a superscript 1, 2 or 3
// (the ANSI code page's 0xB9, 0xB2, 0xB3, or the same in UTF-8), CONIN$ or
// CONOUT$, in any case, with any extension, and with blanks before the
// extension or the end.
bool IsDeviceStep(const char* step, uint32_t length);

// A folder entry: the name's last character is a separator.
bool IsFolderEntryName(const char* name, uint32_t length, NameCharStep step);

// The first separator character of a text, or its terminator.
const char* FindNameSeparator(const char* text, NameCharStep step);

// The part of a path after its last separator character (one in the first
// position does not count); the whole path when it has none.
const char* NameFilePart(const char* path, NameCharStep step);

// The join. A file entry's target path is the target folder, one '\\'
// (unless the folder ends in a separator already), then the name without
// its first byte when that is a separator (a second one stays: it makes an
// empty step, which names the folder before it), with every '/' turned into
// '\\' ('/' is never the second byte of a character in the ANSI code pages,
// nor in UTF-8). A folder entry's name is joined whole. These are the bytes
// of the name that the join skips.
inline uint32_t JoinSkip(const char* name, uint32_t length, NameCharStep step) {
    return length > 0 && !IsFolderEntryName(name, length, step) && IsNameSeparator(name[0]) ? 1 : 0;
}

// Steps for a code page, for readers that know the code page rather than
// run on the machine (marlup-sfx): one byte a character; code page 932's
// lead bytes 81-9F and E0-FC; 936, 949 and 950's lead bytes 81-FE; UTF-8
// sequences (65001, Unicode mode), where a byte that continues no sequence
// is a character by itself.
constexpr uint32_t kCodePageUtf8 = 65001;
const char* NameStepSingleByte(const char* text);
const char* NameStepUtf8(const char* text);
NameCharStep NameStepForCodePage(uint32_t codePage);

// The rules for member names: which names a self-extractor may create under
// its target folder, and how a name joins the folder. Part of the format
// module that the stub and the host tool share.
//
// A name is the archive's bytes in the target's ANSI code page. Both '/' and
// '\\' separate its steps.
#pragma once
#include <stdint.h>

// The longest name, local or central, the walk accepts.
constexpr uint32_t kMaxNameLength = 200;

inline int IsNameSeparator(char c) { return c == '/' || c == '\\'; }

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
// no problem: the join below keeps the name inside the target folder.
int CheckMemberName(const char* name, uint32_t length);
inline int IsUnsafeNameCode(int code) { return code >= kNameFirstUnsafe; }

// 1 when the step (length bytes, no separator in it) names a device:
// CON PRN AUX NUL, COM or LPT with a digit 0-9 or a superscript 1, 2 or 3
// (the ANSI code page's 0xB9, 0xB2, 0xB3), CONIN$ or CONOUT$, in any case,
// with any extension, and with blanks before the extension or the end.
int IsDeviceStep(const char* step, uint32_t length);

// A folder entry: the name's last byte is a separator.
inline int IsFolderEntryName(const char* name, uint32_t length) {
    return length > 0 && IsNameSeparator(name[length - 1]);
}

// The join. A file entry's target path is the target folder, one '\\'
// (unless the folder ends in a separator already), then the name without
// its first byte when that is a separator (a second one stays: it makes an
// empty step, which names the folder before it), with every '/' turned into
// '\\'. A folder entry's name is joined whole. These are the bytes of the
// name that the join skips.
inline uint32_t JoinSkip(const char* name, uint32_t length) {
    return length > 0 && !IsFolderEntryName(name, length) && IsNameSeparator(name[0]) ? 1 : 0;
}

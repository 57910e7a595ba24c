#include "format/member_names.h"

namespace {

// Device names by their base (the part before the first dot); '#' stands
// for a digit 0-9 or a superscript 1, 2 or 3 as the ANSI code page has them.
const char kDeviceNames[] = "CON\0PRN\0AUX\0NUL\0COM#\0LPT#\0CONIN$\0CONOUT$\0";

int IsDeviceDigit(uint8_t c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// The worst problem of one step (no separator in it); `last` when it ends
// the name, where a step of its own names a file entry's file.
int CheckStep(const char* step, uint32_t length, int last) {
    int worst = kNameOk;
    // A step of dots and blanks with two dots or more: Windows drops
    // trailing dots and blanks from a step, so ".. " is "..", and older
    // systems take "..." for the folder two levels up.
    uint32_t dots = 0, i = 0;
    for (; i < length && (step[i] == '.' || step[i] == ' '); ++i) dots += step[i] == '.';
    if (i == length && dots >= 2) worst = kNameDotDot;
    else if (i == length && length && last) worst = kNameNoFile;
    if (IsDeviceStep(step, length)) worst = kNameDevice;
    for (i = 0; i < length; ++i) {
        uint8_t c = uint8_t(step[i]);
        if (c == 0) return kNameZeroByte;
        if (c == ':' && worst < kNameColon) worst = kNameColon;
        if (worst) continue;
        if (c < 32) worst = kNameForbiddenCharacter;
        for (const char* f = "<>\"|?*"; *f; ++f)
            if (c == uint8_t(*f)) worst = kNameForbiddenCharacter;
    }
    return worst;
}

}  // namespace

int IsDeviceStep(const char* step, uint32_t length) {
    // The device part ends at the first dot; blanks before it do not count.
    uint32_t base = 0;
    while (base < length && step[base] != '.') ++base;
    while (base > 0 && step[base - 1] == ' ') --base;
    for (const char* name = kDeviceNames; *name; ++name) {
        uint32_t i = 0;
        for (; name[i]; ++i) {
            uint8_t c = uint8_t(step[i < base ? i : 0]);
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
            if (i >= base || (name[i] == '#' ? !IsDeviceDigit(c) : c != uint8_t(name[i]))) break;
        }
        if (!name[i] && i == base) return 1;
        while (name[i]) ++i;
        name += i;
    }
    return 0;
}

int CheckMemberName(const char* name, uint32_t length) {
    if (!length) return kNameNoFile;  // names nothing at all
    int worst = kNameOk;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && !IsNameSeparator(name[i])) continue;
        // The last step names the file (a folder entry's is empty: its name
        // ends in a separator).
        int code = CheckStep(name + start, i - start, i == length);
        if (code > worst) worst = code;
        start = i + 1;
    }
    return worst;
}

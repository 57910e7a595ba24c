#include "format/member_names.h"

namespace {

// Device names by their base (the part before the first dot); '#' stands
// for a digit 0-9 or a superscript 1, 2 or 3.
const char kDeviceNames[] = "CON\0PRN\0AUX\0NUL\0COM#\0LPT#\0CONIN$\0CONOUT$\0";

bool IsDeviceDigit(uint8_t c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// The next character of a name that ends at end. A zero byte within the
// stored length is a character of its own, and no character runs past the
// end.
const char* NextNameChar(const char* p, const char* end, NameCharStep step) {
    // A byte below 0x80 is a character of its own in every code page and in
    // UTF-8 (a lead byte is never below 0x81): no call of the step for it.
    const char* next = uint8_t(*p) < 0x80 ? p + 1 : step(p);
    if (next <= p) next = p + 1;
    return next > end ? end : next;
}

// The worst problem of one step (no separator in it); `last` when it ends
// the name, where a step of its own names a file entry's file.
int CheckStep(const char* step, const char* end, NameCharStep charStep, int last) {
    int worst = kNameOk;
    uint32_t length = uint32_t(end - step);
    // A step of dots and blanks with two dots or more: Windows drops
    // trailing dots and blanks from a step, so ".. " is "..", and older
    // systems take "..." for the folder two levels up.
    uint32_t dots = 0, i = 0;
    for (; i < length && (step[i] == '.' || step[i] == ' '); ++i) dots += step[i] == '.';
    if (i == length && dots >= 2) worst = kNameDotDot;
    else if (i == length && length && last) worst = kNameNoFile;
    if (IsDeviceStep(step, length)) worst = kNameDevice;
    for (const char* p = step; p < end;) {
        const char* next = NextNameChar(p, end, charStep);
        uint8_t c = uint8_t(*p);
        if (c == 0) return kNameZeroByte;
        // The bytes of a longer character are not characters of their own.
        if (next - p == 1) {
            if (c == ':' && worst < kNameColon) worst = kNameColon;
            if (!worst) {
                if (c < 32) worst = kNameForbiddenCharacter;
                for (const char* f = "<>\"|?*"; *f; ++f)
                    if (c == uint8_t(*f)) worst = kNameForbiddenCharacter;
            }
        }
        p = next;
    }
    return worst;
}

}  // namespace

bool IsDeviceStep(const char* step, uint32_t length) {
    // The device part ends at the first dot; blanks before it do not count.
    uint32_t base = 0;
    while (base < length && step[base] != '.') ++base;
    while (base > 0 && step[base - 1] == ' ') --base;
    // A superscript digit in UTF-8 is C2 B9, C2 B2 or C2 B3: its second byte
    // is the code page's.
    if (base == 5 && uint8_t(step[3]) == 0xC2 && IsDeviceDigit(uint8_t(step[4])) && uint8_t(step[4]) > '9') {
        char single[4] = {step[0], step[1], step[2], step[4]};
        return IsDeviceStep(single, 4);
    }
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

int CheckMemberName(const char* name, uint32_t length, NameCharStep step) {
    if (!length) return kNameNoFile;  // names nothing at all
    int worst = kNameOk;
    const char* end = name + length;
    const char* start = name;
    for (const char* p = name;; p = NextNameChar(p, end, step)) {
        if (p < end && !IsNameSeparator(*p)) continue;
        // The last step names the file (a folder entry's is empty: its name
        // ends in a separator).
        int code = CheckStep(start, p, step, p == end);
        if (code > worst) worst = code;
        if (p == end) return worst;
        start = p + 1;
    }
}

bool IsFolderEntryName(const char* name, uint32_t length, NameCharStep step) {
    const char* end = name + length;
    int separator = 0;
    for (const char* p = name; p < end; p = NextNameChar(p, end, step)) separator = IsNameSeparator(*p);
    return separator;
}

const char* FindNameSeparator(const char* text, NameCharStep step) {
    while (*text && !IsNameSeparator(*text)) text = step(text);
    return text;
}

const char* NameFilePart(const char* path, NameCharStep step) {
    const char* name = path;
    for (const char* p = path; *p; p = step(p))
        if (p != path && IsNameSeparator(*p)) name = p + 1;
    return name;
}

const char* NameStepSingleByte(const char* text) { return *text ? text + 1 : text; }

const char* NameStepUtf8(const char* text) {
    uint8_t lead = uint8_t(*text);
    if (!lead) return text;
    uint32_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    ++text;
    // Only continuation bytes belong to the character: a separator, a
    // terminator or any other byte after a cut sequence starts one of its own.
    while (more-- && (uint8_t(*text) & 0xC0) == 0x80) ++text;
    return text;
}

namespace {

const char* NameStep932(const char* text) {
    uint8_t b = uint8_t(*text);
    int lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return !b ? text : lead && text[1] ? text + 2 : text + 1;
}

const char* NameStepDoubleByte(const char* text) {
    uint8_t b = uint8_t(*text);
    return !b ? text : b >= 0x81 && b <= 0xFE && text[1] ? text + 2 : text + 1;
}

}  // namespace

NameCharStep NameStepForCodePage(uint32_t codePage) {
    switch (codePage) {
    case 932: return NameStep932;
    case 936:
    case 949:
    case 950: return NameStepDoubleByte;
    case kCodePageUtf8: return NameStepUtf8;
    default: return NameStepSingleByte;
    }
}

#include "format/member_names.h"

namespace {

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

int StartsWithWord(const char* step, uint32_t length, const char* word) {
    for (uint32_t i = 0; word[i]; ++i)
        if (i >= length || Upper(step[i]) != word[i]) return 0;
    return 1;
}

// The worst problem of one step (no separator in it).
int CheckStep(const char* step, uint32_t length) {
    int worst = kNameOk;
    // A step of dots and blanks with two dots or more: Windows drops
    // trailing dots and blanks from a step, so ".. " is "..", and older
    // systems take "..." for the folder two levels up.
    uint32_t dots = 0, i = 0;
    for (; i < length && (step[i] == '.' || step[i] == ' '); ++i) dots += step[i] == '.';
    if (i == length && dots >= 2) worst = kNameDotDot;
    for (i = 0; i < length; ++i) {
        uint8_t c = uint8_t(step[i]);
        if (c == 0) return kNameZeroByte;
        if (c == ':') worst = kNameColon > worst ? kNameColon : worst;
        if (c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            worst = worst ? worst : kNameForbiddenCharacter;
    }
    if (IsDeviceStep(step, length) && worst < kNameDevice) worst = kNameDevice;
    return worst;
}

}  // namespace

int IsDeviceStep(const char* step, uint32_t length) {
    // The device part ends at the first dot; blanks before it do not count.
    uint32_t base = 0;
    while (base < length && step[base] != '.') ++base;
    while (base > 0 && step[base - 1] == ' ') --base;
    if (base == 3) {
        static const char kDevices[4][4] = {"CON", "PRN", "AUX", "NUL"};
        for (const char* word : kDevices)
            if (StartsWithWord(step, 3, word)) return 1;
        return 0;
    }
    if (base == 4 && (StartsWithWord(step, 3, "COM") || StartsWithWord(step, 3, "LPT"))) {
        uint8_t d = uint8_t(step[3]);
        return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    if (base == 6) return StartsWithWord(step, 6, "CONIN$");
    if (base == 7) return StartsWithWord(step, 7, "CONOUT$");
    return 0;
}

int CheckMemberName(const char* name, uint32_t length) {
    int worst = kNameOk;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && !IsNameSeparator(name[i])) continue;
        int code = CheckStep(name + start, i - start);
        if (code > worst) worst = code;
        start = i + 1;
    }
    return worst;
}

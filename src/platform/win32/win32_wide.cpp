// Unicode mode on the real Win32 interface: the core's texts are UTF-8, and
// the system hears and answers UTF-16 through its wide calls. Everything the
// core hands over is converted here, at the border, and everything the
// system hands back is converted to UTF-8 before the core sees it.
#include "platform/win32/win32.h"
#include "platform/platform.h"

int Win32UnicodeMode;

wchar_t wideSlots[3][kWideRoom];

// A byte that starts no valid sequence becomes U+FFFD: member names were
// checked for valid UTF-8 before they get here, and a display text with a
// stray byte still shows. A text too long for the slot becomes empty, which
// no call takes for a file.
const wchar_t* SystemText(const char* text, int slot) {
    if (!Win32UnicodeMode || !text) return reinterpret_cast<const wchar_t*>(text);
    wchar_t* wide = wideSlots[slot];
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, kWideRoom)) wide[0] = 0;
    return wide;
}

// Windows refuses a stray or missing continuation byte, an overlong form
// and an encoded surrogate half alike.
bool PlatValidName(const char* name, uint32_t length) {
    return !Win32UnicodeMode || !length ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, int(length), nullptr, 0) != 0;
}

// No text is cut: a cut folder or file name would name another one, and
// the callers refuse a text by its length.
uint32_t Narrow(const wchar_t* text, char* buffer, uint32_t size) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, int(size), nullptr, nullptr);
    if (n > 0) return uint32_t(n - 1);
    buffer[0] = 0;
    return uint32_t(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr)) | size;
}

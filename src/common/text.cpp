/*
 * Bounded text helpers: copies, appends and formatting that never write past a given size and
 * always terminate when the size is nonzero, trimming of backslash-separated paths, and UTF-8
 * stepping and validation. FormatTextV writes through a local Output that drops characters once
 * only the terminator's byte is left, so a long result is cut, not overflowed.
 */
#include "common/text.h"

uint32_t TextLength(const char* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

void CopyText(char* destination, const char* source, uint32_t size) {
    if (size == 0) return;
    uint32_t i = 0;
    // Stops one short of size so index size - 1 stays free for the terminator; a size of 1 gives
    // an empty text.
    for (; i + 1 < size && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
}

void AppendText(char* destination, const char* source, uint32_t size) {
    uint32_t used = TextLength(destination);
    // When the text already takes size bytes or more, nothing is appended, since no room for even
    // the terminator is left.
    if (used < size) CopyText(destination + used, source, size - used);
}

bool TextsEqual(const char* a, const char* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

// The compiler's block copy: the C library's on the host, the stub's own
// (platform/win32/string_ops.S, one string move) in the stub. A loop of
// bytes here was a quarter of the time of unpacking stored data.
void CopyBytes(void* destination, const void* source, uint32_t count) {
    __builtin_memcpy(destination, source, count);
}

void FillBytes(void* destination, uint8_t value, uint32_t count) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    while (count--) *d++ = value;
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    // Starting at the second character keeps a leading separator, as in "\name", inside the
    // result; an empty path returns itself.
    for (const char* p = path + (path[0] ? 1 : 0); *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

void AppendBackslash(char* text, uint32_t size) {
    uint32_t n = TextLength(text);
    if (n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/')) return;
    if (n + 1 < size) {
        text[n] = '\\';
        text[n + 1] = 0;
    }
}

void StripTrailingBackslash(char* text) {
    uint32_t n = TextLength(text);
    // Keeps a root such as "C:\" (length 3, ':' before the backslash) and a doubled separator,
    // while "C:\dir\" becomes "C:\dir".
    if (n > 2 && text[n - 1] == '\\' && text[n - 2] != '\\' && text[n - 2] != ':')
        text[n - 1] = 0;
}

namespace {

struct Output {
    char* out;
    uint32_t size;
    uint32_t used;
    void Put(char c) {
        // Reserves the last byte for the terminator that FormatTextV writes at used.
        if (used + 1 < size) out[used++] = c;
    }
};

void PutNumber(Output& o, unsigned long value, unsigned base, int negative, int width, char pad) {
    char digits[24];
    int n = 0;
    // Digits are gathered least significant first and put out reversed; the do loop gives zero one
    // digit. Example: 255 in base 16 gives "ff".
    do {
        unsigned d = unsigned(value % base);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    if (negative) digits[n++] = '-';
    for (int i = n; i < width; ++i) o.Put(pad);
    while (n) o.Put(digits[--n]);
}

}  // namespace

void FormatTextV(char* out, uint32_t size, const char* format, va_list args) {
    if (size == 0) return;
    Output o{out, size, 0};
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            o.Put(*f);
            continue;
        }
        ++f;
        char pad = ' ';
        int width = 0;
        if (*f == '0') {
            pad = '0';
            ++f;
        }
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        // As in wsprintfA, 'l' names a 32-bit value: every number these
        // texts show is 32 bits wide, so the modifier changes nothing.
        if (*f == 'l') ++f;
        switch (*f) {
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "";
            int len = int(TextLength(s));
            for (int i = len; i < width; ++i) o.Put(' ');
            while (*s) o.Put(*s++);
            break;
        }
        case 'd': {
            int32_t v = va_arg(args, int32_t);
            // Negated in unsigned arithmetic, so the magnitude of INT32_MIN comes out exact
            // without signed overflow.
            unsigned long mag = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            PutNumber(o, mag, 10, v < 0, width, pad);
            break;
        }
        case 'u':
        case 'x': {
            unsigned long v = va_arg(args, uint32_t);
            PutNumber(o, v, *f == 'x' ? 16 : 10, 0, width, pad);
            break;
        }
        case '%':
            o.Put('%');
            break;
        case 0:
            // Stepping back leaves f on the terminator, so the loop's increment does not read past
            // it.
            --f;  // a lone '%' at the end: stop at the terminator
            break;
        default:
            o.Put('%');
            o.Put(*f);
            break;
        }
    }
    // used never exceeds size - 1, so the terminator always fits.
    out[o.used] = 0;
}

void FormatText(char* out, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatTextV(out, size, format, args);
    va_end(args);
}

const char* Utf8Next(const char* text) {
    if (!*text) return text;
    ++text;
    while ((uint8_t(*text) & 0xC0) == 0x80) ++text;
    return text;
}

bool IsValidUtf8(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length;) {
        uint32_t lead = uint8_t(text[i++]);
        if (lead < 0x80) continue;
        // Two-byte forms start at 0xC2; 0xC0 and 0xC1 only make overlong ones.
        int more = lead >= 0xF5 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        if (more < 0) return 0;
        // Keeps the lead byte's payload bits: with more at 1, 2 or 3 the mask is 0x1F, 0x0F or
        // 0x07.
        uint32_t code = lead & (0x3Fu >> more);
        // The least code each length may carry; two-byte forms need none because starting at 0xC2
        // already excludes overlong ones. Example: E0 80 80 decodes to 0, below 0x800, and is
        // refused.
        uint32_t least = more == 3 ? 0x10000 : more == 2 ? 0x800 : 0;
        for (; more > 0; --more, ++i) {
            if (i >= length || (uint8_t(text[i]) & 0xC0) != 0x80) return 0;
            code = code << 6 | (uint8_t(text[i]) & 0x3F);
        }
        if (code < least || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return 0;
    }
    return 1;
}

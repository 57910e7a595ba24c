// Text from a file made safe for a terminal: names and texts that come from
// a self-extractor or an archive may hold control characters, and a terminal
// acts on them (ESC ] retitles it, CSI moves the cursor, a line feed forges a
// log line). Host code only: the stub never prints to a terminal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace terminal_text {

struct EscapeOptions {
    bool keepLineFeeds = false;  // a message box's own line breaks
    bool quoteMarks = false;     // '"' and '\\' escaped too, for a C-style literal
};

// C0 controls, DEL and the C1 controls (U+0080 to U+009F in UTF-8, or a lone
// byte 0x80 to 0x9F) become \n, \r, \t or \xNN; so does any byte that does
// not start or continue valid UTF-8, since a terminal reading UTF-8 would
// guess at it. Other UTF-8 characters pass as they are.
inline std::string Escape(std::string_view text, EscapeOptions options = {}) {
    auto hex = [](std::string& out, unsigned char c) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            ++at;
            if (c == '\n' && options.keepLineFeeds) out += '\n';
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7F) hex(out, c);
            else if (options.quoteMarks && (c == '"' || c == '\\')) (out += '\\') += char(c);
            else out += char(c);
            continue;
        }
        size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool valid = length && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            // No overlong forms and no surrogates.
            const unsigned char next = static_cast<unsigned char>(text[at + 1]);
            valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
        }
        if (valid && length == 4) {
            const unsigned char next = static_cast<unsigned char>(text[at + 1]);
            valid = !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
        }
        // C2 80 to C2 9F are the C1 controls.
        const bool c1 = valid && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (!valid || c1) {
            for (size_t i = 0; i < (c1 ? 2 : 1); ++i) hex(out, static_cast<unsigned char>(text[at + i]));
            at += c1 ? 2 : 1;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace terminal_text

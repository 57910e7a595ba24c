/*
 * Parses and prints the driver's script lines. ParseScriptLine splits a line into command,
 * verbatim rest, and words or key=value settings. It gathers quoted parts raw and passes each
 * finished word through Unescape. Quote goes the other way for output, escaping only what Unescape
 * undoes, so a quoted value written back into a script reads as the same bytes.
 */
#include "script.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash at the very end is a cut escape.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case '\\': out->push_back('\\'); break;
            case '"': out->push_back('"'); break;
            case 'x': {
                // Exactly two hex digits must follow: "\x4" at the end fails, while "\x41" gives
                // 'A' and skips both digits.
                if (i + 2 >= text.size()) return false;
                int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
                if (high < 0 || low < 0) return false;
                out->push_back(char(high * 16 + low));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

std::string Quote(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                // Control bytes and bytes from 0x7F up, so each byte of UTF-8 text, become \xHH.
                // Example: 0xC3 becomes \xc3.
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

bool ParseScriptLine(const std::string& text, int number, ScriptLine* line, std::string* why) {
    *line = ScriptLine{};
    line->number = number;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    line->command = text.substr(start, i - start);
    size_t restStart = i;
    while (restStart < text.size() && IsBlank(text[restStart])) ++restStart;
    // rest keeps quotes and backslashes untouched, for commands that read the line themselves.
    line->rest = text.substr(restStart);
    // A command line is taken as it stands: Windows paths are full of backslashes.
    if (line->command == "start") return true;

    // The words after the command: bare, "quoted", or key=value with the
    // value bare or quoted. A quoted text keeps its blanks.
    while (true) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size()) break;
        std::string key, raw;
        bool isSetting = false;
        while (i < text.size() && !IsBlank(text[i])) {
            char c = text[i];
            // Only the first = with text before it splits key from value: a=b=c gives key a and
            // value b=c, and =x stays a bare word.
            if (c == '=' && !isSetting && !raw.empty()) {
                key = raw;
                raw.clear();
                isSetting = true;
                ++i;
                continue;
            }
            if (c == '"') {
                size_t close = i + 1;
                while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
                if (close >= text.size()) {
                    *why = "unbalanced double quote";
                    return false;
                }
                // Quoted and bare parts join into one word: a"b c"d gives ab cd.
                raw.append(text, i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
            raw.push_back(c);
            ++i;
        }
        std::string value;
        // The whole raw value is unescaped, bare parts included; the key is kept as written.
        if (!Unescape(raw, &value)) {
            *why = "bad escape in " + raw;
            return false;
        }
        if (isSetting)
            line->settings.emplace_back(key, value);
        else
            line->words.push_back(value);
    }
    return true;
}

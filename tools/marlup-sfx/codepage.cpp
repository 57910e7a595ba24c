/*
 * Converts text between UTF-8 and Windows code pages through iconv, and chooses the code page in
 * which a self-extractor's names and texts are read. Open creates one iconv descriptor for each
 * direction, except for the Unicode page number, which opens none and passes bytes through.
 * FromUtf8 converts one character at a time so that a refusal can name the character. ToUtf8
 * decodes lead and trail byte pairs on double-byte pages and puts a replacement character where a
 * byte will not convert. The option parsers throw tool errors; ChooseReadingForm sets the
 * precedence of option, environment variable and stored page, and DescribeReadingForm puts that
 * choice into words.
 */
#include "marlup-sfx/codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "marlup-sfx/nfc.h"
#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

// The length of the UTF-8 sequence that starts with byte b (0: not a start).
size_t SequenceLength(unsigned char b) {
    // Leads 0xC0 and 0xC1 and anything above 0xF4 are rejected, as are the continuation bytes 0x80
    // to 0xBF.
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

std::string CodePointName(const std::string& character) {
    uint32_t cp = 0;
    const unsigned char b0 = static_cast<unsigned char>(character[0]);
    const size_t n = character.size();
    // The lead keeps 7, 5, 4 or 3 payload bits according to the length; for example, C3 A9 gives
    // 0x03<<6 | 0x29 = 0xE9, shown as "U+00E9".
    cp = n == 1 ? b0 : n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
    for (size_t i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(character[i]) & 0x3F);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", cp);
    return "'" + character + "' (" + text + ")";
}

bool ConvertOne(iconv_t cd, const std::string& in, std::string* out) {
    // Resets the descriptor's state so that nothing left over from an earlier conversion affects
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    // Room for one converted character; output that does not fit makes iconv fail, and the
    // function returns false.
    char buffer[16];
    char* target = buffer;
    size_t targetLeft = sizeof buffer;
    // Every input byte must be consumed, so an incomplete sequence counts as a refusal.
    if (iconv(cd, &source, &sourceLeft, &target, &targetLeft) == size_t(-1) || sourceLeft != 0) return false;
    // Flush any shift state (none of the Windows pages has one).
    if (iconv(cd, nullptr, nullptr, &target, &targetLeft) == size_t(-1)) return false;
    out->assign(buffer, target - buffer);
    return true;
}

}  // namespace

CodePage::~CodePage() {
    // -1 is iconv_open's failure value, so only descriptors that Open actually opened are closed.
    if (to_ != iconv_t(-1)) iconv_close(to_);
    if (from_ != iconv_t(-1)) iconv_close(from_);
}

bool SupportedCodePage(int number) {
    return (number >= 1250 && number <= 1258) || number == 874 || number == 932 || number == 936 || number == 949 ||
           number == 950 || number == 437 || number == 850;
}

int CodePageOption(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    // The whole text must be a decimal number: "1252x", an empty string or an overflow (errno) is
    // rejected before the supported-page check.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || !SupportedCodePage(int(value)))
        ThrowToolError("--codepage " + text + " is not known: it takes one of " CODEPAGE_LIST_TEXT);
    return int(value);
}

int NameEncodingOption(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    CodePage page;
    std::string error;
    // Any number from 1 to 65535 is accepted if this machine's iconv can open "CP<n>" for it, not
    // only the supported pages.
    if (text.empty() || *end || errno || value <= 0 || value > 65535 || !page.Open(int(value), &error, true))
        ThrowToolError("--name-encoding " + text + " is not a code page this machine knows: give its number (437, 850, 866, 1252, 932, ...)");
    return int(value);
}

ReadingForm ChooseReadingForm(bool unicode, int storedCodePage, const std::string& optionValue) {
    ReadingForm form;
    form.recorded = storedCodePage;
    std::string asked = optionValue;
    // The environment variable is used only when no option value is given; it is checked here so
    // the error names the variable, and CodePageOption then parses it again.
    if (asked.empty())
        if (const char* variable = std::getenv("MARLUP_CODEPAGE")) {
            asked = variable;
            char* end = nullptr;
            const long value = std::strtol(asked.c_str(), &end, 10);
            if (asked.empty() || *end || !SupportedCodePage(int(value)))
                ThrowToolError("MARLUP_CODEPAGE=" + asked + " is not known: it takes one of " CODEPAGE_LIST_TEXT);
        }
    // An option or environment value sets both machine and names; otherwise the stored page is
    // used only for non-Unicode files that record a supported page.
    if (!asked.empty()) {
        form.machine = form.names = CodePageOption(asked);
        form.overridden = true;
    } else if (!unicode && SupportedCodePage(storedCodePage)) {
        form.machine = form.names = storedCodePage;
        form.stored = true;
    }
    // A Unicode file always has Unicode names; for example, option "1251" gives machine 1251,
    // names kUnicodeCodePage, and both overridden and stored set.
    if (unicode) {
        form.names = kUnicodeCodePage;
        form.stored = true;
    }
    return form;
}

std::string DescribeReadingForm(const ReadingForm& form) {
    const std::string page = std::to_string(form.names);
    if (form.names == kUnicodeCodePage)
        return "Unicode: names and texts in UTF-8, shown as they are on every Windows";
    if (form.overridden) return "code page " + page + ", as asked (--codepage or MARLUP_CODEPAGE)";
    if (form.stored) return "code page " + page + ", as the file records";
    // A nonzero recorded page reaches this point only when it was neither overridden nor used as
    // stored.
    if (form.recorded)
        return "code page " + page + " (the file records " + std::to_string(form.recorded) +
               ", which is none of the code pages marlup-sfx knows; --codepage N reads them in another)";
    return "code page " + page + " (the file records none: its names and texts are ASCII, or it was built by an "
           "older marlup-sfx; --codepage N reads them in another)";
}

std::string WithUnicodeHint(const std::string& why) {
    // The hint is added only to reasons that contain "cannot hold", the phrase FromUtf8 uses for a
    // character the page lacks.
    if (why.find("cannot hold") == std::string::npos) return why;
    return why + "; without --codepage the self-extractor is built in Unicode mode, which takes it";
}

bool CodePage::Open(int number, std::string* error, bool anyPage) {
    const std::string name = "CP" + std::to_string(number);
    // Unicode opens no iconv descriptors, and the conversions pass its bytes through unchanged.
    if (number == kUnicodeCodePage) {
        number_ = number;
        return true;
    }
    if (!anyPage && !SupportedCodePage(number)) {
        *error = "code page " + std::to_string(number) + " is not known: supported are " CODEPAGE_LIST_TEXT;
        return false;
    }
    to_ = iconv_open(name.c_str(), "UTF-8");
    from_ = iconv_open("UTF-8", name.c_str());
    if (to_ == iconv_t(-1) || from_ == iconv_t(-1)) {
        *error = "code page " + std::to_string(number) + " is not known to this machine's iconv";
        return false;
    }
    number_ = number;
    return true;
}

bool CodePage::DoubleByte() const {
    return number_ == 932 || number_ == 936 || number_ == 949 || number_ == 950;
}

// One character at a time, so that a refusal names the character.
bool CodePage::FromUtf8(const std::string& given, std::string* bytes, std::string* why, bool name) const {
    bytes->clear();
    // Only names, and only on non-Unicode pages, are composed to NFC first, so a letter with a
    // separate combining accent becomes one character that the page may hold.
    const std::string text = name && !Unicode() ? ComposeNfc(given) : given;
    for (size_t at = 0; at < text.size();) {
        const size_t n = SequenceLength(static_cast<unsigned char>(text[at]));
        bool valid = n && at + n <= text.size();
        // Each byte after the lead must have the form 10xxxxxx.
        for (size_t i = 1; valid && i < n; ++i) valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (!valid) {
            *why = "is not UTF-8 text";
            return false;
        }
        const std::string character = text.substr(at, n);
        // One-byte characters and every Unicode character are copied without going through iconv.
        if (n == 1 || Unicode()) {
            // A second byte of 0x5C or 0x7C is no separator and no '|':
            // the self-extractor and Windows read the character whole.
            *bytes += character;
        } else {
            std::string converted;
            if (!ConvertOne(to_, character, &converted)) {
                *why = "has the character " + CodePointName(character) + ", which code page " +
                       std::to_string(number_) + " cannot hold";
                return false;
            }
            *bytes += converted;
        }
        at += n;
    }
    return true;
}

std::string CodePage::ToUtf8(const std::string& bytes) const {
    if (Unicode()) return bytes;
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[at]);
        if (b < 0x80) {
            out += char(b);
            ++at;
            continue;
        }
        // A lead byte of a double-byte page takes its trail byte with it.
        std::string converted;
        // On double-byte pages a pair is tried first; if it fails, or the byte is the last one,
        // the byte alone is tried, and a byte that still will not convert becomes the UTF-8
        // replacement character.
        if (DoubleByte() && at + 1 < bytes.size() && ConvertOne(from_, bytes.substr(at, 2), &converted)) {
            out += converted;
            at += 2;
        } else if (ConvertOne(from_, bytes.substr(at, 1), &converted)) {
            out += converted;
            ++at;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

void CodePage::OpenOption(int number) {
    std::string error;
    // Turns Open's failure reason into a tool error that names --codepage.
    if (!Open(number, &error)) ThrowToolError("--codepage: " + error);
}

}  // namespace sfxtool

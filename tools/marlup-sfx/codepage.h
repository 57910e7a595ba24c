// Names, texts and passwords as the self-extractor will see them: bytes of
// the Windows ANSI code page of the machine it runs on, converted from this
// machine's UTF-8, or UTF-8 itself in Unicode mode (kSfxUnicode), which
// CodePage stands for as "code page 65001".
#pragma once
#include <iconv.h>

#include <string>

#include "format/member_names.h"

namespace sfxtool {

// The code pages the self-extractor's machines use: the ANSI pages of
// Windows, and the two DOS pages old archives were named in. Other pages
// iconv may know are refused, since no Windows runs with them as its ANSI
// page.
#define CODEPAGE_LIST_TEXT "1252 (default), 1250-1258, 874, 932, 936, 949, 950, 437, 850"
constexpr int kDefaultCodePage = 1252;
// Unicode mode: names, texts and password in UTF-8 (Windows' number for it).
constexpr int kUnicodeCodePage = int(kCodePageUtf8);
// A reason from FromUtf8 as `build` gives it: when code page N cannot hold
// a character, it adds that Unicode mode (no --codepage) would take it.
std::string WithUnicodeHint(const std::string& why);
bool SupportedCodePage(int number);
// The value of a --codepage option; throws ToolError naming the list.
int CodePageOption(const std::string& text);
// The value of --name-encoding: any code page this machine's iconv knows
// (an archive may come from a DOS machine, 866 or 852, say); throws
// ToolError.
int NameEncodingOption(const std::string& text);

// The code page that info, list, verify and run read a self-extractor's
// names and texts in: --codepage when given (optionValue non-empty), else
// MARLUP_CODEPAGE, else what the file stores; kUnicodeCodePage for a
// self-extractor in Unicode mode whatever is asked, since its names are
// UTF-8 on every machine. Throws ToolError for a value not known.
struct ReadingForm {
    int names = kDefaultCodePage;    // the names' and texts' code page, or kUnicodeCodePage
    int machine = kDefaultCodePage;  // the ANSI code page of the imitated machine (run, verify)
    bool stored = false;             // taken from the file
    bool overridden = false;         // given by --codepage or MARLUP_CODEPAGE
    int recorded = 0;                // what the file records (kCfgCodePage)
};
ReadingForm ChooseReadingForm(bool unicode, int storedCodePage, const std::string& optionValue);
// One line saying how names are read, for info, list and verify.
std::string DescribeReadingForm(const ReadingForm& form);

class CodePage {
public:
    CodePage() = default;
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // Windows code page `number` (1252, 932, 437, ..., or kUnicodeCodePage);
    // false with a reason when this machine has no conversion for it.
    // `anyPage` takes any page iconv knows, for reading an archive's names.
    bool Open(int number, std::string* error, bool anyPage = false);
    // The same for a number given with --codepage; throws ToolError.
    void OpenOption(int number);
    int Number() const { return number_; }
    bool Unicode() const { return number_ == kUnicodeCodePage; }
    // True for the East Asian pages, whose characters may take two bytes.
    bool DoubleByte() const;
    // The step from one character of the page's bytes to the next.
    NameCharStep Step() const { return NameStepForCodePage(uint32_t(number_)); }

    // UTF-8 text into the page's bytes (the same bytes in Unicode mode).
    // False, with the character named in *why, when the text is not UTF-8
    // or a character has no place in the page. A name (`name` set) is
    // brought to its composed form (NFC) first: macOS writes names
    // decomposed, and a code page holds the composed letters only. In
    // Unicode mode a name is kept as it is.
    bool FromUtf8(const std::string& text, std::string* bytes, std::string* why, bool name = false) const;
    // The page's bytes as UTF-8, for showing names; a byte with no meaning
    // in the page shows as U+FFFD. In Unicode mode the bytes as they are
    // (the terminal escapes what is no UTF-8).
    std::string ToUtf8(const std::string& bytes) const;

private:
    int number_ = 0;
    iconv_t to_ = iconv_t(-1);
    iconv_t from_ = iconv_t(-1);
};

}  // namespace sfxtool

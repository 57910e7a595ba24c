// Names and passwords as the self-extractor will see them: bytes of the
// Windows ANSI code page of the machine it runs on, converted from this
// machine's UTF-8.
#pragma once
#include <iconv.h>

#include <string>

namespace sfxtool {

// The code pages the self-extractor's machines use: the ANSI pages of
// Windows, and the two DOS pages old archives were named in. Other pages
// iconv may know are refused, since no Windows runs with them as its ANSI
// page.
#define CODEPAGE_LIST_TEXT "1252 (default), 1250-1258, 874, 932, 936, 949, 950, 437, 850"
constexpr int kDefaultCodePage = 1252;
bool SupportedCodePage(int number);
// The value of a --codepage option; throws ToolError naming the list.
int CodePageOption(const std::string& text);

class CodePage {
public:
    CodePage() = default;
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // Windows code page `number` (1252, 932, 437, ...); false with a reason
    // when this machine has no conversion for it.
    bool Open(int number, std::string* error);
    // The same for a number given with --codepage; throws ToolError.
    void OpenOption(int number);
    int Number() const { return number_; }
    // True for the East Asian pages, whose characters may take two bytes.
    bool DoubleByte() const;

    // UTF-8 text into the page's bytes. False, with the character named in
    // *why, when the text is not UTF-8 or a character has no place in the page.
    // For a name (`name` set), also a character whose bytes hold a '\\', '/'
    // or ':' (a double-byte character's second byte may be 0x5C): the
    // self-extractor reads names byte by byte and would split them there.
    bool FromUtf8(const std::string& text, std::string* bytes, std::string* why, bool name = false) const;
    // The page's bytes as UTF-8, for showing names; a byte with no meaning
    // in the page shows as U+FFFD.
    std::string ToUtf8(const std::string& bytes) const;

private:
    int number_ = 0;
    iconv_t to_ = iconv_t(-1);
    iconv_t from_ = iconv_t(-1);
};

}  // namespace sfxtool

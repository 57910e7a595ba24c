// Texts from a file on their way to a terminal: every control character,
// whatever its encoding, escaped; everything else as it was.
#include <gtest/gtest.h>

#include <string>

#include "common/terminal_text.h"

TEST(TerminalText, EscapesEveryControlAndNothingElse) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80", "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
        {"a\nforged line\r", "a\\nforged line\\r"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\t"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x9B" "31m \xC2\x85", "c1 \\xC2\\x9B31m \\xC2\\x85"},  // CSI and NEL as UTF-8
        {"lone \x9B" "31m", "lone \\x9B31m"},                       // 8-bit CSI
        {"cp1252 caf\xE9", "cp1252 caf\\xE9"},                       // not UTF-8
        {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_text::Escape(c.in), c.out) << c.in;
    EXPECT_EQ(terminal_text::Escape("two\nlines", {.keepLineFeeds = true}), "two\nlines");
    EXPECT_EQ(terminal_text::Escape("say \"\\\"", {.quoteMarks = true}), "say \\\"\\\\\\\"");
}

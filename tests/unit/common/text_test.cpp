// The shared path and text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/text.h"

namespace {

// Both separators count, whichever comes last ("x\\y/z" gives "z"), and a path ending in one gives
// an empty name, yet a backslash at the very start stays part of the name.
TEST(PathHelpers, FileNamePart) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\a\\b.exe", "b.exe"}, {"a/b/c", "c"},   {"name", "name"},
        {"\\name", "\\name"},      {"C:\\a\\", ""},  {"", ""},
        {"x\\y/z", "z"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
}

// Appending adds a backslash only when the text ends in neither separator; stripping drops only a
// single trailing backslash, and never from a drive root, from a doubled backslash or from a text
// of two characters.
TEST(PathHelpers, AppendAndStripBackslash) {
    struct Case {
        const char* in;
        const char* appended;
        const char* stripped;
    } cases[] = {
        {"C:\\out", "C:\\out\\", "C:\\out"},
        {"C:\\out\\", "C:\\out\\", "C:\\out"},
        {"C:/out/", "C:/out/", "C:/out/"},
        {"", "\\", ""},
        {"C:\\", "C:\\", "C:\\"},        // a drive's root keeps its backslash
        {"\\\\", "\\\\", "\\\\"},
        {"ab\\\\", "ab\\\\", "ab\\\\"},  // a doubled backslash stays
        {"a\\", "a\\", "a\\"},          // two characters: too short to strip
    };
    for (const Case& c : cases) {
        char buffer[32];
        // Each operation starts from a fresh copy of the input, so stripping sees the original
        // text and not the appended one.
        CopyText(buffer, c.in, sizeof buffer);
        AppendBackslash(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.appended) << c.in;
        CopyText(buffer, c.in, sizeof buffer);
        StripTrailingBackslash(buffer);
        EXPECT_STREQ(buffer, c.stripped) << c.in;
    }
}

// %08lx gives zero-padded lower-case hex, %d keeps the minus sign, and %% gives one percent sign.
TEST(Formatting, PlaceholdersOfTheMessages) {
    char out[128];
    FormatText(out, sizeof out, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).", "f.txt",
               0x1234u, 0xDEADBEEFu);
    EXPECT_STREQ(out, "ZIP damaged: file f.txt: Bad CRC 00001234 (should be deadbeef).");
    FormatText(out, sizeof out, "%d file(s), disk %d, %d%%", 0, 12, -3);
    EXPECT_STREQ(out, "0 file(s), disk 12, -3%");
}

// Every size is the whole buffer, terminator included: size 10 keeps "abc" plus six digits, nine
// characters, and CopyText with 8 keeps seven.
TEST(Formatting, NeverWritesPastTheBuffer) {
    char out[16];
    // The 'X' filling shows any write past the limit; out[10] must still hold it.
    std::memset(out, 'X', sizeof out);
    FormatText(out, 10, "abc%sdef", "0123456789");
    EXPECT_STREQ(out, "abc012345");
    EXPECT_EQ(out[10], 'X');
    CopyText(out, "0123456789abcdefghij", 8);
    EXPECT_STREQ(out, "0123456");
    // AppendText counts the existing seven characters against the size of 10, so only two of the
    // four z's fit.
    AppendText(out, "zzzz", 10);
    EXPECT_STREQ(out, "0123456zz");
}

}  // namespace

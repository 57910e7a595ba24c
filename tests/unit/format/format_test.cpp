// The format module shared by the stub and the tool: the name rules, the
// configuration strings, the header CRC's region and the ZIP records. The
// oracles here are the test's own: zlib's CRC-32 and bytes laid out by hand.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "format/config_block.h"
#include "format/crc32.h"
#include "format/member_names.h"
#include "format/zip_records.h"

namespace {

int Check(const std::string& name, NameCharStep step = NameStepSingleByte) {
    return CheckMemberName(name.data(), uint32_t(name.size()), step);
}

TEST(FormatNames, EachNameGetsItsWorstProblem) {
    struct Case {
        std::string name;
        int code;
    } cases[] = {
        // Plain names, dots that are not steps of their own, leading separators.
        {"plain.txt", kNameOk}, {"a/b/c", kNameOk}, {"..a", kNameOk}, {"a..", kNameOk},
        {"./a", kNameOk}, {"a/./b", kNameOk}, {".hidden", kNameOk}, {"./", kNameOk}, {"a/./", kNameOk},
        {"a b/c d", kNameOk}, {"/docs/a.txt", kNameOk}, {"\\x.txt", kNameOk}, {"//x", kNameOk},
        {"\\\\server\\share\\x", kNameOk}, {"/d/", kNameOk}, {"caf\xe9.txt", kNameOk},
        // Steps that climb: two dots, or dots and blanks Windows takes for them.
        {"..", kNameDotDot}, {"../a", kNameDotDot}, {"a/../b", kNameDotDot}, {"a\\..", kNameDotDot},
        {"...", kNameDotDot}, {". .", kNameDotDot}, {"a/ ../b", kNameDotDot}, {"/../x", kNameDotDot},
        {"\\\\..\\x", kNameDotDot}, {"//../../x", kNameDotDot},
        // Names of a file entry that name no file: empty, or a last step of
        // one dot or of blanks, which is the folder it stands in. (Folder
        // entries "./" and "a/./" above name a folder, which may be there.)
        {"", kNameNoFile}, {".", kNameNoFile}, {"a/.", kNameNoFile}, {"a\\.", kNameNoFile},
        {"./.", kNameNoFile}, {"a/ ", kNameNoFile}, {" . ", kNameNoFile},
        // Drives and streams.
        {"a:b", kNameColon}, {"C:\\x", kNameColon}, {"x.txt::$DATA", kNameColon},
        // Characters Windows refuses; a control character.
        {"what?.txt", kNameForbiddenCharacter}, {"a<b>.txt", kNameForbiddenCharacter},
        {"a\"b", kNameForbiddenCharacter}, {"a|b", kNameForbiddenCharacter}, {"*.txt", kNameForbiddenCharacter},
        {"tab\there", kNameForbiddenCharacter}, {"esc\x1b]0;x\x07", kNameForbiddenCharacter},
        // The worst of several problems counts, wherever it stands.
        {"a?/../b", kNameDotDot}, {"a?:b", kNameColon}, {"nul/a?", kNameDevice},
        {std::string("a\0/../b", 7), kNameZeroByte}, {std::string("dir/x\0/", 7), kNameZeroByte},
        {std::string("\0x", 2), kNameZeroByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(c.name), c.code);
        EXPECT_EQ(IsUnsafeNameCode(Check(c.name)), c.code >= kNameDotDot);
    }
}

TEST(FormatNames, DeviceNamesInAnyStepWithAnyExtension) {
    const char* devices[] = {
        "CON", "con", "Prn", "AUX", "NUL", "COM0", "COM1", "com9", "LPT0", "LPT5", "lpt9",
        "COM\xb9", "COM\xb2", "LPT\xb3", "CONIN$", "conout$", "CON.txt", "nul.tar.gz", "CON .txt",
        "AUX ", "CON.", "a/NUL", "x\\com1.log\\y", "CONOUT$.x",
    };
    for (const char* name : devices) EXPECT_EQ(Check(name), kNameDevice) << name;
    const char* ordinary[] = {
        "CONS", "CO", "NULL.txt", "COM", "COM10", "LPT", "COMA", "COM\xb4", "xCON", " CON",
        "CONIN", "CONOUT", "CONIN$$", "a.CON", "con-x/a", "LPT1x",
    };
    for (const char* name : ordinary) EXPECT_EQ(Check(name), kNameOk) << name;
}

TEST(FormatNames, TheJoinDropsOneLeadingSeparatorOfAFileOnly) {
    struct Case {
        const char* name;
        int folder;
        uint32_t skip;
    } cases[] = {
        {"a.txt", 0, 0}, {"/docs/a.txt", 0, 1}, {"\\x.txt", 0, 1}, {"//x.txt", 0, 1},
        {"/d/", 1, 0},   {"d\\", 1, 0},         {"/", 1, 0},       {"", 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t length = uint32_t(std::string(c.name).size());
        EXPECT_EQ(IsFolderEntryName(c.name, length, NameStepSingleByte), c.folder) << c.name;
        EXPECT_EQ(JoinSkip(c.name, length, NameStepSingleByte), c.skip) << c.name;
    }
}

// In the East Asian code pages the second byte of a character may be 0x5C
// ('\\') or 0x7C ('|'). Windows reads such a character whole, so the rules
// must too: read byte by byte, such a name is split into a wrong folder, or
// refused for a '|' it does not hold. Code page 949 has no such second
// bytes (its are letters or 81-FE), and ':' is the second byte of no
// character in any of them: there a real ':' after a double-byte character
// is still refused.
TEST(FormatNames, DoubleByteNamesAreReadCharacterByCharacter) {
    struct Case {
        uint32_t codePage;
        std::string name;
        int code;
        int folder;
        const char* filePart;  // what NameFilePart leaves of "dir\\" + name
    } cases[] = {
        {932, "\x83\x5C.txt", kNameOk, 0, "\x83\x5C.txt"},               // ソ.txt
        {932, "\x95\x5C", kNameOk, 0, "\x95\x5C"},                       // 表, ends in 0x5C
        {932, "\x83\x8C\x83\x7C\x81\x5B\x83\x67.txt", kNameOk, 0,     // レポート.txt
         "\x83\x8C\x83\x7C\x81\x5B\x83\x67.txt"},
        {932, "\x95\x5C/", kNameOk, 1, ""},                               // a folder 表/
        {932, "\x95\x5C:x", kNameColon, 0, "\x95\x5C:x"},
        {932, "\x95\x5C|x", kNameForbiddenCharacter, 0, "\x95\x5C|x"},
        {936, "\x81\x5C\x81\x7C.txt", kNameOk, 0, "\x81\x5C\x81\x7C.txt"},  // 乗亅.txt
        {936, "\x81\x5C:", kNameColon, 0, "\x81\x5C:"},
        {949, "\x81\x41.txt", kNameOk, 0, "\x81\x41.txt"},               // 갂.txt
        {949, "\x81\x41:", kNameColon, 0, "\x81\x41:"},
        {950, "\xB0\x5C\xB0\x7C.txt", kNameOk, 0, "\xB0\x5C\xB0\x7C.txt"},  // 豹院.txt
        {950, "\xB0\x5C:", kNameColon, 0, "\xB0\x5C:"},
        // A lead byte as the last byte is a character by itself.
        {932, "a\x95", kNameOk, 0, "a\x95"},
        // A zero byte after a lead byte is still a zero byte.
        {932, std::string("\x95\0x", 3), kNameZeroByte, 0, "\x95"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.name);
        const NameCharStep step = NameStepForCodePage(c.codePage);
        const uint32_t length = uint32_t(c.name.size());
        EXPECT_EQ(Check(c.name, step), c.code);
        EXPECT_EQ(IsFolderEntryName(c.name.data(), length, step), c.folder);
        EXPECT_EQ(JoinSkip(c.name.data(), length, step), 0u);
        const std::string path = "dir\\" + c.name;
        EXPECT_STREQ(NameFilePart(path.c_str(), step), c.filePart);
        EXPECT_EQ(FindNameSeparator(path.c_str(), step), path.c_str() + 3);
        EXPECT_EQ(FindNameSeparator(path.c_str() + 4, step) - path.c_str(),
                  c.folder ? int(path.size()) - 1 : int(std::string(path.c_str()).size()));
    }
    // Read byte by byte, as before, the same names went wrong.
    EXPECT_EQ(Check("\x83\x8C\x83\x7C.txt"), kNameForbiddenCharacter);
    EXPECT_EQ(IsFolderEntryName("\x95\x5C", 2, NameStepSingleByte), 1);
}

TEST(FormatNames, Utf8NamesStepBySequence) {
    // A UTF-8 step never swallows a separator, whatever bytes come before it:
    // on a Japanese Windows 0x81, which ends "\xC4\x81" (a with macron), is
    // also a lead byte of code page 932.
    const std::string name = "\xC4\x81\\b";
    EXPECT_EQ(FindNameSeparator(name.c_str(), NameStepUtf8), name.c_str() + 2);
    EXPECT_EQ(FindNameSeparator(name.c_str(), NameStepForCodePage(932)), name.c_str() + name.size());
    // A cut sequence ends at the first byte that does not continue it.
    const std::string cut = "\xE3\x81/x";
    EXPECT_EQ(FindNameSeparator(cut.c_str(), NameStepUtf8), cut.c_str() + 2);
    const char* emoji = "\xF0\x9F\x98\x80z";
    EXPECT_EQ(NameStepUtf8(emoji), emoji + 4);
    // Superscript digits in UTF-8 name devices as the code page's do.
    for (const char* device : {"COM\xC2\xB9", "lpt\xC2\xB3.txt", "COM\xC2\xB2 "})
        EXPECT_EQ(Check(device, NameStepUtf8), kNameDevice) << device;
    for (const char* ordinary : {"COM\xC2\xB4", "COM\xC3\xB9", "COM\xC2\xB9" "1"})
        EXPECT_EQ(Check(ordinary, NameStepUtf8), kNameOk) << ordinary;
}

std::vector<std::string> Split(const std::string& stretch) {
    ConfigStringSpan spans[kCfgStringCount];
    SplitConfigStrings(reinterpret_cast<const uint8_t*>(stretch.data()), uint32_t(stretch.size()), spans);
    std::vector<std::string> out;
    for (const ConfigStringSpan& s : spans) {
        EXPECT_LE(s.offset + s.length, stretch.size());
        out.push_back(stretch.substr(s.offset, s.length) + (s.terminated ? "" : "~"));
    }
    return out;
}

TEST(FormatConfigStrings, SplitAsTheStubReadsThem) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split(std::string("C:\\f\0\0notice\0cap\0info\0after", 27)), (V{"C:\\f", "", "notice", "cap", "info"}));
    EXPECT_EQ(Split(std::string("\0\0\0\0\0", 5)), (V{"", "", "", "", ""}));
    // The stretch ends inside a string: that one is cut, the rest are empty.
    EXPECT_EQ(Split(std::string("a\0bc", 4)), (V{"a", "bc~", "~", "~", "~"}));
    EXPECT_EQ(Split(""), (V{"~", "~", "~", "~", "~"}));
}

// The file's first bytes with a block at `at`; a DOS header pointing at
// NT headers at 0x80 when the region is long enough.
std::vector<uint8_t> Region(uint32_t length, uint32_t at) {
    std::vector<uint8_t> r(length);
    for (uint32_t i = 0; i < length; ++i) r[i] = uint8_t(i * 7 + 3);
    if (length >= 64) WriteLe32(&r[kDosLfanewOffset], 0x80);
    const uint8_t marker[8] = {0x56, 0x51, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02};
    for (uint32_t i = 0; i < 8 && at + i < length; ++i) r[at + i] = marker[i];
    return r;
}

const uint8_t kMarker[8] = {0x56, 0x51, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02};

uint32_t ZlibCrc(const std::vector<uint8_t>& bytes, uint32_t from) {
    if (from >= bytes.size()) return 0;
    return uint32_t(crc32(0, bytes.data() + from, uInt(bytes.size() - from)));
}

TEST(FormatHeaderCrc, TheRegionFromItsStartPointWithTheFieldAsZero) {
    struct Case {
        const char* what;
        uint32_t length, at, flags;
        uint32_t start;  // where the CRC starts
        uint32_t zeroed; // bytes of the field inside the region
    } cases[] = {
        {"whole region", 1000, 500, 0, 0, 4},
        {"from the section table", 1000, 500, kSfxCrcFromSections, 0x80 + 248, 4},
        {"the start past the end covers nothing", 300, 100, kSfxCrcFromSections, 300, 4},
        {"a block in the region's last bytes", 600, 590, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> region = Region(c.length, c.at);
        std::vector<uint8_t> expected = region;
        for (uint32_t i = 0; i < c.zeroed; ++i) expected[c.at + 8 + i] = 0;
        uint32_t crc = 1;
        ASSERT_EQ(HeaderRegionCrc(region.data(), c.length, c.flags, kMarker, &crc), kFormatOk);
        EXPECT_EQ(crc, ZlibCrc(expected, c.start));
        EXPECT_EQ(region, expected);  // the field is zeroed in place, nothing else
    }
}

TEST(FormatHeaderCrc, TheFirstMarkerCountsAndTooShortRegionsAreRefused) {
    std::vector<uint8_t> region = Region(400, 300);
    for (int i = 0; i < 8; ++i) region[100 + i] = kMarker[i];
    EXPECT_EQ(FindConfigMarker(region.data(), 400, 0, kMarker), 100u);
    EXPECT_EQ(FindConfigMarker(region.data(), 400, 101, kMarker), 300u);
    EXPECT_EQ(FindConfigMarker(region.data(), 307, 101, kMarker), kNoPosition);
    uint32_t crc;
    ASSERT_EQ(HeaderRegionCrc(region.data(), 400, 0, kMarker, &crc), kFormatOk);
    EXPECT_EQ(region[108], 0);
    EXPECT_NE(region[308], 0);

    std::vector<uint8_t> none(400, 0x56);
    EXPECT_EQ(HeaderRegionCrc(none.data(), 400, 0, kMarker, &crc), kFormatNoMarker);
    std::vector<uint8_t> seven = Region(7, 0);
    EXPECT_EQ(HeaderRegionCrc(seven.data(), 7, 0, kMarker, &crc), kFormatNoMarker);
    std::vector<uint8_t> short63 = Region(63, 0);
    EXPECT_EQ(HeaderRegionCrc(short63.data(), 63, kSfxCrcFromSections, kMarker, &crc), kFormatShortRegion);
}

TEST(FormatCrc32, MatchesZlibAndBuildsItsTablesWhenNeeded) {
    Crc32State saved = Crc;
    Crc = {};  // nobody has built the tables
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 17);
    for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 1000u})
        EXPECT_EQ(Crc32(data.data(), length), uint32_t(crc32(0, data.data(), length))) << length;
    // In pieces, as the register runs over a member.
    uint32_t reg = 0xFFFFFFFFu;
    for (uint32_t at = 0; at < 1000; at += 333) reg = Crc32Update(reg, data.data() + at, std::min(333u, 1000 - at));
    EXPECT_EQ(~reg, uint32_t(crc32(0, data.data(), 1000)));
    Crc = saved;
}

TEST(FormatRecords, FieldsDecodeFromBytesLaidOutByHand) {
    // A local header after its signature: every field a distinct value.
    const uint8_t local[26] = {0x14, 0x00, 0x09, 0x08, 0x08, 0x00, 0x8F, 0x7A, 0x2C, 0x5A, 0x78, 0x56, 0x34,
                               0x12, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x80, 0x05, 0x00, 0x03, 0x00};
    ZipLocalHeader h = DecodeLocalHeader(local);
    EXPECT_EQ(h.version, 20);
    EXPECT_EQ(h.flags, 0x0809);
    EXPECT_EQ(h.method, 8);
    EXPECT_EQ(h.time, 0x7A8F);
    EXPECT_EQ(h.date, 0x5A2C);
    EXPECT_EQ(h.crc, 0x12345678u);
    EXPECT_EQ(h.compressedSize, 16u);
    EXPECT_EQ(h.uncompressedSize, 0x80000020u);
    EXPECT_EQ(h.nameLength, 5);
    EXPECT_EQ(h.extraLength, 3);
    // Data after the 12-byte encryption header, then the descriptor.
    EXPECT_EQ(NextRecordDistance(h), 16u + 16u);

    std::vector<uint8_t> central(42);
    for (size_t i = 0; i < central.size(); ++i) central[i] = uint8_t(i + 1);
    ZipCentralHeader c = DecodeCentralHeader(central.data());
    EXPECT_EQ(c.versionMadeBy, 0x0201);
    EXPECT_EQ(c.crc, 0x100F0E0Du);
    EXPECT_EQ(c.nameLength, 0x1A19);
    EXPECT_EQ(c.commentLength, 0x1E1D);
    EXPECT_EQ(c.externalAttributes, 0x26252423u);
    EXPECT_EQ(c.localHeaderOffset, 0x2A292827u);
    ZipEndRecord e = DecodeEndRecord(central.data());
    EXPECT_EQ(e.totalEntries, 0x0807);
    EXPECT_EQ(e.centralOffset, 0x100F0E0Du);
    EXPECT_EQ(e.commentLength, 0x1211);
}

TEST(FormatRecords, WhatTheWalkRefusesBeforeCreatingAMember) {
    struct Case {
        const char* what;
        uint16_t method, flags;
        uint32_t compressed, uncompressed;
        int folder;
        int code;
    } cases[] = {
        {"stored", 0, 0, 5, 5, 0, kMemberDataOk},
        {"deflated", 8, 0, 5, 9, 0, kMemberDataOk},
        {"bzip2", 12, 0, 5, 9, 0, kMemberDataUnsupportedMethod},
        {"deflate64", 9, 0, 5, 9, 0, kMemberDataUnsupportedMethod},
        {"AES", 99, 1, 40, 9, 0, kMemberDataAes},
        {"bzip2 without data", 12, 0, 0, 0, 0, kMemberDataOk},
        {"encrypted, the header alone", 12, 1, 12, 0, 0, kMemberDataOk},
        {"encrypted bzip2", 12, 1, 13, 1, 0, kMemberDataUnsupportedMethod},
        {"encrypted, shorter than its header", 8, 1, 11, 0, 0, kMemberDataShortEncrypted},
        {"encrypted, without data", 0, 9, 0, 0, 0, kMemberDataShortEncrypted},
        {"folder, empty Deflate body", 8, 0, 2, 0, 1, kMemberDataOk},
        {"folder with content", 0, 0, 5, 5, 1, kMemberDataInFolder},
        {"folder claiming content", 8, 0, 0, 100, 1, kMemberDataInFolder},
    };
    for (const Case& c : cases) {
        ZipLocalHeader h{};
        h.method = c.method;
        h.flags = c.flags;
        h.compressedSize = c.compressed;
        h.uncompressedSize = c.uncompressed;
        EXPECT_EQ(CheckMemberData(h, c.folder), c.code) << c.what;
    }
}

}  // namespace

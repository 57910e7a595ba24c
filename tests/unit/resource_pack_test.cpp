// The built-in texts and dialog templates as the program unpacks them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/fatal_errors.h"
#include "decode/crc32.h"
#include "platform/platform.h"
#include "resources/resource_pack.h"
#include "support/sfx_fixture.h"

namespace {

// A walk over a dialog template in the platform's in-memory format.
struct TemplateReader {
    // Start of the template bytes; `at` is the byte offset of the next read and every read moves
    // it forward.
    const uint8_t* base;
    size_t at = 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    uint16_t Word() {
        uint16_t w = uint16_t(base[at] | base[at + 1] << 8);
        at += 2;
        return w;
    }
    // Low word first, then the high word shifted up 16 bits, so the bytes 78 56 34 12 give
    // 0x12345678.
    uint32_t Dword() {
        uint32_t lo = Word();
        return lo | uint32_t(Word()) << 16;
    }
    // Reads UTF-16 words up to and including a zero word, keeping only the low byte of each word;
    // the terminator is consumed but not stored.
    std::string Text() {
        std::string s;
        while (uint16_t w = Word()) s += char(w);
        return s;
    }
    // Rounds `at` up to a multiple of 4 (13 becomes 16, 16 stays 16), because each item in the
    // template starts on a 4-byte boundary.
    void Align() { at = (at + 3) & ~size_t(3); }
};

struct Control {
    uint16_t id;
    std::string className;
    std::string text;
    uint32_t style;
    int x, y, cx, cy;
};

struct Dialog {
    uint32_t style;
    int x, y, cx, cy;
    std::string title, font;
    uint16_t pointSize;
    std::vector<Control> controls;
    size_t size;
};

// Parses the header in its fixed order: style, extended style, item count, position and size,
// menu, class, title, then point size and font. The font fields are read unconditionally, so a
// template without them would be misparsed. Each item is then read after aligning.
Dialog ReadTemplate(const uint8_t* bytes) {
    TemplateReader r{bytes};
    Dialog d;
    d.style = r.Dword();
    // The extended style must be zero.
    EXPECT_EQ(r.Dword(), 0u);
    uint16_t count = r.Word();
    // Coordinates are signed 16-bit dialog units, so each word is cast through int16_t before
    // widening.
    d.x = int16_t(r.Word()); d.y = int16_t(r.Word()); d.cx = int16_t(r.Word()); d.cy = int16_t(r.Word());
    EXPECT_EQ(r.Word(), 0);  // menu
    EXPECT_EQ(r.Word(), 0);  // class
    d.title = r.Text();
    d.pointSize = r.Word();
    d.font = r.Text();
    for (int i = 0; i < count; ++i) {
        r.Align();
        Control c;
        c.style = r.Dword();
        EXPECT_EQ(r.Dword(), 0u);
        c.x = int16_t(r.Word()); c.y = int16_t(r.Word()); c.cx = int16_t(r.Word()); c.cy = int16_t(r.Word());
        c.id = r.Word();
        // A leading 0xFFFF word marks a predefined class given by number. The next word is 0x80
        // for button, 0x81 for edit, 0x82 for static, and "?" for anything else; otherwise the
        // class is a name such as "meter".
        if (bytes[r.at] == 0xFF && bytes[r.at + 1] == 0xFF) {
            r.Word();
            uint16_t atom = r.Word();
            c.className = atom == 0x80 ? "button" : atom == 0x81 ? "edit" : atom == 0x82 ? "static" : "?";
        } else {
            c.className = r.Text();
        }
        c.text = r.Text();
        // The creation-data size word must be zero, so nothing is skipped before the next item.
        EXPECT_EQ(r.Word(), 0);  // no creation data
        d.controls.push_back(c);
    }
    // Bytes consumed through the last item, which the main-dialog test checks against the size
    // copied out.
    d.size = r.at;
    return d;
}

// Offsets are consecutive: each text with its NUL fills exactly the gap to the next offset, so a
// 10-character text at offset 0 puts the next one at 11. Entry 52 is where the main template
// begins, right after the last text.
TEST(MessageTable, EveryTextSitsWhereItsOffsetSays) {
    PrepareCore();
    for (uint32_t i = 0; i < 52; ++i) {
        const char* text = MessageText(i);
        EXPECT_EQ(kMessageOffsets[i] + std::strlen(text) + 1, kMessageOffsets[i + 1]) << i;
    }
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(MessageText(kMsgMainTemplate)),
              Resources.MessageTable + kMessageOffsets[52]);
    // The template copy must fit inside the message block.
    EXPECT_LE(kMessageOffsets[52] + kDialogTemplateCopySize, kMessageBlockSize);
    // Only the texts are converted from the OEM code page: the template's
    // UTF-16 bytes must stay as they are.
    EXPECT_EQ(Host().oemConversions, std::vector<uint32_t>({kMessageOffsets[kMsgMainTemplate]}));
}

TEST(MessageTable, TextsAsTheUserReadsThem) {
    PrepareCore();
    struct Case {
        uint32_t index;
        const char* text;
    } cases[] = {
        {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {16, "File %s already exists.  Overwrite file?"},
        {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
        {32, "Could not create \"%s\" - unzip operation cancelled."},
        {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
        {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again."},
        {50, "Zip contains filenames longer than are allowed by\nWindows. Marlup Self-Extractor cannot "
             "process this\nZip file."},
        {7, "NOAUTO"},
        {9, "AUTO"},
    };
    for (const Case& c : cases) EXPECT_STREQ(MessageText(c.index), c.text) << c.index;
    std::string tool = MessageText(kMsgToolNotFound);
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(tool.rfind("Marlup not found on your system.\n\n", 0), 0u);
    EXPECT_EQ(tool.find('%'), std::string::npos);
    std::string about = MessageText(kMsgAbout);
    EXPECT_NE(about.find("Marlup Self-Extractor"), std::string::npos);
    EXPECT_EQ(about.find('%'), std::string::npos);
    EXPECT_EQ(about.find("http"), std::string::npos);
}

TEST(Templates, MainDialogLayout) {
    PrepareCore();
    Dialog d = ReadTemplate(reinterpret_cast<const uint8_t*>(MessageText(kMsgMainTemplate)));
    // The item indices used below follow the id order checked next: 1 is the folder label, 2 the
    // folder edit, 6 Unzip, 7 Run Marlup, 12 the status line and 13 the meter.
    EXPECT_EQ(d.style, 0x90C800C4u);
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.cx, d.cy}), std::vector<int>({94, 23, 230, 114}));
    EXPECT_EQ(d.title, "");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.font, "MS Sans Serif");
    EXPECT_LE(d.size, kDialogTemplateCopySize);
    std::vector<uint16_t> ids;
    for (const Control& c : d.controls) ids.push_back(c.id);
    EXPECT_EQ(ids, std::vector<uint16_t>({101, 105, 106, 115, 102, 111, 1, 113, 2, 112, 104, 103, 109, 201}));
    EXPECT_EQ(d.controls[1].text, "Unzip to &folder: ");
    EXPECT_EQ(d.controls[2].className, "edit");
    EXPECT_EQ(d.controls[2].style, 0x50810080u);
    EXPECT_EQ(d.controls[6].text, "&Unzip");
    EXPECT_EQ(d.controls[6].style, 0x50010001u);
    EXPECT_EQ(d.controls[7].text, "Run &Marlup");
    EXPECT_EQ(d.controls[12].style, 0x50020081u);
    // The meter's class is a name, not a predefined number.
    EXPECT_EQ(d.controls[13].className, "meter");
    EXPECT_EQ(std::vector<int>({d.controls[13].x, d.controls[13].y, d.controls[13].cx, d.controls[13].cy}),
              std::vector<int>({6, 98, 218, 12}));
}

TEST(Templates, PasswordDialogLayout) {
    PrepareCore();
    // The CRC register is set to a known value to show that unpacking the password template leaves
    // it untouched.
    uint32_t crcBefore = Crc.reg = 0x12345678u;
    // The returned block belongs to the caller and is released with PlatFree.
    uint8_t* block = UnpackPasswordTemplate();
    EXPECT_EQ(Crc.reg, crcBefore);
    Dialog d = ReadTemplate(block);
    EXPECT_EQ(d.title, "Marlup Self-Extractor - Password");
    ASSERT_EQ(d.controls.size(), 4u);
    EXPECT_EQ(d.controls[0].text,
              "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
    EXPECT_EQ(d.controls[1].id, 402);
    EXPECT_EQ(d.controls[1].style, 0x508100A0u);
    EXPECT_EQ(d.controls[2].text, "OK");
    EXPECT_EQ(d.controls[3].text, "Cancel");
    PlatFree(block);
}

// Window bits of -15 make a raw deflate stream with no zlib header or trailer. A single Z_FINISH
// call into a deflateBound-sized buffer completes it, and the output is trimmed to total_out.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = unsigned(data.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The guard bytes sit at offsets 5617 and 5618. Output of 5617 bytes stops short of them and
// passes, while 5618 bytes of 'x' overwrite the first guard and are refused. 5619 bytes pass only
// because those two positions hold the guard values, and 7000 bytes of 'x' are refused.
TEST(Guard, OutputReachingTheGuardBytesIsRefusedUnlessItMatchesThem) {
    struct Case {
        size_t size;
        bool guardValues;  // the stream's bytes at 5617 and 5618 are 0xDE 0xAD
        bool passes;
    } cases[] = {
        {5617, false, true},
        {5618, false, false},
        {5619, true, true},
        {7000, false, false},
    };
    for (const Case& c : cases) {
        // Reset per case so the host's recorded message boxes count this case alone.
        PrepareCore();
        std::vector<uint8_t> data(c.size, 'x');
        if (c.guardValues) {
            data[5617] = 0xDE;
            data[5618] = 0xAD;
        }
        std::vector<uint8_t> stream = RawDeflate(data);
        // A refusal is the result alone: the message (header corrupt at
        // start-up) is the caller's, so the pack itself shows nothing.
        uint8_t* block = InflateMessageBlock(stream.data(), uint32_t(stream.size()));
        // A null block means the output was refused.
        EXPECT_EQ(block != nullptr, c.passes) << c.size;
        EXPECT_EQ(Host().boxes.size(), 0u) << c.size;
        PlatFree(block);
    }
}

}  // namespace

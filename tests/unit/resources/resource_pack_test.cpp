// The built-in texts and dialog templates as the program unpacks them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/fatal_errors.h"
#include "decode/crc32.h"
#include "platform/host/host_dialog_template.h"
#include "platform/platform.h"
#include "resources/resource_pack.h"
#include "support/sfx_fixture.h"

namespace {

// A built-in template as the platform reads it, with what no template of
// the program carries: extended styles, a menu, a class of its own, or
// creation data.
HostDialogTemplate ReadTemplate(const void* bytes) {
    // Parses with the platform reader, then checks that every field no built-in template uses is
    // empty or zero.
    HostDialogTemplate d = ReadDialogTemplate(bytes);
    EXPECT_EQ(d.extendedStyle, 0u);
    EXPECT_EQ(d.menu, "");
    EXPECT_EQ(d.windowClass, "");
    EXPECT_TRUE(d.hasFont);
    // Every item must have no extended style, no text ordinal and no creation data.
    for (const HostTemplateItem& c : d.items) {
        EXPECT_EQ(c.extendedStyle, 0u) << c.id;
        EXPECT_EQ(c.textOrdinal, 0) << c.id;
        EXPECT_EQ(c.creationDataSize, 0) << c.id;
    }
    return d;
}

TEST(MessageTable, EveryTextSitsWhereItsOffsetSays) {
    PrepareCore();
    // The texts come before the template, so the loop stops at its index. Each text with its NUL
    // must end exactly at the next offset, so a 9-character text at 100 puts the next one at 110.
    for (uint32_t i = 0; i < kMsgMainTemplate; ++i) {
        const char* text = MessageText(i);
        EXPECT_EQ(kMessageOffsets[i] + std::strlen(text) + 1, kMessageOffsets[i + 1]) << i;
    }
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(MessageText(kMsgMainTemplate)),
              Resources.MessageTable + kMessageOffsets[kMsgMainTemplate]);
    // The template copy starting at its offset must not run past the message block.
    EXPECT_LE(kMessageOffsets[kMsgMainTemplate] + kDialogTemplateCopySize, kMessageBlockSize);
    // Only the texts are converted from the OEM code page: the template's
    // UTF-16 bytes must stay as they are.
    EXPECT_EQ(Host().process.oemConversions, std::vector<uint32_t>({kMessageOffsets[kMsgMainTemplate]}));
}

TEST(MessageTable, TextsAsTheUserReadsThem) {
    PrepareCore();
    struct Case {
        uint32_t index;
        const char* text;
    } cases[] = {
        {kMsgIncomplete, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {kMsgOverwriteQuestion, "File %s already exists.  Overwrite file?"},
        {kMsgBadCrc, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
        {kMsgCouldNotCreateFolder, "Could not create \"%s\" - unzip operation cancelled."},
        {kMsgErrorReading, "Error reading %s.  Possible cause: bad disk or file transfer error."},
        {kMsgDamaged, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
                       "downloaded this file, try downloading again."},
        {kMsgNameTooLong, "Zip contains filenames longer than are allowed by\nWindows. Marlup Self-Extractor cannot "
                          "process this\nZip file."},
        {kMsgSwitchNoAuto, "NOAUTO"},
        {kMsgSwitchAuto, "AUTO"},
    };
    // Each listed text must match character for character, including its line breaks and doubled
    // spaces.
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
    // The main template lies in the message table at the kMsgMainTemplate offset, so its text
    // pointer is read as template bytes.
    HostDialogTemplate d = ReadTemplate(reinterpret_cast<const uint8_t*>(MessageText(kMsgMainTemplate)));
    EXPECT_EQ(d.style, 0x90C800C4u);
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.cx, d.cy}), std::vector<int>({94, 23, 230, 114}));
    EXPECT_EQ(d.title, "");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.font, "MS Sans Serif");
    // The bytes the template takes up must fit in the amount copied out for it.
    EXPECT_LE(d.size, kDialogTemplateCopySize);
    std::vector<uint16_t> ids;
    for (const HostTemplateItem& c : d.items) ids.push_back(c.id);
    // Item ids in template order; the indices below refer to this order, for example 2 is the
    // folder edit and 13 the meter.
    EXPECT_EQ(ids, std::vector<uint16_t>({kIdDescription, kIdFolderLabel, kIdFolder, kIdBrowse, kIdOverwrite,
                                          kIdHiddenCheck, kIdUnzip, kIdRunTool, kIdClose, kIdAbout, kIdHelp,
                                          kIdBlankLine, kIdStatus, kIdMeter}));
    EXPECT_EQ(d.items[1].text, "Unzip to &folder: ");
    EXPECT_EQ(d.items[2].className, "edit");
    EXPECT_EQ(d.items[2].style, 0x50810080u);
    EXPECT_EQ(d.items[6].text, "&Unzip");
    EXPECT_EQ(d.items[6].style, 0x50010001u);
    EXPECT_EQ(d.items[7].text, "Run &Marlup");
    EXPECT_EQ(d.items[12].style, 0x50020081u);
    // The meter is the only item here whose class is checked to be a name rather than a predefined
    // class.
    EXPECT_EQ(d.items[13].className, "meter");
    EXPECT_EQ(std::vector<int>({d.items[13].x, d.items[13].y, d.items[13].cx, d.items[13].cy}),
              std::vector<int>({6, 98, 218, 12}));
}

TEST(Templates, PasswordDialogLayout) {
    PrepareCore();
    // A known value in the CRC register shows that unpacking the template does not disturb a
    // running CRC.
    uint32_t crcBefore = Crc.reg = 0x12345678u;
    uint8_t* block = UnpackPasswordTemplate();
    EXPECT_EQ(Crc.reg, crcBefore);
    HostDialogTemplate d = ReadTemplate(block);
    EXPECT_EQ(d.title, "Marlup Self-Extractor - Password");
    ASSERT_EQ(d.items.size(), 4u);
    EXPECT_EQ(d.items[0].text,
              "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
    EXPECT_EQ(d.items[1].id, kIdPasswordField);
    EXPECT_EQ(d.items[1].style, 0x508100A0u);
    EXPECT_EQ(d.items[2].text, "OK");
    EXPECT_EQ(d.items[3].text, "Cancel");
    PlatFree(block);
}

// Raw deflate (window bits -15, no zlib wrapper) in one Z_FINISH call into a deflateBound-sized
// buffer, trimmed to total_out.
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

// Output up to 5617 bytes passes. Reaching offset 5617 or 5618 is refused unless those bytes hold
// the guard values, so 5618 and 7000 bytes of 'x' fail while 5619 bytes carrying the guard values
// pass.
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
        // Resets the host per case so the message-box count reflects only this inflate.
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
        EXPECT_EQ(block != nullptr, c.passes) << c.size;
        // No message box is shown even for a refused block.
        EXPECT_EQ(Host().windows.boxes.size(), 0u) << c.size;
        PlatFree(block);
    }
}

}  // namespace

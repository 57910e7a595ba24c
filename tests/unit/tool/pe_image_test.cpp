// marlup-sfx's readers on files made to mislead them: every structure ends
// where the file ends, whatever its headers claim.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/pe_image.h"

using namespace sfxtool;

namespace {

constexpr uint32_t kRoot = 0x200;
constexpr uint32_t kTreeSize = 0x58;  // three directories of one entry each, and a data entry

// A PE32 image without sections whose resource tree lies in its headers at
// 0x200: one icon (type 3, name 1, language 0x409). The file is cut to
// `size` bytes; its headers say they take `sizeOfHeaders`.
std::vector<uint8_t> HeadersOnlyImage(uint32_t size, uint32_t sizeOfHeaders) {
    std::vector<uint8_t> b(kRoot + kTreeSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    WriteLe32(&b[0x3C], 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    WriteLe16(&b[0x44], kMachineI386);
    WriteLe16(&b[0x46], 0);      // no sections
    WriteLe16(&b[0x54], 224);    // optional header size
    const uint32_t oh = 0x58;
    WriteLe16(&b[oh + kOhMagic], kMagicPe32);
    WriteLe32(&b[oh + kOhSizeOfHeaders], sizeOfHeaders);
    WriteLe32(&b[oh + kOhDirectoriesPe32 - 4], 16);
    WriteLe32(&b[oh + kOhDirectoriesPe32 + 8 * kDirResource], kRoot);
    WriteLe32(&b[oh + kOhDirectoriesPe32 + 8 * kDirResource + 4], kTreeSize);
    // Each directory: 16 bytes, one entry with an identifier.
    const uint32_t directories[3] = {0x00, 0x18, 0x30};
    const uint32_t ids[3] = {kRtIcon, 1, 0x409};
    for (int level = 0; level < 3; ++level) {
        uint8_t* d = &b[kRoot + directories[level]];
        WriteLe16(d + 14, 1);
        WriteLe32(d + 16, ids[level]);
        WriteLe32(d + 20, level < 2 ? 0x80000000u | directories[level + 1] : 0x48u);
    }
    WriteLe32(&b[kRoot + 0x48], 0x1000);  // the data's address and size
    WriteLe32(&b[kRoot + 0x4C], 0x28);
    b.resize(size);
    return b;
}

}  // namespace

// Found by fuzzing: a size of headers past the end of the file let the
// walk read the tree's entries from beyond it.
TEST(ToolHostileInput, AResourceTreeInTheHeadersEndsWithTheFile) {
    const uint32_t whole = kRoot + kTreeSize;
    struct Case {
        const char* what;
        uint32_t size, sizeOfHeaders;
        const char* error;  // empty: the tree is read
    } cases[] = {
        {"the whole tree, headers claiming 4 GiB", whole, 0xFFB97E5C, ""},
        {"the whole tree, headers ending with it", whole, whole, ""},
        {"the data entry cut off", whole - 8, 0xFFB97E5C, "resource data entry outside the tree"},
        {"a directory cut off", kRoot + 0x20, 0xFFB97E5C, "resource directory outside the tree"},
        {"the root's entries cut off", kRoot + 16, 0xFFB97E5C, "resource directory outside the tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = HeadersOnlyImage(c.size, c.sizeOfHeaders);
        PeImage image;
        std::string error;
        ASSERT_TRUE(ReadPeImage(file, &image, &error)) << error;
        std::vector<PeResource> resources;
        bool read = ReadResources(file, image, &resources, &error);
        EXPECT_EQ(read, !c.error[0]);
        if (read) {
            ASSERT_EQ(resources.size(), 1u);
            EXPECT_EQ(resources[0].type, uint32_t(kRtIcon));
            EXPECT_EQ(resources[0].name, 1u);
            EXPECT_EQ(resources[0].language, 0x409u);
            EXPECT_EQ(resources[0].size, 0x28u);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// The resource-tree bomb: 57 KB of three directories of 2,400 entries each,
// every entry of one level leading to the one directory of the next, which
// a walk that follows each entry lists 1.4e10 times. A directory reached a
// second time is refused; a tree of distinct directories still reads.
TEST(ToolHostileInput, AResourceTreeThatReachesADirectoryTwiceIsRefused) {
    constexpr uint32_t kEntries = 2400;
    constexpr uint32_t kDirectory = 16 + 8 * kEntries;
    const uint32_t tree = 3 * kDirectory + 16;
    std::vector<uint8_t> b = HeadersOnlyImage(kRoot + kTreeSize, kRoot + tree);
    b.assign(b.begin(), b.begin() + kRoot);
    b.resize(kRoot + tree, 0);
    WriteLe32(&b[0x58 + kOhDirectoriesPe32 + 8 * kDirResource + 4], tree);
    for (uint32_t level = 0; level < 3; ++level) {
        uint8_t* d = &b[kRoot + level * kDirectory];
        WriteLe16(d + 14, uint16_t(kEntries));
        for (uint32_t i = 0; i < kEntries; ++i) {
            WriteLe32(d + 16 + 8 * i, i + 1);
            WriteLe32(d + 20 + 8 * i, level < 2 ? 0x80000000u | (level + 1) * kDirectory : 3 * kDirectory);
        }
    }
    PeImage image;
    std::string error;
    ASSERT_TRUE(ReadPeImage(b, &image, &error)) << error;
    std::vector<PeResource> resources;
    EXPECT_FALSE(ReadResources(b, image, &resources, &error));
    EXPECT_EQ(error, "resource tree reaches one directory twice");

    // An ordinary tree still reads.
    std::vector<uint8_t> fine = HeadersOnlyImage(kRoot + kTreeSize, kRoot + kTreeSize);
    ASSERT_TRUE(ReadPeImage(fine, &image, &error)) << error;
    ASSERT_TRUE(ReadResources(fine, image, &resources, &error)) << error;
    EXPECT_EQ(resources.size(), 1u);
}

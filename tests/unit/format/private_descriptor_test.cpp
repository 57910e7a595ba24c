// The security descriptor a temporary folder is made with, read back by a
// reader of Windows' self-relative layout of its own: Wine keeps no rights
// on folders that a test could ask for, so the bytes the stub hands
// CreateDirectory are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/private_descriptor.h"

namespace {

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// A SID in its text form, S-1-5-21-...
std::string SidText(const uint8_t* sid, size_t room) {
    if (room < 8 || sid[0] != 1 || room < 8 + 4u * sid[1]) return "(bad sid)";
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
    std::string text = "S-1-" + std::to_string(authority);
    for (int i = 0; i < sid[1]; ++i) text += "-" + std::to_string(Le32(sid + 8 + 4 * i));
    return text;
}

struct Ace {
    int type, flags;
    uint32_t mask;
    std::string sid;
};

struct Descriptor {
    uint32_t control = 0;
    uint32_t owner = 1, group = 1, sacl = 1;
    std::vector<Ace> aces;
    std::string problem;
};

Descriptor Read(const uint8_t* d, uint32_t size) {
    Descriptor out;
    if (size < 20 || d[0] != 1) return out.problem = "header", out;
    out.control = Le16(d + 2);
    out.owner = Le32(d + 4);
    out.group = Le32(d + 8);
    out.sacl = Le32(d + 12);
    const uint32_t dacl = Le32(d + 16);
    if (dacl < 20 || dacl + 8 > size) return out.problem = "dacl offset", out;
    const uint8_t* acl = d + dacl;
    const uint32_t aclSize = Le16(acl + 2), count = Le16(acl + 4);
    if (acl[0] != 2 || dacl + aclSize != size || Le16(acl + 6) != 0) return out.problem = "acl header", out;
    uint32_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 8 > aclSize) return out.problem = "ace past the acl", out;
        const uint32_t aceSize = Le16(acl + at + 2);
        if (aceSize < 8 || at + aceSize > aclSize || aceSize % 4) return out.problem = "ace size", out;
        const std::string sid = SidText(acl + at + 8, aceSize - 8);
        if (8 + 8 + 4u * acl[at + 9] != aceSize) return out.problem = "sid size", out;
        out.aces.push_back({acl[at], acl[at + 1], Le32(acl + at + 4), sid});
        at += aceSize;
    }
    if (at != aclSize) out.problem = "bytes after the entries";
    return out;
}

TEST(PrivateDescriptor, OnlyTheUserSystemAndAdministratorsProtectedAndInheritedBelow) {
    const std::vector<uint8_t> user = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 2, 3, 4,
                                       5, 6, 7, 8, 9, 10, 11, 12, 0xE9, 3, 0, 0};  // S-1-5-21-...-1001
    const std::vector<uint8_t> longest(8 + 4 * 15, 7);  // 15 sub-authorities
    for (std::vector<uint8_t> sid : {user, longest}) {
        sid[0] = 1;
        sid[1] = uint8_t((sid.size() - 8) / 4);
        uint8_t out[kPrivateDescriptorMax + 16];
        std::fill(std::begin(out), std::end(out), 0xCC);
        const uint32_t size = BuildPrivateDescriptor(out, sid.data());
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, kPrivateDescriptorMax);
        EXPECT_EQ(out[size], 0xCC) << "written past its size";
        const Descriptor d = Read(out, size);
        ASSERT_EQ(d.problem, "");
        // Self-relative, a DACL present and protected: nothing inherited from
        // the temporary folder it is made in. No owner: the maker's default.
        EXPECT_EQ(d.control, 0x8000u | 0x1000u | 0x0004u);
        EXPECT_EQ(d.owner, 0u);
        EXPECT_EQ(d.group, 0u);
        EXPECT_EQ(d.sacl, 0u);
        ASSERT_EQ(d.aces.size(), 3u);
        std::vector<std::string> sids;
        for (const Ace& a : d.aces) {
            EXPECT_EQ(a.type, 0);     // access allowed: no entry denies, none else allows
            EXPECT_EQ(a.flags, 3);    // object and container inherit, and applies to the folder itself
            EXPECT_EQ(a.mask, 0x1F01FFu);
            sids.push_back(a.sid);
        }
        std::sort(sids.begin(), sids.end());
        std::vector<std::string> expected = {SidText(sid.data(), sid.size()), "S-1-5-18", "S-1-5-32-544"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sids, expected);
    }
}

TEST(PrivateDescriptor, ASidOfAnotherRevisionOrTooManyPartsIsRefused) {
    uint8_t out[kPrivateDescriptorMax];
    const uint8_t revision2[] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    uint8_t sixteen[8 + 64] = {1, 16};
    EXPECT_EQ(BuildPrivateDescriptor(out, revision2), 0u);
    EXPECT_EQ(BuildPrivateDescriptor(out, sixteen), 0u);
}

}  // namespace

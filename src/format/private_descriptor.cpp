#include "format/private_descriptor.h"

#include "common/text.h"
#include "format/config_block.h"

namespace {

// Everything but the user's SID, in the order the descriptor holds it:
// the header (revision 1; DACL present, protected, self-relative; no owner,
// group or SACL, so the system puts the maker's default owner in; the DACL
// at 20), the ACL header (revision 2, its size patched, three entries),
// full access for S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), and
// the user's entry, whose size is patched and whose SID follows.
constexpr uint8_t kInheritAll = kAceInheritToAll;
const uint8_t kTemplate[] = {
    1, 0, 0x04, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,
    2, 0, 0, 0, 3, 0, 0, 0,
    0, kInheritAll, 20, 0, 0xFF, 0x01, 0x1F, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,
    0, kInheritAll, 24, 0, 0xFF, 0x01, 0x1F, 0, 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,
    0, kInheritAll, 0, 0, 0xFF, 0x01, 0x1F, 0,
};
static_assert(sizeof kTemplate == 80, "header 20, ACL header 8, entries 20, 24 and 8 before the SID");

}  // namespace

uint32_t BuildPrivateDescriptor(uint8_t* out, const uint8_t* userSid) {
    if (userSid[0] != 1 || userSid[1] > 15) return 0;
    const uint32_t sidSize = SidSize(userSid);
    CopyBytes(out, kTemplate, sizeof kTemplate);
    CopyBytes(out + sizeof kTemplate, userSid, sidSize);
    WriteLe16(out + 22, uint16_t(sizeof kTemplate - 20 + sidSize));  // the ACL
    WriteLe16(out + 74, uint16_t(8 + sidSize));                        // the user's entry
    return sizeof kTemplate + sidSize;
}

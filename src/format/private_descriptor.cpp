#include "format/private_descriptor.h"

#include "format/config_block.h"

namespace {

// S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators).
const uint8_t kSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const uint8_t kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

}  // namespace

uint32_t BuildPrivateDescriptor(uint8_t* out, const uint8_t* userSid) {
    if (userSid[0] != 1 || userSid[1] > 15) return 0;
    // Header: revision 1, control, no owner, group or SACL (the system puts
    // the maker's default owner in), the DACL right after.
    uint8_t* p = out;
    WriteLe16(p, 1);
    WriteLe16(p + 2, kSdDaclPresent | kSdDaclProtected | kSdSelfRelative);
    for (int i = 4; i < 16; ++i) p[i] = 0;
    WriteLe32(p + 16, 20);
    uint8_t* acl = p + 20;
    uint8_t* at = acl + 8;
    const uint8_t* sids[] = {userSid, kSystemSid, kAdministratorsSid};
    for (const uint8_t* sid : sids) {
        const uint32_t size = SidSize(sid);
        at[0] = 0;  // ACCESS_ALLOWED_ACE_TYPE
        at[1] = kAceInheritToAll;
        WriteLe16(at + 2, uint16_t(8 + size));
        WriteLe32(at + 4, kFileAllAccess);
        for (uint32_t i = 0; i < size; ++i) at[8 + i] = sid[i];
        at += 8 + size;
    }
    // ACL header: revision 2, its size, three entries.
    acl[0] = 2;
    acl[1] = 0;
    WriteLe16(acl + 2, uint16_t(at - acl));
    WriteLe32(acl + 4, 3);
    return uint32_t(at - out);
}

// The security descriptor a private folder is made with: full access for
// the user who makes it, for SYSTEM and for the Administrators group, and
// nobody else; protected, so the rights of the folder it is made in are not
// inherited. Its children inherit the same three entries. The bytes are
// Windows' self-relative layout, handed to CreateDirectory as they stand;
// they are built here, in the module both sides share, so that the host's
// tests read exactly what the stub gives Windows.
#pragma once
#include <stdint.h>

// A SID's size from its header (8 bytes, then 4 per sub-authority).
inline uint32_t SidSize(const uint8_t* sid) { return 8 + 4u * sid[1]; }

// The largest descriptor: 20 bytes of header, an 8-byte ACL header and three
// entries of 8 bytes each with their SIDs (the user's at most 68 bytes).
constexpr uint32_t kPrivateDescriptorMax = 20 + 8 + 3 * 8 + 68 + 12 + 16;

// Control bits and rights, with their Windows values.
enum : uint32_t {
    kSdDaclPresent = 0x0004,
    kSdDaclProtected = 0x1000,
    kSdSelfRelative = 0x8000,
    kAceInheritToAll = 0x03,        // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
    kFileAllAccess = 0x001F01FF,    // FILE_ALL_ACCESS
};

// Writes the descriptor for the user's SID into out (room for
// kPrivateDescriptorMax bytes); its size, 0 when the SID is not one (more
// than 15 sub-authorities or another revision).
uint32_t BuildPrivateDescriptor(uint8_t* out, const uint8_t* userSid);

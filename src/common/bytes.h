// Little-endian reads and writes of fixed-width integers at any alignment.
// Every on-disk layout this program reads (ZIP records, the configuration
// block, PE headers) is little-endian; these are the only functions that
// turn its bytes into numbers and back, on the stub and in the tool.
#pragma once
#include <stdint.h>

inline uint16_t ReadLe16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] | b[1] << 8);
}
inline uint32_t ReadLe32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint64_t ReadLe64(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint64_t(ReadLe32(b)) | uint64_t(ReadLe32(b + 4)) << 32;
}
inline void WriteLe16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v); b[1] = uint8_t(v >> 8);
}
inline void WriteLe32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v); b[1] = uint8_t(v >> 8); b[2] = uint8_t(v >> 16); b[3] = uint8_t(v >> 24);
}
inline void WriteLe64(void* p, uint64_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    WriteLe32(b, uint32_t(v));
    WriteLe32(b + 4, uint32_t(v >> 32));
}

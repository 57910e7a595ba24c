/*
 * Finds the configuration marker in a byte region, computes the header CRC over that region with
 * the found block's CRC field zeroed first, and splits the configuration strings stretch into five
 * spans. HeaderRegionCrc relies on FindConfigMarker to place the block before it zeroes anything.
 */
#include "format/config_block.h"

#include "format/crc32.h"

uint32_t FindConfigMarker(const uint8_t* bytes, uint32_t count, uint32_t from, const uint8_t* marker) {
    if (count < kConfigMarkerSize) return kNoPosition;
    // The check above keeps count - kConfigMarkerSize from wrapping; with count 8 only p = 0 is
    // tested.
    for (uint32_t p = from; p <= count - kConfigMarkerSize; ++p) {
        if (bytes[p] != marker[0]) continue;
        uint32_t i = 1;
        while (i < kConfigMarkerSize && bytes[p + i] == marker[i]) ++i;
        if (i == kConfigMarkerSize) return p;
    }
    return kNoPosition;
}

int HeaderRegionCrc(uint8_t* region, uint32_t length, uint32_t flags, const uint8_t* marker,
                    uint32_t* crc) {
    uint32_t p = FindConfigMarker(region, length, 0, marker);
    if (p == kNoPosition) return kFormatNoMarker;
    // The CRC was computed with its own field as 0.
    for (uint32_t i = p + kCfgHeaderCrc; i < p + kCfgHeaderCrc + 4 && i < length; ++i) region[i] = 0;
    uint32_t start = 0;
    if (flags & kSfxCrcFromSections) {
        if (length < kDosHeaderSize) return kFormatShortRegion;
        start = ReadLe32(region + kDosLfanewOffset) + kNtHeadersSize;
    }
    uint32_t reg = 0xFFFFFFFFu;
    // A start at or past length covers nothing: reg stays 0xFFFFFFFF and the CRC is 0.
    if (start < length) reg = Crc32Update(reg, region + start, length - start);
    *crc = ~reg;
    return kFormatOk;
}

void SplitConfigStrings(const uint8_t* stretch, uint32_t count, ConfigStringSpan out[kCfgStringCount]) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < kCfgStringCount; ++i) {
        uint32_t end = at;
        while (end < count && stretch[end]) ++end;
        out[i].offset = at;
        out[i].length = end - at;
        out[i].terminated = end < count;
        // Once a string runs to the end, at equals count, so each later span gets offset count,
        // length 0 and terminated 0.
        at = end < count ? end + 1 : count;
    }
}

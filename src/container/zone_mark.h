// The Mark of the Web passed on: a self-extractor downloaded from the
// internet carries a Zone.Identifier stream, and every file it writes gets
// the same one, so that what is unpacked is treated with the care the
// download itself would get (Office's Protected View, SmartScreen, script
// hosts). Folders get none; a self-extractor without a mark writes none.
// kSfxNoZoneMark turns it off.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// The most of a mark that is kept. A mark is a few lines (ZoneId, and the
// addresses of the page and of the download), rarely past a few hundred
// bytes; a longer one is cut at its last line end within this room, so that
// the zone line, which comes first, stays whole.
constexpr uint32_t kZoneMarkRoom = 4096;

struct ZoneMarkState {
    char Text[kZoneMarkRoom];
    uint32_t Size;  // 0: nothing to pass on
};
extern ZoneMarkState ZoneMark;

// Start-up, once the own file is open as ArchiveFile: read its mark once,
// unless the option turns it off.
void TakeZoneMark();
// A file was just created and is open: give it the mark, if there is one.
// Nothing it does is reported: a file system without streams is passed over.
void PassZoneMark(PlatFile file, const char* path);

#include "container/zone_mark.h"

#include "container/archive_state.h"
#include "container/config_block.h"
#include "container/installer_config.h"

ZoneMarkState ZoneMark;

void TakeZoneMark() {
    if (SfxFlags() & kSfxNoZoneMark) return;
    // Read from the own file as it is open, however it was named.
    uint32_t n = PlatReadZoneMark(Archive.ArchiveFile, ZoneMark.Text, kZoneMarkRoom);
    if (n == kZoneMarkRoom)
        while (n && ZoneMark.Text[n - 1] != '\n') --n;
    ZoneMark.Size = n;
}

void PassZoneMark(PlatFile file, const char* path) {
    if (ZoneMark.Size) PlatWriteZoneMark(file, path, ZoneMark.Text, ZoneMark.Size);
}

/* The configuration block's layout as plain numbers: the one list from
   which both the stub's assembled block (platform/win32/config_block.S,
   which checks each of its fields against it as it assembles) and the
   format module's ConfigBlockField (format/config_block.h) are made, so
   that the two cannot drift apart. Only #defines and comments here: the
   assembler reads this file too. Offsets are bytes from the block's
   first; every integer is little-endian. */
#ifndef MARLUP_FORMAT_CONFIG_BLOCK_LAYOUT_H
#define MARLUP_FORMAT_CONFIG_BLOCK_LAYOUT_H

#define MARLUP_CFG_MARKER 0              /* 8 bytes: "VQD\x01sfx\x02" */
#define MARLUP_CFG_HEADER_CRC 8
#define MARLUP_CFG_ARCHIVE_OFFSET 12
#define MARLUP_CFG_STRINGS_OFFSET 16
#define MARLUP_CFG_END_RECORD_OFFSET 20
#define MARLUP_CFG_TOTAL_SIZE 24
#define MARLUP_CFG_FLAGS 28
#define MARLUP_CFG_CODE_PAGE 32          /* 16-bit */
#define MARLUP_CFG_RESERVED1 34          /* 8 bytes */
#define MARLUP_CFG_COMPLETENESS 42       /* 16-bit */
#define MARLUP_CFG_RESERVED2 44          /* 10 bytes */
#define MARLUP_CFG_ENTRY_POINT 54
#define MARLUP_CFG_RESERVED3 58          /* 2 bytes */
#define MARLUP_CFG_BLOCK_SIZE 60

/* The marker as two little-endian words: "VQD\x01", then "sfx\x02". */
#define MARLUP_CFG_MARKER_LOW 0x01445156
#define MARLUP_CFG_MARKER_HIGH 0x02786673

#endif

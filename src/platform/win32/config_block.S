/* The configuration block the builder patches, in initialised data. Its
   marker is the only copy of those eight bytes in the whole file: the header
   check compares against this block's own marker rather than a second copy.
   An unbuilt stub has completeness 0 and no archive, but already carries its
   own entry point, so that running it says it is incomplete rather than
   damaged. Each field is laid down where format/config_block_layout.h puts
   it, the list ConfigBlockField is made from: the assembler stops the build
   when a field here stands anywhere else. */
#include "format/config_block_layout.h"

#ifdef __x86_64__
#define ENTRY WinEntry
#else
#define ENTRY _WinEntry
#endif

/* Stops the assembly unless the next byte is the block's byte at offset. */
.macro field_at offset, name
        .if (. - ConfigBlockData) - (\offset)
        .error "config_block.S: the \name field is not where config_block_layout.h puts it"
        .endif
.endm

        .data
        .p2align 2
        .globl  ConfigBlockData
        .globl  _ConfigBlockData
ConfigBlockData:
_ConfigBlockData:
        field_at MARLUP_CFG_MARKER, marker
        .long   MARLUP_CFG_MARKER_LOW, MARLUP_CFG_MARKER_HIGH
        field_at MARLUP_CFG_HEADER_CRC, header-CRC
        .long   0
        field_at MARLUP_CFG_ARCHIVE_OFFSET, archive-offset
        .long   0
        field_at MARLUP_CFG_STRINGS_OFFSET, strings-offset
        .long   0
        field_at MARLUP_CFG_END_RECORD_OFFSET, end-record-offset
        .long   0
        field_at MARLUP_CFG_TOTAL_SIZE, total-size
        .long   0
        field_at MARLUP_CFG_FLAGS, option-bits
        .long   0
        field_at MARLUP_CFG_CODE_PAGE, code-page
        .short  0
        field_at MARLUP_CFG_RESERVED1, first-reserved
        .fill   MARLUP_CFG_COMPLETENESS - MARLUP_CFG_RESERVED1, 1, 0
        field_at MARLUP_CFG_COMPLETENESS, completeness
        .short  0
        field_at MARLUP_CFG_RESERVED2, second-reserved
        .fill   MARLUP_CFG_ENTRY_POINT - MARLUP_CFG_RESERVED2, 1, 0
        field_at MARLUP_CFG_ENTRY_POINT, entry-point
        .rva    ENTRY
        field_at MARLUP_CFG_RESERVED3, third-reserved
        .short  0
        field_at MARLUP_CFG_BLOCK_SIZE, end-of-block

/* The configuration block the builder patches, in initialised data. Its
   marker is the only copy of those eight bytes in the whole file: the header
   check compares against this block's own marker rather than a second copy.
   An unbuilt stub has completeness 0 and no archive, but already carries its
   own entry point, so that running it says it is incomplete rather than
   damaged. */
#ifdef __x86_64__
#define ENTRY WinEntry
#else
#define ENTRY _WinEntry
#endif
        .data
        .p2align 2
        .globl  ConfigBlockData
        .globl  _ConfigBlockData
ConfigBlockData:
_ConfigBlockData:
        .byte   0x56, 0x51, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02  /* marker */
        .long   0               /* header CRC */
        .long   0               /* archive offset */
        .long   0               /* strings offset */
        .long   0               /* end-record offset */
        .long   0               /* total size */
        .long   0               /* option bits */
        .fill   10, 1, 0        /* reserved */
        .short  0               /* completeness */
        .fill   10, 1, 0        /* reserved */
        .rva    ENTRY           /* entry-point value */
        .short  0               /* reserved */

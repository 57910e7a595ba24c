/* An export directory that names the module and exports nothing. The
   linker points the image's export data directory at the .edata section;
   the symbol is named on the link line so that unused-section removal
   keeps it. */
        .section .edata, "dr"
        .p2align 2
        .globl  marlup_export_directory
marlup_export_directory:
        .long   0               /* characteristics */
        .long   0               /* time stamp */
        .short  0, 0            /* version */
        .rva    module_name     /* name */
        .long   1               /* ordinal base */
        .long   0               /* number of functions */
        .long   0               /* number of names */
        .long   0               /* address of functions */
        .long   0               /* address of names */
        .long   0               /* address of name ordinals */
module_name:
        .asciz  "RE32Z.SFX"

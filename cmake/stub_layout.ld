/* The stub's image in two sections, where the default script makes seven:
   every section costs a header and, on average, half a file-alignment unit
   of padding, which is a real share of a 32 KiB program.
     .text   code, then what is only read: constants, the export directory,
             the import descriptors and names, the resource tree (the icon),
             and the base relocations (the image keeps its ASLR)
     .data   the configuration block and the import address table, then the
             zero-filled data.
   ld makes .bss and .reloc sections of their own here; tools/stub-finish
   folds the one into .data's size in memory and moves the other into .text.
   The import lookup tables are left out: each descriptor's first thunk (the
   address table, which holds the same name pointers until the loader binds
   it) serves as its lookup table, a form every Windows loader reads.
   ld sets the export, import and resource directories only for sections of
   those names; the symbols below tell tools/stub-finish where they are.
   With no section of its own for the resources, the builder gives them a new
   one when it changes them: the headers keep room for that one and the
   archive's. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    . = ALIGN(4);
    __marlup_export_start = .;
    KEEP (*(.edata))
    __marlup_export_end = .;
    . = ALIGN(4);
    __marlup_import_start = .;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    __marlup_import_end = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    __marlup_resource_start = .;
    KEEP (*(.rsrc)) KEEP (*(.rsrc$*))
    __marlup_resource_end = .;
    /* Room for the base relocations, which ld only makes once this layout
       is done: tools/stub-finish moves them here and drops what is left. */
    . = ALIGN(4);
    __marlup_reloc_start = .;
    . += 0x1000;
    __marlup_reloc_end = .;
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    . = ALIGN(4);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ :
  {
    *(.idata$4)
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
    *(.eh_frame*)
  }
}

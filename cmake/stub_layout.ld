/* The stub's image in four sections, where the default script makes seven:
   every section costs a header and, on average, half a file-alignment unit
   of padding, which is a real share of a 32 KiB program.
     .text   code, read-only data and the export directory
     .data   the configuration block, the import tables, then the zero-filled
             data (its own section here; tools/stub-finish folds it into
             .data's virtual size)
     .reloc  base relocations (the image keeps its ASLR)
     .rsrc   the icon, last, so that the builder can rewrite the resource
             tree in place.
   ld sets the export and import directories only for sections of those
   names; the symbols below tell tools/stub-finish where they are. */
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
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    . = ALIGN(4);
    __marlup_import_start = .;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    __marlup_import_end = .;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc)) KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
    *(.eh_frame*)
  }
}

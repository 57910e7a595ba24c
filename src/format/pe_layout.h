// The fields of a PE image that this program reads or writes, each named
// once: the DOS header's pointer to the NT headers, the file header, the
// optional header of PE32 and PE32+, the data directories, the section
// table, base relocations, the COFF symbol table an unstripped link leaves,
// the resource tree and the resources the builder writes (icon group,
// version information), and the tables verify looks at (imports, load
// configuration, certificate table). The builder, info, verify, run,
// stub-finish and the tests read the image through these names; the stub
// takes the entry point's place from here. Pure constants and accessors:
// every offset is in bytes from the start of the structure it names, every
// integer little-endian (common/bytes.h).
#pragma once
#include <stdint.h>

// --- DOS header -------------------------------------------------------------
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosLfanewOffset = 0x3C;  // e_lfanew: the NT headers' file offset

// --- NT headers (from e_lfanew) ---------------------------------------------
constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kNtFileHeader = 4;        // after the signature
constexpr uint32_t kNtOptionalHeader = 24;   // signature + 20-byte file header
constexpr uint32_t kFileHeaderSize = kNtOptionalHeader - kNtFileHeader;
constexpr uint32_t kPe32OptionalHeaderSize = 224;
// The NT headers of a PE32 image with all 16 data directories: signature,
// file header, optional header. The header CRC's "from the sections" start
// lies this far after e_lfanew.
constexpr uint32_t kNtHeadersSize = kNtOptionalHeader + kPe32OptionalHeaderSize;

// Inside the file header.
constexpr uint32_t kFhMachine = 0;
constexpr uint32_t kFhNumberOfSections = 2;
constexpr uint32_t kFhTimeDateStamp = 4;
constexpr uint32_t kFhPointerToSymbolTable = 8;
constexpr uint32_t kFhNumberOfSymbols = 12;
constexpr uint32_t kFhSizeOfOptionalHeader = 16;
constexpr uint32_t kFhCharacteristics = 18;
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
// File characteristics.
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileLocalSymsStripped = 0x0008;

// Inside the optional header; the same place in PE32 and PE32+ up to the
// DLL characteristics, after which PE32+ widens the stack and heap sizes.
constexpr uint32_t kOhMagic = 0;
constexpr uint32_t kOhSizeOfCode = 4;
constexpr uint32_t kOhSizeOfInitializedData = 8;
constexpr uint32_t kOhAddressOfEntryPoint = 16;
constexpr uint32_t kOhImageBasePe32Plus = 24;  // 8 bytes in PE32+
constexpr uint32_t kOhImageBasePe32 = 28;      // 4 bytes in PE32 (after BaseOfData)
constexpr uint32_t kOhSectionAlignment = 32;
constexpr uint32_t kOhFileAlignment = 36;
constexpr uint32_t kOhSizeOfImage = 56;
constexpr uint32_t kOhSizeOfHeaders = 60;
constexpr uint32_t kOhCheckSum = 64;
constexpr uint32_t kOhSubsystem = 68;
constexpr uint32_t kOhDllCharacteristics = 70;
constexpr uint32_t kOhDirectoryCountPe32 = 92;       // NumberOfRvaAndSizes
constexpr uint32_t kOhDirectoryCountPe32Plus = 108;
constexpr uint32_t kOhDirectoriesPe32 = 96;
constexpr uint32_t kOhDirectoriesPe32Plus = 112;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;
// DLL characteristics.
constexpr uint16_t kDllHighEntropyVa = 0x0020;
constexpr uint16_t kDllDynamicBase = 0x0040;
constexpr uint16_t kDllNxCompat = 0x0100;
constexpr uint16_t kDllNoSeh = 0x0400;
constexpr uint16_t kDllTerminalServerAware = 0x8000;

// The entry point's place in the NT headers (from e_lfanew).
constexpr uint32_t kNtAddressOfEntryPoint = kNtOptionalHeader + kOhAddressOfEntryPoint;

// --- data directories -------------------------------------------------------
enum DataDirectoryIndex : uint32_t {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirSecurity = 4,  // the only directory that holds a file offset, not an RVA
    kDirBaseRelocation = 5,
    kDirDebug = 6,
    kDirLoadConfig = 10,
    kDirDelayImport = 13,
};
// A data directory: the table's RVA, then its size.
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDirectoryRva = 0;
constexpr uint32_t kDirectorySize = 4;

// Where the data directories start in the optional header, and where one
// of them stands.
constexpr uint32_t OhDirectories(bool pe32Plus) { return pe32Plus ? kOhDirectoriesPe32Plus : kOhDirectoriesPe32; }
constexpr uint32_t OhDirectoryCount(bool pe32Plus) { return pe32Plus ? kOhDirectoryCountPe32Plus : kOhDirectoryCountPe32; }
constexpr uint32_t OhDirectoryEntry(bool pe32Plus, uint32_t index) {
    return OhDirectories(pe32Plus) + kDirectoryEntrySize * index;
}

// --- section table ----------------------------------------------------------
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kShName = 0;  // 8 bytes, zero-padded
constexpr uint32_t kShNameSize = 8;
constexpr uint32_t kShVirtualSize = 8;
constexpr uint32_t kShVirtualAddress = 12;
constexpr uint32_t kShSizeOfRawData = 16;
constexpr uint32_t kShPointerToRawData = 20;
constexpr uint32_t kShCharacteristics = 36;
// Section characteristics.
constexpr uint32_t kScnCode = 0x00000020;
constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnMemExecute = 0x20000000;
constexpr uint32_t kScnMemRead = 0x40000000;
constexpr uint32_t kScnMemWrite = 0x80000000;

// --- base relocations -------------------------------------------------------
// A block: the page's RVA, the block's length, then 16-bit entries, the type
// in the top four bits and the offset in the page below.
constexpr uint32_t kRelocBlockPage = 0;
constexpr uint32_t kRelocBlockLength = 4;
constexpr uint32_t kRelocBlockHeaderSize = 8;
constexpr uint32_t kRelocEntrySize = 2;
constexpr uint32_t kRelocTypeShift = 12;
constexpr uint32_t kRelocOffsetMask = 0xFFF;
constexpr uint32_t kRelBasedAbsolute = 0;  // padding, no fix-up
constexpr uint32_t kRelBasedHighLow = 3;   // a 32-bit address
constexpr uint32_t kRelBasedDir64 = 10;    // a 64-bit address

// --- COFF symbol table ------------------------------------------------------
// A record (PointerToSymbolTable in the file header), which an unstripped
// link leaves after the sections' data; the string table of the long names,
// led by its own 4-byte size, follows the last record.
constexpr uint32_t kSymbolRecordSize = 18;
constexpr uint32_t kSymName = 0;           // 8 bytes, or 0 then the name's offset in the string table
constexpr uint32_t kSymNameSize = 8;
constexpr uint32_t kSymNameOffset = 4;     // of a long name, in the string table (after its 4-byte size)
constexpr uint32_t kSymValue = 8;          // from the start of its section
constexpr uint32_t kSymSectionNumber = 12; // 1-based; 0 or less: not in a section
constexpr uint32_t kSymAuxCount = 17;      // auxiliary records that follow
constexpr uint32_t kSymStringTableSize = 4;

// --- resource tree ----------------------------------------------------------
// A directory: four fields of no use here, then its count of named entries
// and of numbered ones; its entries follow it. Offsets inside the tree count
// from its root.
constexpr uint32_t kResDirectorySize = 16;
constexpr uint32_t kResDirNamedEntries = 12;
constexpr uint32_t kResDirIdEntries = 14;
// An entry: its name or number, then its target.
constexpr uint32_t kResEntrySize = 8;
constexpr uint32_t kResEntryName = 0;
constexpr uint32_t kResEntryTarget = 4;
constexpr uint32_t kResNameIsString = 0x80000000u;  // in the name: the rest is a name's offset
constexpr uint32_t kResTargetIsDirectory = 0x80000000u;  // in the target: the rest is a directory's offset
constexpr uint32_t kResOffsetMask = 0x7FFFFFFFu;
// A leaf's data entry: the data's RVA, its size, a code page, a reserved word.
constexpr uint32_t kResDataEntrySize = 16;
constexpr uint32_t kResDataRva = 0;
constexpr uint32_t kResDataSize = 4;
// A name: a 16-bit count of UTF-16 units, then the units.
constexpr uint32_t kResNameLength = 0;
constexpr uint32_t kResNameUnits = 2;
// The size of a tree's directory of `entries` entries.
constexpr uint32_t ResDirectoryBytes(uint32_t entries) { return kResDirectorySize + kResEntrySize * entries; }

enum ResourceType : uint32_t {
    kRtIcon = 3,
    kRtGroupIcon = 14,
    kRtVersion = 16,
    kRtManifest = 24,
};

// --- icons ------------------------------------------------------------------
// An icon group resource (GRPICONDIR) and an .ico file (ICONDIR) share
// their 6-byte header: reserved 0, type (1 icon, 2 cursor), count.
constexpr uint32_t kIconDirReserved = 0;  // 0 in every icon file
constexpr uint32_t kIconDirType = 2;
constexpr uint32_t kIconDirCount = 4;
constexpr uint32_t kIconDirSize = 6;
constexpr uint16_t kIconDirTypeIcon = 1;
constexpr uint16_t kIconDirTypeCursor = 2;
// Their entries begin alike (width, height, colours, reserved, planes, bit
// count, bytes); a group's entry then names the RT_ICON by number, a file's
// gives the image's offset in the file.
constexpr uint32_t kIconEntryWidth = 0;   // 0 means 256
constexpr uint32_t kIconEntryHeight = 1;
constexpr uint32_t kIconEntryColorCount = 2;
constexpr uint32_t kIconEntryPlanes = 4;
constexpr uint32_t kIconEntryBitCount = 6;
constexpr uint32_t kIconEntryBytes = 8;
constexpr uint32_t kGroupIconEntryId = 12;
constexpr uint32_t kGroupIconEntrySize = 14;
constexpr uint32_t kFileIconEntryOffset = 12;
constexpr uint32_t kFileIconEntrySize = 16;
// The BITMAPINFOHEADER an icon image stored as a bitmap starts with.
constexpr uint32_t kBitmapHeaderSize = 40;  // also its first field's value
constexpr uint32_t kBmpWidth = 4;
constexpr uint32_t kBmpHeight = 8;
constexpr uint32_t kBmpPlanes = 12;
constexpr uint32_t kBmpBitCount = 14;

// --- version information ----------------------------------------------------
// A node of a version resource: its length, its value's length, its type
// (1: text, the value counted in 16-bit units), then its key as UTF-16 with
// a terminator, the value and the children, each aligned to 32 bits.
constexpr uint32_t kVerNodeLength = 0;
constexpr uint32_t kVerNodeValueLength = 2;
constexpr uint32_t kVerNodeType = 4;
constexpr uint32_t kVerNodeKey = 6;
constexpr uint16_t kVerNodeText = 1;
// The root's value, VS_FIXEDFILEINFO, which follows the key
// "VS_VERSION_INFO" (6 + 32 bytes, aligned to 40).
constexpr uint32_t kVerFixedInfo = 40;
constexpr uint32_t kVerFixedSignature = 0;
constexpr uint32_t kVerFixedFileVersionMs = 8;  // the two most significant parts
constexpr uint32_t kVerFixedFileVersionLs = 12;
constexpr uint32_t kVerFixedProductVersionMs = 16;
constexpr uint32_t kVerFixedProductVersionLs = 20;
constexpr uint32_t kVerFixedSize = 52;
constexpr uint32_t kVerFixedSignatureValue = 0xFEEF04BD;

// --- tables verify reads ----------------------------------------------------
// An import descriptor, and a delayed one: where each names its DLL.
constexpr uint32_t kImportDescriptorSize = 20;
constexpr uint32_t kImportName = 12;
constexpr uint32_t kDelayImportDescriptorSize = 32;
constexpr uint32_t kDelayImportName = 4;
// The export directory.
constexpr uint32_t kExportDirectorySize = 40;
constexpr uint32_t kExportName = 12;
constexpr uint32_t kExportFunctionCount = 20;
constexpr uint32_t kExportNameCount = 24;
// A PE32 load configuration, as far as its SafeSEH table.
constexpr uint32_t kLoadConfigSize = 0;
constexpr uint32_t kLoadConfigSeHandlerTable = 64;
constexpr uint32_t kLoadConfigSeHandlerCount = 68;
constexpr uint32_t kLoadConfigThroughSafeSeh = 72;
// An entry of the certificate table (WIN_CERTIFICATE): its length, its
// revision, its type, then the signature.
constexpr uint32_t kCertLength = 0;
constexpr uint32_t kCertRevision = 4;
constexpr uint32_t kCertType = 6;
constexpr uint32_t kCertHeaderSize = 8;
constexpr uint16_t kCertRevision2 = 0x0200;
constexpr uint16_t kCertTypePkcs7 = 0x0002;
constexpr uint32_t kCertAlignment = 8;  // each entry starts on an 8-byte boundary

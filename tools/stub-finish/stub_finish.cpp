// The last step of the stub's link (cmake/stub_layout.ld), in named steps.
// The layout leaves the image in four sections (.text, .data, .bss,
// .reloc), unstripped; this step makes two of them:
//   FoldBss             the zero-filled data is folded into .data, as its
//                       size in memory beyond its file data (the form every
//                       Windows linker writes);
//   MoveRelocations     the base relocations move into the room the layout
//                       reserved at the end of .text. ld only builds them
//                       after its layout is done, so it can place them
//                       nowhere but in a last section of their own; their
//                       bytes are copied as ld made them, and the
//                       relocation directory follows them;
//   PointDirectories    the export, import and resource directories are
//                       pointed at the tables that the layout placed inside
//                       .text (ld only finds them in sections of their own
//                       names), from the layout's symbols, which
//                       ReadLayoutSymbols takes from the link's own COFF
//                       symbol table;
//   WriteFinishedImage  the NT headers move up to right after the 64-byte
//                       DOS header (the DOS program in between is dropped),
//                       so that the headers, with room left for the two
//                       section headers the builder may add (the archive's,
//                       and the resources' when it changes them), fit in one
//                       512-byte unit; every section's data follows back to
//                       back, and every header field that counts sizes or
//                       names a file offset is rewritten with it. The
//                       symbol table is left behind, and the image marked
//                       stripped, as ld -s would have.
// Every step refuses an image it does not expect rather than guess.
#include "stub-finish/stub_finish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "common/bytes.h"
#include "format/pe_layout.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/pe_image.h"

namespace stubfinish {

using namespace sfxtool;

namespace {

// Section headers the builder may add to a finished stub.
constexpr uint32_t kSectionsKeptForTheBuilder = 2;

[[noreturn]] void Refuse(const std::string& why) { throw FinishError(why); }

uint32_t Get16(ByteView b, uint64_t at) {
    if (at + 2 > b.size()) Refuse("a field at " + std::to_string(at) + " lies past the end of the file");
    return ReadLe16(&b[at]);
}
uint32_t Get32(ByteView b, uint64_t at) {
    if (at + 4 > b.size()) Refuse("a field at " + std::to_string(at) + " lies past the end of the file");
    return ReadLe32(&b[at]);
}
uint64_t Get64(ByteView b, uint64_t at) {
    if (at + 8 > b.size()) Refuse("a field at " + std::to_string(at) + " lies past the end of the file");
    return ReadLe64(&b[at]);
}
void Put16(Bytes& b, uint32_t at, uint32_t v) { WriteLe16(&b.at(at + 1) - 1, uint16_t(v)); }
void Put32(Bytes& b, uint32_t at, uint32_t v) { WriteLe32(&b.at(at + 3) - 3, v); }

// A section as this step carries it: its 40-byte header, kept whole (name,
// characteristics and the fields this step does not touch go through as
// they are), and its file data.
struct Section {
    uint8_t header[kSectionHeaderSize];
    Bytes data;
    uint32_t used = 0;  // of data, before padding to the file alignment

    std::string Name() const {
        const char* name = reinterpret_cast<const char*>(header);
        return std::string(name + kShName, strnlen(name + kShName, kShNameSize));
    }
    uint32_t Field(uint32_t at) const { return ReadLe32(header + at); }
    void SetField(uint32_t at, uint32_t v) { WriteLe32(header + at, v); }
    uint32_t VirtualSize() const { return Field(kShVirtualSize); }
    uint32_t Va() const { return Field(kShVirtualAddress); }
};

// The linked image, taken apart.
struct Linked {
    PeImage pe;
    std::vector<Section> sections;
};

// Reads the headers and each section's data, and checks that the image is
// the one the layout makes: a PE32 or PE32+ image, no certificate or debug
// directory (they would name file offsets this step moves), and nothing in
// the file but the headers, the sections' data and the symbol table.
Linked ReadLinked(ByteView b) {
    Linked in;
    std::string error;
    if (!ReadPeImage(b, &in.pe, &error)) Refuse(error);
    if (in.pe.directories.size() <= kDirDebug) Refuse("the optional header has too few data directories");
    if (in.pe.Directory(kDirSecurity).rva || in.pe.Directory(kDirDebug).rva)
        Refuse("has a certificate or debug directory, which name file offsets");
    for (const PeSection& s : in.pe.sections) {
        Section section;
        std::memcpy(section.header, &b[s.headerOffset], kSectionHeaderSize);
        section.data.assign(b.begin() + s.rawOffset, b.begin() + s.rawOffset + s.rawSize);
        section.used = std::min(s.virtualSize, s.rawSize);
        in.sections.push_back(std::move(section));
    }
    return in;
}

size_t Find(const std::vector<Section>& sections, const char* name) {
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].Name() == name) return i;
    Refuse(std::string("no section ") + name);
}

uint32_t Symbol(const LayoutSymbols& symbols, const char* name) {
    auto it = symbols.find(name);
    if (it == symbols.end()) Refuse(std::string("the symbol table has no ") + name);
    return it->second;
}

void FoldBss(std::vector<Section>& sections) {
    const size_t bss = Find(sections, ".bss");
    if (bss == 0 || sections[bss - 1].Name() != ".data" || !sections[bss].data.empty())
        Refuse(".bss does not follow .data, or has file data");
    Section& data = sections[bss - 1];
    data.SetField(kShVirtualSize, sections[bss].Va() + sections[bss].VirtualSize() - data.Va());
    sections.erase(sections.begin() + long(bss));
}

// The relocations into .text's reserved room, when they fit (else they keep
// their section); the rest of the room is dropped either way.
void MoveRelocations(Linked& in, Bytes& headers, const LayoutSymbols& symbols) {
    std::vector<Section>& sections = in.sections;
    Section& text = sections[Find(sections, ".text")];
    const uint32_t room = Symbol(symbols, "__marlup_reloc_start"), roomEnd = Symbol(symbols, "__marlup_reloc_end");
    if (roomEnd != text.Va() + text.VirtualSize() || room > roomEnd || room < text.Va())
        Refuse("the relocation room does not end .text");
    uint32_t used = room - text.Va();
    const size_t reloc = Find(sections, ".reloc");
    const uint32_t relocSize = sections[reloc].VirtualSize();
    const PeDirectory directory = in.pe.Directory(kDirBaseRelocation);
    if (directory.rva != sections[reloc].Va() || directory.size != relocSize)
        Refuse("the relocation directory is not the .reloc section");
    if (relocSize > sections[reloc].data.size()) Refuse(".reloc has less file data than its size");
    if (relocSize <= roomEnd - room) {
        const Bytes table(sections[reloc].data.begin(), sections[reloc].data.begin() + relocSize);
        text.data.resize(used);
        text.data.insert(text.data.end(), table.begin(), table.end());
        Put32(headers, in.pe.DirectoryEntryOffset(kDirBaseRelocation) + kDirectoryRva, room);
        used += relocSize;
        sections.erase(sections.begin() + long(reloc));
    }
    Section& kept = sections[Find(sections, ".text")];
    kept.SetField(kShVirtualSize, used);
    kept.data.resize(used);
    kept.used = used;
}

// The directories ld could not see, from the layout's symbols.
void PointDirectories(const Linked& in, Bytes& headers, const LayoutSymbols& symbols) {
    for (auto [dir, start, stop] : {std::tuple{kDirExport, "__marlup_export_start", "__marlup_export_end"},
                                    std::tuple{kDirImport, "__marlup_import_start", "__marlup_import_end"},
                                    std::tuple{kDirResource, "__marlup_resource_start", "__marlup_resource_end"}}) {
        if (in.pe.Directory(dir).rva) continue;  // ld found it itself
        const uint32_t from = Symbol(symbols, start), to = Symbol(symbols, stop);
        if (to < from) Refuse(std::string(stop) + " lies before " + start);
        Put32(headers, in.pe.DirectoryEntryOffset(dir) + kDirectoryRva, from);
        Put32(headers, in.pe.DirectoryEntryOffset(dir) + kDirectorySize, to - from);
    }
}

Finished WriteFinishedImage(const Linked& in, const Bytes& linkedHeaders) {
    const PeImage& pe = in.pe;
    const uint32_t nt = pe.ntOffset;
    const uint32_t ntLength = kNtOptionalHeader + pe.optionalHeaderSize;
    const uint32_t tableAt = kDosHeaderSize + ntLength;
    const uint32_t sectionCount = uint32_t(in.sections.size());
    const uint32_t headersUsed = tableAt + sectionCount * kSectionHeaderSize;
    const uint32_t headersNeeded = headersUsed + kSectionsKeptForTheBuilder * kSectionHeaderSize;
    // The rule the layout is made for: one unit of headers, with the
    // builder's two section headers in it.
    if (pe.fileAlignment != kHeaderUnit)
        Refuse("the file alignment is " + std::to_string(pe.fileAlignment) + ", not " + std::to_string(kHeaderUnit));
    if (headersNeeded > kHeaderUnit)
        Refuse("the headers, with " + std::to_string(sectionCount) + " sections and room for " +
               std::to_string(kSectionsKeptForTheBuilder) + " more, need " + std::to_string(headersNeeded) +
               " bytes, past " + std::to_string(kHeaderUnit));

    Finished result;
    Bytes& out = result.image;
    out.assign(linkedHeaders.begin(), linkedHeaders.begin() + kDosHeaderSize);
    out.insert(out.end(), linkedHeaders.begin() + nt, linkedHeaders.begin() + nt + ntLength);
    out.resize(kHeaderUnit, 0);
    Put32(out, kDosLfanewOffset, kDosHeaderSize);
    const uint32_t fh = kDosHeaderSize + kNtFileHeader, oh = kDosHeaderSize + kNtOptionalHeader;
    Put16(out, fh + kFhNumberOfSections, sectionCount);
    Put32(out, fh + kFhPointerToSymbolTable, 0);
    Put32(out, fh + kFhNumberOfSymbols, 0);
    Put16(out, fh + kFhCharacteristics, ReadLe16(&out[fh + kFhCharacteristics]) | kFileLocalSymsStripped);
    result.use.push_back({"headers", kHeaderUnit, kHeaderUnit, headersUsed});

    uint32_t code = 0, initialised = 0, imageEnd = 0;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        Section s = in.sections[i];
        s.data.resize(AlignUp(uint32_t(s.data.size()), pe.fileAlignment), 0);
        s.SetField(kShSizeOfRawData, uint32_t(s.data.size()));
        s.SetField(kShPointerToRawData, s.data.empty() ? 0 : uint32_t(out.size()));
        std::memcpy(&out[tableAt + i * kSectionHeaderSize], s.header, kSectionHeaderSize);
        out.insert(out.end(), s.data.begin(), s.data.end());
        const uint32_t characteristics = s.Field(kShCharacteristics);
        if (characteristics & kScnCode) code += uint32_t(s.data.size());
        else if (characteristics & kScnInitializedData) initialised += uint32_t(s.data.size());
        imageEnd = std::max(imageEnd, s.Va() + s.VirtualSize());
        result.use.push_back({s.Name(), uint32_t(s.data.size()), s.VirtualSize(), s.used});
    }
    Put32(out, oh + kOhSizeOfCode, code);
    Put32(out, oh + kOhSizeOfInitializedData, initialised);
    Put32(out, oh + kOhSizeOfImage, AlignUp(imageEnd, pe.sectionAlignment));
    Put32(out, oh + kOhSizeOfHeaders, kHeaderUnit);
    // ld's checksum was of the linked file; this one is of the file made,
    // the builder's own sum (its field counted as zero).
    Put32(out, oh + kOhCheckSum, 0);
    PeChecksum sum;
    sum.Add(out);
    Put32(out, oh + kOhCheckSum, sum.Value());
    return result;
}

std::string Number(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return text;
}

// Floor division, for a budget's spare bytes that may be negative.
int64_t WholeUnits(int64_t bytes, int64_t unit) { return bytes >= 0 ? bytes / unit : -((-bytes + unit - 1) / unit); }

}  // namespace

LayoutSymbols ReadLayoutSymbols(ByteView b) {
    PeImage pe;
    std::string error;
    if (!ReadPeImage(b, &pe, &error)) Refuse(error);
    const uint32_t table = pe.symbolTableOffset;
    const uint32_t count = Get32(b, pe.FileHeaderOffset() + kFhNumberOfSymbols);
    if (!table || !count) Refuse("carries no symbol table (the layout's symbols come from it: link without -s)");
    if (table != pe.RawDataEnd()) Refuse("the symbol table does not follow the last section's data");
    const uint64_t strings = uint64_t(table) + uint64_t(count) * kSymbolRecordSize;
    const uint32_t stringsSize = Get32(b, strings);
    if (stringsSize < kSymStringTableSize || strings + stringsSize != b.size())
        Refuse("bytes after the symbol table, or a string table cut short");

    LayoutSymbols symbols;
    for (uint32_t i = 0; i < count; i += 1 + b[table + i * kSymbolRecordSize + kSymAuxCount]) {
        const uint64_t record = table + uint64_t(i) * kSymbolRecordSize;
        std::string name;
        if (Get32(b, record + kSymName) == 0) {
            const uint32_t at = Get32(b, record + kSymName + kSymNameOffset);
            if (at < kSymStringTableSize || at >= stringsSize) Refuse("a symbol's name lies outside the string table");
            const char* text = reinterpret_cast<const char*>(&b[strings + at]);
            name.assign(text, strnlen(text, stringsSize - at));
        } else {
            const char* text = reinterpret_cast<const char*>(&b[record + kSymName]);
            name.assign(text, strnlen(text, kSymNameSize));
        }
        if (name.rfind("__marlup_", 0) != 0) continue;
        const int16_t section = int16_t(Get16(b, record + kSymSectionNumber));
        if (section < 1 || size_t(section) > pe.sections.size()) Refuse(name + " lies in no section");
        const uint32_t rva = pe.sections[size_t(section) - 1].virtualAddress + Get32(b, record + kSymValue);
        if (!symbols.emplace(name, rva).second && symbols[name] != rva) Refuse("two values for " + name);
    }
    return symbols;
}

Finished Finish(ByteView b) {
    Linked in = ReadLinked(b);
    const LayoutSymbols symbols = ReadLayoutSymbols(b);
    Bytes headers(b.begin(), b.begin() + in.pe.SectionTableOffset());
    FoldBss(in.sections);
    MoveRelocations(in, headers, symbols);
    PointDirectories(in, headers, symbols);
    return WriteFinishedImage(in, headers);
}

bool WithinBudget(const Finished& finished, uint32_t budget) { return finished.image.size() <= budget; }

std::string BudgetTable(const Finished& finished, uint32_t budget) {
    const int64_t spare = int64_t(budget) - int64_t(finished.image.size());
    const int64_t spareUnits = WholeUnits(spare, kHeaderUnit) * kHeaderUnit;
    std::string text = Number(int64_t(finished.image.size())) + " bytes, budget " + Number(budget) + ": " +
                       (spare >= 0 ? Number(spare) + " left" : Number(-spare) + " over") + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "  %-9s %9s %9s %9s %10s\n", "section", "in file", "in memory", "used",
                  "room left");
    text += line;
    for (const SectionUse& s : finished.use) {
        const bool headers = &s == &finished.use.front();
        const int64_t room =
            headers ? int64_t(s.rawSize) - s.used - kSectionsKeptForTheBuilder * kSectionHeaderSize
                    : int64_t(s.rawSize) - s.used + spareUnits;
        std::snprintf(line, sizeof line, "  %-9s %9u %9u %9u %10s\n", s.name.c_str(), s.rawSize, s.virtualSize, s.used,
                      Number(room).c_str());
        text += line;
    }
    return text;
}

void CompareRebased(ByteView imageA, ByteView imageB) {
    // Each as the loader maps it at its preferred base, with the positions
    // its base relocations name.
    struct Mapped {
        Bytes memory;
        uint64_t base = 0;
        std::vector<std::pair<uint32_t, uint32_t>> fixups;  // RVA, width
    };
    auto map = [](ByteView b, const char* which) {
        PeImage pe;
        std::string error;
        if (!ReadPeImage(b, &pe, &error)) Refuse(std::string(which) + ": " + error);
        Mapped m;
        const uint32_t oh = pe.OptionalHeaderOffset();
        // PE32+ widens the base to 8 bytes, PE32 keeps 4 (after BaseOfData).
        m.base = pe.Pe32Plus() ? Get64(b, oh + kOhImageBasePe32Plus) : Get32(b, oh + kOhImageBasePe32);
        m.memory.assign(pe.sizeOfImage, 0);
        for (const PeSection& s : pe.sections) {
            const uint32_t length = std::min(s.virtualSize, s.rawSize);
            if (uint64_t(s.virtualAddress) + length > m.memory.size())
                Refuse(std::string(which) + ": section " + s.name + " lies outside the image");
            std::copy(b.begin() + s.rawOffset, b.begin() + s.rawOffset + length, m.memory.begin() + s.virtualAddress);
        }
        const PeDirectory relocs = pe.Directory(kDirBaseRelocation);
        if (uint64_t(relocs.rva) + relocs.size > m.memory.size()) Refuse(std::string(which) + ": relocations outside the image");
        for (uint32_t at = relocs.rva; at + kRelocBlockHeaderSize <= relocs.rva + relocs.size;) {
            const uint32_t page = ReadLe32(&m.memory[at + kRelocBlockPage]);
            const uint32_t length = ReadLe32(&m.memory[at + kRelocBlockLength]);
            if (length < kRelocBlockHeaderSize || at + length > relocs.rva + relocs.size)
                Refuse(std::string(which) + ": a damaged relocation block");
            for (uint32_t e = at + kRelocBlockHeaderSize; e + kRelocEntrySize <= at + length; e += kRelocEntrySize) {
                const uint32_t entry = ReadLe16(&m.memory[e]), type = entry >> kRelocTypeShift;
                const uint32_t rva = page + (entry & kRelocOffsetMask);
                if (type == kRelBasedHighLow) m.fixups.emplace_back(rva, 4);
                else if (type == kRelBasedDir64) m.fixups.emplace_back(rva, 8);
                else if (type != kRelBasedAbsolute) Refuse(std::string(which) + ": a relocation of type " + std::to_string(type));
            }
            at += length;
        }
        return m;
    };
    const Mapped a = map(imageA, "the image"), b = map(imageB, "the rebased image");
    if (a.memory.size() != b.memory.size()) Refuse("the two images are not the same layout");
    const uint64_t delta = b.base - a.base;
    std::vector<bool> fixed(a.memory.size());
    for (auto [at, width] : a.fixups) {
        if (uint64_t(at) + width > a.memory.size()) Refuse("a relocation outside the image");
        uint64_t x = 0, y = 0;
        for (uint32_t i = 0; i < width; ++i) {
            x |= uint64_t(a.memory[at + i]) << (8 * i);
            y |= uint64_t(b.memory[at + i]) << (8 * i);
            fixed[at + i] = true;
        }
        const uint64_t mask = width == 8 ? ~uint64_t(0) : 0xFFFFFFFFu;
        if (((x + delta) & mask) != y) Refuse("the relocation at RVA " + std::to_string(at) + " does not move with the base");
    }
    for (size_t i = 0; i < a.memory.size(); ++i)
        if (!fixed[i] && a.memory[i] != b.memory[i])
            Refuse("the byte at RVA " + std::to_string(i) + " moves with the base, but no relocation names it");
}

}  // namespace stubfinish

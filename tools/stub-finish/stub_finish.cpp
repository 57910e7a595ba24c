// The last step of the stub's link (cmake/stub_layout.ld), on the linked
// image in place. The layout leaves the image in four sections (.text,
// .data, .bss, .reloc); this step makes two of them:
//   - the zero-filled data is folded into .data, as its size in memory
//     beyond its file data (the form every Windows linker writes);
//   - the base relocations move into the room the layout reserved at the end
//     of .text. ld only builds them after its layout is done, so it can
//     place them nowhere but in a last section of their own; their bytes are
//     copied as ld made them, and the relocation directory follows them;
//   - the export, import and resource directories are pointed at the tables
//     that the layout placed inside .text (ld only finds them in sections of
//     their own names), from the symbols in the link map;
//   - the NT headers move up to right after the 64-byte DOS header (the DOS
//     program in between is dropped), so that the headers, with room left
//     for the two section headers the builder may add (the archive's, and
//     the resources' when it changes them), fit in one file-alignment unit.
// Every section's data is then written back to back after the headers, and
// every header field that counts sizes or names a file offset is rewritten
// with it. The step refuses an image it does not expect rather than guess.
//   stub-finish IMAGE MAP
//   stub-finish --compare-rebased IMAGE SAME-AT-ANOTHER-BASE (see below)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kDirExport = 0, kDirImport = 1, kDirResource = 2, kDirSecurity = 4, kDirReloc = 5, kDirDebug = 6;
constexpr uint32_t kScnCode = 0x20, kScnInitialisedData = 0x40;

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "stub-finish: %s\n", text.c_str());
    std::exit(1);
}

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// "0x00408244   __marlup_import_start = ." lines of the map.
std::map<std::string, uint64_t> MapSymbols(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::map<std::string, uint64_t> symbols;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string address, name, equals;
        if (!(words >> address >> name >> equals) || equals != "=" || name.rfind("__marlup_", 0) != 0) continue;
        symbols[name] = std::stoull(address, nullptr, 16);
    }
    return symbols;
}

struct Section {
    uint8_t header[kSectionHeaderSize];
    std::vector<uint8_t> data;  // the file data, padded to the file alignment
    std::string Name() const { return std::string(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 8)); }
    uint32_t Field(uint32_t at) const { return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | uint32_t(header[at + 3]) << 24; }
    void SetField(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    }
    uint32_t VirtualSize() const { return Field(8); }
    uint32_t Va() const { return Field(12); }
    uint32_t Characteristics() const { return Field(36); }
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An image as the loader maps it, at its preferred base, with that base and
// the positions its base relocations name.
struct Mapped {
    std::vector<uint8_t> memory;
    uint64_t base = 0;
    std::vector<std::pair<uint32_t, uint32_t>> fixups;  // RVA, width
};

Mapped Map(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    Mapped m;
    const uint32_t nt = Get32(b, 0x3C), oh = nt + 4 + kFileHeaderSize;
    const bool plus = Get16(b, oh) == 0x20B;
    m.base = plus ? (uint64_t(Get32(b, oh + 28)) << 32 | Get32(b, oh + 24)) : Get32(b, oh + 28);
    m.memory.assign(Get32(b, oh + 56), 0);
    const uint32_t table = oh + Get16(b, nt + 4 + 16);
    for (uint32_t i = 0; i < Get16(b, nt + 4 + 2); ++i) {
        const uint32_t h = table + i * kSectionHeaderSize;
        const uint32_t va = Get32(b, h + 12), length = std::min(Get32(b, h + 8), Get32(b, h + 16)), raw = Get32(b, h + 20);
        if (uint64_t(va) + length > m.memory.size() || uint64_t(raw) + length > b.size()) Fail(path + ": a section lies outside the image");
        std::copy(b.begin() + raw, b.begin() + raw + length, m.memory.begin() + va);
    }
    const uint32_t dir = oh + (plus ? 112 : 96) + 8 * kDirReloc;
    const uint32_t start = Get32(b, dir), size = Get32(b, dir + 4);
    for (uint32_t at = start; at + 8 <= start + size;) {
        const uint32_t page = Get32(m.memory, at), length = Get32(m.memory, at + 4);
        if (length < 8 || at + length > start + size) Fail(path + ": a damaged relocation block");
        for (uint32_t e = at + 8; e + 2 <= at + length; e += 2) {
            const uint32_t entry = Get16(m.memory, e), type = entry >> 12;
            if (type == 3) m.fixups.emplace_back(page + (entry & 0xFFF), 4);
            else if (type == 10) m.fixups.emplace_back(page + (entry & 0xFFF), 8);
            else if (type != 0) Fail(path + ": a relocation of type " + std::to_string(type));
        }
        at += length;
    }
    return m;
}

// The same program linked at two bases: its relocations must name exactly
// the words that differ, each by the difference of the bases. The Wine tests
// load the stub at its preferred base, so only this shows that the
// relocations (which this step moves) are right.
int CompareRebased(const std::string& one, const std::string& other) {
    const Mapped a = Map(one), b = Map(other);
    if (a.memory.size() != b.memory.size()) Fail(one + " and " + other + " are not the same layout");
    const uint64_t delta = b.base - a.base;
    std::vector<bool> fixed(a.memory.size());
    for (auto [at, width] : a.fixups) {
        if (at + width > a.memory.size()) Fail(one + ": a relocation outside the image");
        uint64_t x = 0, y = 0;
        for (uint32_t i = 0; i < width; ++i) {
            x |= uint64_t(a.memory[at + i]) << (8 * i);
            y |= uint64_t(b.memory[at + i]) << (8 * i);
            fixed[at + i] = true;
        }
        const uint64_t mask = width == 8 ? ~uint64_t(0) : 0xFFFFFFFFu;
        if (((x + delta) & mask) != y) Fail(one + ": the relocation at RVA " + std::to_string(at) + " does not move with the base");
    }
    for (size_t i = 0; i < a.memory.size(); ++i)
        if (!fixed[i] && a.memory[i] != b.memory[i])
            Fail(one + ": the byte at RVA " + std::to_string(i) + " moves with the base, but no relocation names it");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--compare-rebased") return CompareRebased(argv[2], argv[3]);
    if (argc != 3) Fail("usage: stub-finish IMAGE MAP | stub-finish --compare-rebased IMAGE SAME-AT-ANOTHER-BASE");
    const std::string path = argv[1];
    std::vector<uint8_t> b = ReadFile(path);
    if (b.size() < kDosHeaderSize || b[0] != 'M' || b[1] != 'Z') Fail(path + ": not an MZ image");
    const uint32_t nt = Get32(b, 0x3C);
    if (nt < kDosHeaderSize || Get32(b, nt) != 0x00004550) Fail(path + ": no PE header");
    const uint32_t fh = nt + 4;
    const uint32_t optionalSize = Get16(b, fh + 16);
    if (Get32(b, fh + 8) || Get32(b, fh + 12)) Fail(path + ": carries a symbol table (link with -s)");
    const uint32_t oh = fh + kFileHeaderSize;
    const bool plus = Get16(b, oh) == 0x20B;
    const uint32_t sectionAlignment = Get32(b, oh + 32);
    const uint32_t fileAlignment = Get32(b, oh + 36);
    const uint64_t imageBase = plus ? (uint64_t(Get32(b, oh + 28)) << 32 | Get32(b, oh + 24)) : Get32(b, oh + 28);
    const uint32_t dirs = oh + (plus ? 112 : 96);
    if (Get32(b, dirs + 8 * kDirSecurity) || Get32(b, dirs + 8 * kDirDebug))
        Fail(path + ": has a certificate or debug directory, which name file offsets");

    std::vector<Section> sections(Get16(b, fh + 2));
    if (oh + optionalSize + sections.size() * kSectionHeaderSize > b.size()) Fail(path + ": the section table is cut short");
    uint32_t end = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        Section& s = sections[i];
        std::memcpy(s.header, &b[oh + optionalSize + i * kSectionHeaderSize], kSectionHeaderSize);
        const uint32_t raw = s.Field(20), size = s.Field(16);
        if (raw + uint64_t(size) > b.size()) Fail(path + ": section " + s.Name() + " reaches past the end of the file");
        s.data.assign(b.begin() + raw, b.begin() + raw + size);
        if (size) end = std::max(end, raw + size);
    }
    if (end != b.size()) Fail(path + ": bytes after the last section's data");
    auto find = [&](const char* name) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].Name() == name) return i;
        Fail(path + ": no section " + name);
    };
    const auto symbols = MapSymbols(argv[2]);
    auto rva = [&](const char* name) {
        auto it = symbols.find(name);
        if (it == symbols.end()) Fail(std::string("the map has no ") + name);
        return uint32_t(it->second - imageBase);
    };

    // Fold .bss into the .data before it.
    {
        const size_t bss = find(".bss");
        if (bss == 0 || sections[bss - 1].Name() != ".data" || !sections[bss].data.empty())
            Fail(path + ": .bss does not follow .data, or has file data");
        Section& data = sections[bss - 1];
        data.SetField(8, sections[bss].Va() + sections[bss].VirtualSize() - data.Va());
        sections.erase(sections.begin() + long(bss));
    }

    // The relocations into .text's reserved room, when they fit (else they
    // keep their section); the rest of the room is dropped either way.
    {
        Section& text = sections[find(".text")];
        const uint32_t room = rva("__marlup_reloc_start"), roomEnd = rva("__marlup_reloc_end");
        if (roomEnd != text.Va() + text.VirtualSize() || room > roomEnd) Fail(path + ": the relocation room does not end .text");
        uint32_t used = room - text.Va();
        const size_t reloc = find(".reloc");
        const uint32_t relocSize = sections[reloc].VirtualSize();
        if (relocSize <= roomEnd - room) {
            std::vector<uint8_t> table(sections[reloc].data.begin(), sections[reloc].data.begin() + relocSize);
            if (Get32(b, dirs + 8 * kDirReloc) != sections[reloc].Va() || Get32(b, dirs + 8 * kDirReloc + 4) != relocSize)
                Fail(path + ": the relocation directory is not the .reloc section");
            text.data.resize(used);
            text.data.insert(text.data.end(), table.begin(), table.end());
            Put32(b, dirs + 8 * kDirReloc, room);
            used += relocSize;
            sections.erase(sections.begin() + long(reloc));
        }
        text.SetField(8, used);
        text.data.resize(AlignUp(used, fileAlignment), 0);
    }
    for (Section& s : sections) s.data.resize(AlignUp(uint32_t(s.data.size()), fileAlignment), 0);

    // The directories ld could not see.
    for (auto [dir, start, stop] : {std::tuple{kDirExport, "__marlup_export_start", "__marlup_export_end"},
                                    std::tuple{kDirImport, "__marlup_import_start", "__marlup_import_end"},
                                    std::tuple{kDirResource, "__marlup_resource_start", "__marlup_resource_end"}}) {
        if (Get32(b, dirs + 8 * dir)) continue;  // ld found it itself
        Put32(b, dirs + 8 * dir, rva(start));
        Put32(b, dirs + 8 * dir + 4, rva(stop) - rva(start));
    }

    // The new file: the DOS header, the NT headers right after it, the
    // section table, then each section's data.
    const uint32_t ntLength = 4 + kFileHeaderSize + optionalSize;
    const uint32_t tableAt = kDosHeaderSize + ntLength;
    const uint32_t headers = AlignUp(tableAt + uint32_t(sections.size() + 2) * kSectionHeaderSize, fileAlignment);
    std::vector<uint8_t> out(b.begin(), b.begin() + kDosHeaderSize);
    out.insert(out.end(), b.begin() + nt, b.begin() + nt + ntLength);
    out.resize(headers, 0);
    Put32(out, 0x3C, kDosHeaderSize);
    const uint32_t outFh = kDosHeaderSize + 4, outOh = outFh + kFileHeaderSize;
    Put16(out, outFh + 2, uint32_t(sections.size()));
    uint32_t code = 0, initialised = 0, imageEnd = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        Section& s = sections[i];
        s.SetField(16, uint32_t(s.data.size()));
        s.SetField(20, s.data.empty() ? 0 : uint32_t(out.size()));
        std::memcpy(&out[tableAt + i * kSectionHeaderSize], s.header, kSectionHeaderSize);
        out.insert(out.end(), s.data.begin(), s.data.end());
        if (s.Characteristics() & kScnCode) code += uint32_t(s.data.size());
        else if (s.Characteristics() & kScnInitialisedData) initialised += uint32_t(s.data.size());
        imageEnd = std::max(imageEnd, s.Va() + s.VirtualSize());
    }
    Put32(out, outOh + 4, code);
    Put32(out, outOh + 8, initialised);
    Put32(out, outOh + 56, AlignUp(imageEnd, sectionAlignment));
    Put32(out, outOh + 60, headers);

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!file) Fail("cannot write " + path);
    return 0;
}

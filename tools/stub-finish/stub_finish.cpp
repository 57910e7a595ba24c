// The last step of the stub's link (cmake/stub_layout.ld), on the linked
// image in place:
//   - the zero-filled data section is folded into .data, as its virtual
//     size beyond the raw data (one section header less);
//   - the export and import directories are pointed at the tables that the
//     layout placed inside .text and .data (ld only finds them in sections
//     of their own names), from the symbols in the link map;
//   - the NT headers move up to right after the 64-byte DOS header (the DOS
//     program in between is dropped), so that the headers, with room left
//     for the one section header the builder adds, fit in one file-alignment
//     unit; the sections' data moves down with them.
// Every field that names a file offset is rewritten with it; the step
// refuses an image it does not expect rather than guess.
//   stub-finish IMAGE MAP
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
constexpr uint32_t kDirExport = 0, kDirImport = 1, kDirSecurity = 4, kDirDebug = 6;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: stub-finish IMAGE MAP");
    const std::string path = argv[1];
    std::vector<uint8_t> b;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail("cannot read " + path);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (b.size() < kDosHeaderSize || b[0] != 'M' || b[1] != 'Z') Fail(path + ": not an MZ image");
    const uint32_t nt = Get32(b, 0x3C);
    if (nt < kDosHeaderSize || Get32(b, nt) != 0x00004550) Fail(path + ": no PE header");
    const uint32_t fh = nt + 4;
    const uint32_t sectionCount = Get16(b, fh + 2);
    const uint32_t optionalSize = Get16(b, fh + 16);
    if (Get32(b, fh + 8) || Get32(b, fh + 12)) Fail(path + ": carries a symbol table (link with -s)");
    const uint32_t oh = fh + kFileHeaderSize;
    const bool plus = Get16(b, oh) == 0x20B;
    const uint32_t fileAlignment = Get32(b, oh + 36);
    const uint64_t imageBase = plus ? (uint64_t(Get32(b, oh + 28)) << 32 | Get32(b, oh + 24)) : Get32(b, oh + 28);
    const uint32_t sizeOfHeaders = Get32(b, oh + 60);
    const uint32_t dirs = oh + (plus ? 112 : 96);
    if (Get32(b, dirs + 8 * kDirSecurity) || Get32(b, dirs + 8 * kDirDebug))
        Fail(path + ": has a certificate or debug directory, which name file offsets");
    uint32_t table = oh + optionalSize;
    auto header = [&](uint32_t i) { return table + i * kSectionHeaderSize; };
    auto named = [&](uint32_t i, const char* name) { return std::memcmp(&b[header(i)], name, std::strlen(name) + 1) == 0; };

    // Fold .bss into the .data before it.
    uint32_t count = sectionCount;
    for (uint32_t i = 1; i < count; ++i) {
        if (!named(i, ".bss")) continue;
        if (!named(i - 1, ".data") || Get32(b, header(i) + 16)) Fail(path + ": .bss does not follow .data, or has file data");
        const uint32_t dataVa = Get32(b, header(i - 1) + 12);
        Put32(b, header(i - 1) + 8, Get32(b, header(i) + 12) + Get32(b, header(i) + 8) - dataVa);
        std::memmove(&b[header(i)], &b[header(i + 1)], (count - i - 1) * kSectionHeaderSize);
        std::memset(&b[header(count - 1)], 0, kSectionHeaderSize);
        --count;
        break;
    }
    Put16(b, fh + 2, count);

    // The directories ld could not see.
    const auto symbols = MapSymbols(argv[2]);
    auto rva = [&](const char* name) {
        auto it = symbols.find(name);
        if (it == symbols.end()) Fail(std::string("the map has no ") + name);
        return uint32_t(it->second - imageBase);
    };
    for (auto [dir, start, end] : {std::tuple{kDirExport, "__marlup_export_start", "__marlup_export_end"},
                                   std::tuple{kDirImport, "__marlup_import_start", "__marlup_import_end"}}) {
        if (Get32(b, dirs + 8 * dir)) continue;  // ld found it itself
        Put32(b, dirs + 8 * dir, rva(start));
        Put32(b, dirs + 8 * dir + 4, rva(end) - rva(start));
    }

    // Move the NT headers and the section table up to the DOS header's end,
    // and the sections' data down to the new end of the headers.
    const uint32_t tableLength = count * kSectionHeaderSize;
    const uint32_t ntLength = table + tableLength - nt;
    const uint32_t newHeaders = AlignUp(kDosHeaderSize + ntLength + kSectionHeaderSize, fileAlignment);
    if (newHeaders < sizeOfHeaders) {
        const uint32_t shift = sizeOfHeaders - newHeaders;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t raw = Get32(b, header(i) + 20);
            if (raw && raw < sizeOfHeaders) Fail(path + ": a section's data lies inside the headers");
            if (raw) Put32(b, header(i) + 20, raw - shift);
        }
        std::memmove(&b[kDosHeaderSize], &b[nt], ntLength);
        std::memset(&b[kDosHeaderSize + ntLength], 0, sizeOfHeaders - kDosHeaderSize - ntLength);
        b.erase(b.begin() + newHeaders, b.begin() + sizeOfHeaders);
        Put32(b, 0x3C, kDosHeaderSize);
        Put32(b, kDosHeaderSize + (oh - nt) + 60, newHeaders);
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!out) Fail("cannot write " + path);
    return 0;
}

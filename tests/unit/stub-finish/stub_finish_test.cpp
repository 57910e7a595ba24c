// stub-finish, the last step of the product stub's link, on small images
// laid out here by hand the way cmake/stub_layout.ld makes them: four
// sections (.text with the tables and the relocation room, .data, .bss,
// .reloc), the layout's symbols in a COFF symbol table after the sections.
// What comes out is read back with the tool's own PE reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/config_block.h"
#include "marlup-sfx/pe_image.h"
#include "stub-finish/stub_finish.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using stubfinish::Bytes;
using namespace sfxtool;

constexpr uint32_t kBase = 0x400000;
constexpr uint32_t kNt = 0x80;  // ld's DOS program sits in between
constexpr uint32_t kOh = kNt + kNtOptionalHeader;

struct Symbol {
    std::string name;
    int16_t section;  // 1-based
    uint32_t value;   // from the section's start
    uint8_t aux = 0;  // auxiliary records after it
};

struct SectionRecipe {
    std::string name;
    uint32_t va, virtualSize, rawSize, characteristics;
};

// The linked image; each field a test may spoil.
struct Recipe {
    uint32_t base = kBase;
    uint32_t fileAlignment = 0x200;
    std::vector<SectionRecipe> sections = {
        {".text", 0x1000, 0x300, 0x400, 0x60000020},
        {".data", 0x2000, 0x10, 0x200, 0xC0000040},
        {".bss", 0x3000, 0x40, 0, 0xC0000080},
        {".reloc", 0x4000, 0x0C, 0x200, 0x42000040},
    };
    // Tables inside .text, the relocation room at its end (0x200..0x300).
    std::vector<Symbol> symbols = {
        {".text", 1, 0, 1},  // a section symbol with an auxiliary record, as ld writes
        {"_WinEntry", 1, 0},
        {"__marlup_export_start", 1, 0x100}, {"__marlup_export_end", 1, 0x128},
        {"__marlup_import_start", 1, 0x128}, {"__marlup_import_end", 1, 0x150},
        {"__marlup_resource_start", 1, 0x150}, {"__marlup_resource_end", 1, 0x1F0},
        {"__marlup_reloc_start", 1, 0x200}, {"__marlup_reloc_end", 1, 0x300},
    };
    uint32_t relocDirectory = 0x4000, relocSize = 0x0C;
    uint32_t securityDirectory = 0, debugDirectory = 0;
    bool stripped = false;
    bool bssData = false;      // .bss given file data
    size_t trailingBytes = 0;  // after the string table
};

void Put32(Bytes& b, uint32_t at, uint32_t v) { WriteLe32(&b.at(at), v); }
void Put16(Bytes& b, uint32_t at, uint32_t v) { WriteLe16(&b.at(at), uint16_t(v)); }

// The word the one relocation names: an address in .data, at RVA 0x1010.
constexpr uint32_t kFixupRva = 0x1010;

Bytes Link(const Recipe& r) {
    const uint32_t table = kOh + 224;
    const uint32_t headers = 0x400;
    Bytes b(headers, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kNt);
    std::memcpy(&b[kNt], "PE\0\0", 4);
    const uint32_t fh = kNt + kNtFileHeader;
    Put16(b, fh + kFhMachine, kMachineI386);
    Put16(b, fh + kFhNumberOfSections, uint32_t(r.sections.size()));
    Put16(b, fh + kFhSizeOfOptionalHeader, 224);
    Put16(b, fh + kFhCharacteristics, 0x0106);
    Put16(b, kOh + kOhMagic, kMagicPe32);
    Put32(b, kOh + kOhAddressOfEntryPoint, 0x1000);
    Put32(b, kOh + kOhImageBasePe32, r.base);
    Put32(b, kOh + kOhSectionAlignment, 0x1000);
    Put32(b, kOh + kOhFileAlignment, r.fileAlignment);
    Put32(b, kOh + kOhSizeOfImage, 0x5000);
    Put32(b, kOh + kOhSizeOfHeaders, headers);
    Put16(b, kOh + kOhSubsystem, 2);
    Put32(b, kOh + kOhDirectoriesPe32 - 4, 16);
    const uint32_t dirs = kOh + kOhDirectoriesPe32;
    Put32(b, dirs + kDirectoryEntrySize * kDirBaseRelocation, r.relocDirectory);
    Put32(b, dirs + kDirectoryEntrySize * kDirBaseRelocation + kDirectorySize, r.relocSize);
    Put32(b, dirs + kDirectoryEntrySize * kDirSecurity, r.securityDirectory);
    Put32(b, dirs + kDirectoryEntrySize * kDirDebug, r.debugDirectory);

    for (size_t i = 0; i < r.sections.size(); ++i) {
        const SectionRecipe& s = r.sections[i];
        const uint32_t h = table + uint32_t(i) * kSectionHeaderSize;
        std::memcpy(&b[h], s.name.data(), std::min<size_t>(s.name.size(), 8));
        Put32(b, h + kShVirtualSize, s.virtualSize);
        Put32(b, h + kShVirtualAddress, s.va);
        const uint32_t raw = s.name == ".bss" && r.bssData ? 0x200 : s.rawSize;
        Put32(b, h + kShSizeOfRawData, raw);
        Put32(b, h + kShPointerToRawData, raw ? uint32_t(b.size()) : 0);
        Put32(b, h + kShCharacteristics, s.characteristics);
        Bytes data(raw, 0);
        for (uint32_t j = 0; j < std::min(raw, s.virtualSize); ++j) data[j] = uint8_t(s.va >> 12 ^ j * 7);
        if (s.name == ".text" && s.virtualSize >= 0x20)
            WriteLe32(&data[kFixupRva - s.va], r.base + 0x2004);  // the relocated word
        if (s.name == ".reloc" && raw >= 12) {
            std::fill(data.begin(), data.end(), 0);
            WriteLe32(&data[0], kFixupRva & ~0xFFFu);
            WriteLe32(&data[4], 12);
            WriteLe16(&data[8], uint16_t(kRelBasedHighLow << 12 | (kFixupRva & 0xFFF)));
            WriteLe16(&data[10], uint16_t(kRelBasedAbsolute << 12));
        }
        b.insert(b.end(), data.begin(), data.end());
    }
    if (!r.stripped) {
        // The records, then the string table: its size (itself included),
        // then the names too long for a record.
        uint32_t count = 0;
        for (const Symbol& s : r.symbols) count += 1 + s.aux;
        Put32(b, fh + kFhPointerToSymbolTable, uint32_t(b.size()));
        Put32(b, fh + kFhNumberOfSymbols, count);
        Bytes strings(4, 0);
        for (const Symbol& s : r.symbols) {
            Bytes record(kSymbolRecordSize, 0);
            if (s.name.size() <= 8) {
                std::memcpy(&record[kSymName], s.name.data(), s.name.size());
            } else {
                WriteLe32(&record[kSymName + kSymNameOffset], uint32_t(strings.size()));
                strings.insert(strings.end(), s.name.begin(), s.name.end());
                strings.push_back(0);
            }
            WriteLe32(&record[kSymValue], s.value);
            WriteLe16(&record[kSymSectionNumber], uint16_t(s.section));
            record[16] = 2;  // external
            record[kSymAuxCount] = s.aux;
            b.insert(b.end(), record.begin(), record.end());
            b.insert(b.end(), size_t(s.aux) * kSymbolRecordSize, 0xAA);  // never read as a symbol
        }
        WriteLe32(&strings[0], uint32_t(strings.size()));
        b.insert(b.end(), strings.begin(), strings.end());
    }
    b.insert(b.end(), r.trailingBytes, 0);
    return b;
}

PeImage Read(const Bytes& file) {
    PeImage image;
    std::string error;
    EXPECT_TRUE(ReadPeImage(file, &image, &error)) << error;
    return image;
}

Bytes SectionData(const Bytes& file, const PeSection& s) {
    return Bytes(file.begin() + s.rawOffset, file.begin() + s.rawOffset + s.rawSize);
}

TEST(StubFinish, MakesTwoSectionsBehindOneUnitOfHeaders) {
    const Bytes linked = Link(Recipe{});
    const PeImage before = Read(linked);
    const stubfinish::Finished finished = stubfinish::Finish(linked);
    const Bytes& out = finished.image;
    const PeImage after = Read(out);

    // The NT headers right after the DOS header, 512 bytes of headers, then
    // .text (0x20C used: the room's start plus the relocations) and .data.
    EXPECT_EQ(after.ntOffset, 64u);
    EXPECT_EQ(after.sizeOfHeaders, 512u);
    EXPECT_EQ(out.size(), 512u + 0x400 + 0x200);
    ASSERT_EQ(after.sections.size(), 2u);
    const PeSection& text = after.sections[0];
    const PeSection& data = after.sections[1];
    EXPECT_EQ(text.name, ".text");
    EXPECT_EQ(text.rawOffset, 512u);
    EXPECT_EQ(text.virtualSize, 0x20Cu);
    EXPECT_EQ(text.rawSize, 0x400u);
    EXPECT_EQ(data.name, ".data");
    EXPECT_EQ(data.rawOffset, 512u + 0x400);
    EXPECT_EQ(data.virtualSize, 0x1040u) << ".bss folded into .data's size in memory";
    EXPECT_EQ(data.characteristics, 0xC0000040u);
    EXPECT_EQ(ReadLe32(&out[after.OptionalHeaderOffset() + kOhSizeOfCode]), 0x400u);
    EXPECT_EQ(ReadLe32(&out[after.OptionalHeaderOffset() + kOhSizeOfInitializedData]), 0x200u);
    EXPECT_EQ(after.sizeOfImage, 0x4000u);
    EXPECT_EQ(after.entryPoint, before.entryPoint);

    // The code and the data as linked; the relocations copied into the room.
    const Bytes textBefore = SectionData(linked, before.sections[0]);
    const Bytes textAfter = SectionData(out, text);
    EXPECT_TRUE(std::equal(textBefore.begin(), textBefore.begin() + 0x200, textAfter.begin()));
    const Bytes relocs = SectionData(linked, before.sections[3]);
    EXPECT_TRUE(std::equal(relocs.begin(), relocs.begin() + 12, textAfter.begin() + 0x200));
    EXPECT_TRUE(std::all_of(textAfter.begin() + 0x20C, textAfter.end(), [](uint8_t c) { return c == 0; }))
        << "the rest of the room is dropped";
    EXPECT_EQ(SectionData(out, data), SectionData(linked, before.sections[1]));

    // Every directory where the layout put its table.
    struct Want {
        uint32_t dir, rva, size;
    } wants[] = {{kDirExport, 0x1100, 0x28}, {kDirImport, 0x1128, 0x28}, {kDirResource, 0x1150, 0xA0},
                 {kDirBaseRelocation, 0x1200, 0x0C}};
    for (const Want& w : wants) {
        EXPECT_EQ(after.Directory(w.dir).rva, w.rva) << "directory " << w.dir;
        EXPECT_EQ(after.Directory(w.dir).size, w.size) << "directory " << w.dir;
    }

    // Stripped, as ld -s would leave it, and finished once only.
    const uint32_t fh = after.ntOffset + kNtFileHeader;
    EXPECT_EQ(ReadLe32(&out[fh + kFhPointerToSymbolTable]), 0u);
    EXPECT_EQ(ReadLe32(&out[fh + kFhNumberOfSymbols]), 0u);
    EXPECT_EQ(ReadLe16(&out[fh + kFhCharacteristics]), 0x0106 | kFileLocalSymsStripped);
    EXPECT_THROW(stubfinish::Finish(out), stubfinish::FinishError);
}

TEST(StubFinish, ReadsTheLayoutsSymbolsFromTheSymbolTable) {
    Recipe recipe;
    recipe.symbols.push_back({"__marlup_other", 2, 0x8});
    const stubfinish::LayoutSymbols symbols = stubfinish::ReadLayoutSymbols(Link(recipe));
    EXPECT_EQ(symbols.size(), 9u) << "the layout's own, and nothing else";
    EXPECT_EQ(symbols.at("__marlup_reloc_end"), 0x1300u);
    EXPECT_EQ(symbols.at("__marlup_other"), 0x2008u) << "its section's address plus its value";
}

// Relocations larger than the room keep their section: three sections,
// whose headers still fit the unit with the builder's two.
TEST(StubFinish, RelocationsTooLargeForTheRoomKeepTheirSection) {
    Recipe recipe;
    recipe.symbols[8].value = 0x2F8;  // 8 bytes of room for 12 of relocations
    const stubfinish::Finished finished = stubfinish::Finish(Link(recipe));
    const PeImage after = Read(finished.image);
    ASSERT_EQ(after.sections.size(), 3u);
    EXPECT_EQ(after.sections[2].name, ".reloc");
    EXPECT_EQ(after.Directory(kDirBaseRelocation).rva, 0x4000u);
    EXPECT_EQ(after.sections[0].virtualSize, 0x2F8u);
    EXPECT_EQ(after.sizeOfHeaders, 512u);
}

// Whatever does not look as the layout makes it is refused, with the
// reason; nothing is guessed.
TEST(StubFinish, RefusesImagesTheLayoutDoesNotMake) {
    struct Case {
        const char* what;
        std::function<void(Recipe&)> spoil;
        const char* says;
    } cases[] = {
        {"stripped", [](Recipe& r) { r.stripped = true; }, "no symbol table"},
        {"a symbol missing", [](Recipe& r) { r.symbols.pop_back(); }, "no __marlup_reloc_end"},
        {"bytes after the symbols", [](Recipe& r) { r.trailingBytes = 3; }, "after the symbol table"},
        {"a certificate", [](Recipe& r) { r.securityDirectory = 0x800; }, "certificate or debug"},
        {"a debug directory", [](Recipe& r) { r.debugDirectory = 0x1000; }, "certificate or debug"},
        {".bss with file data", [](Recipe& r) { r.bssData = true; }, ".bss does not follow .data"},
        {".bss before .data", [](Recipe& r) { std::swap(r.sections[1], r.sections[2]); }, ".bss does not follow .data"},
        {"no .reloc", [](Recipe& r) { r.sections[3].name = ".rsrc"; }, "no section .reloc"},
        {"a room that does not end .text", [](Recipe& r) { r.symbols.back().value = 0x2F0; },
         "the relocation room does not end .text"},
        {"relocations elsewhere", [](Recipe& r) { r.relocDirectory = 0x4004; }, "not the .reloc section"},
        {"a file alignment of 4 KiB", [](Recipe& r) { r.fileAlignment = 0x1000; }, "not 512"},
        // One section more than the layout makes, with relocations that
        // keep their own: four headers and the builder's two pass 512 bytes.
        {"a fifth section",
         [](Recipe& r) {
             r.sections.push_back({".tls", 0x5000, 0x10, 0x200, 0xC0000040});
             r.symbols[8].value = 0x2F8;
         },
         "need 552 bytes, past 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recipe recipe;
        c.spoil(recipe);
        try {
            stubfinish::Finish(Link(recipe));
            ADD_FAILURE() << "finished";
        } catch (const stubfinish::FinishError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The table the build prints: each section's file and memory sizes, what it
// uses, and what it may still grow by; the image passes at its budget and
// fails one byte under it.
TEST(StubFinish, BudgetTableAndItsLimit) {
    const stubfinish::Finished finished = stubfinish::Finish(Link(Recipe{}));
    const uint32_t size = uint32_t(finished.image.size());
    ASSERT_EQ(size, 2048u);
    struct Case {
        uint32_t budget;
        bool within;
        const char* table;
    } cases[] = {
        {size + 1024, true,
         "2048 bytes, budget 3072: 1024 left\n"
         "  section     in file in memory      used  room left\n"
         "  headers         512       512       392         40\n"
         "  .text          1024       524       524       1524\n"
         "  .data           512      4160        16       1520\n"},
        {size + 511, true,
         "2048 bytes, budget 2559: 511 left\n"
         "  section     in file in memory      used  room left\n"
         "  headers         512       512       392         40\n"
         "  .text          1024       524       524        500\n"
         "  .data           512      4160        16        496\n"},
        {size, true, nullptr},
        {size - 1, false,
         "2048 bytes, budget 2047: 1 over\n"
         "  section     in file in memory      used  room left\n"
         "  headers         512       512       392         40\n"
         "  .text          1024       524       524        -12\n"
         "  .data           512      4160        16        -16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(stubfinish::WithinBudget(finished, c.budget), c.within);
        if (c.table) {
            EXPECT_EQ(stubfinish::BudgetTable(finished, c.budget), c.table);
        }
    }
}

// As the build runs it: a stub over its budget fails the link, with the
// table, and is not left behind to pass for the product.
TEST(StubFinish, TheCommandFailsAndRemovesAStubOverItsBudget) {
    const fs::path dir = MakeScratchFolder("stub-finish");
    const Bytes linked = Link(Recipe{});
    struct Case {
        const char* budget;
        int status;
        bool kept;
    } cases[] = {{"2048", 0, true}, {"2047", 1, false}, {"", 0, true}, {"x", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        const fs::path image = dir / "stub.exe";
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(linked.data()), long(linked.size()));
        const std::string budget = *c.budget ? std::string("--budget ") + c.budget + " " : "";
        const std::string command = std::string(MARLUP_STUB_FINISH) + " " + budget + "'" + image.string() + "'" +
                                    " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(fs::exists(image), c.kept);
        std::ifstream out(dir / "out.txt"), err(dir / "err.txt");
        const std::string printed((std::istreambuf_iterator<char>(out)), {});
        const std::string complaint((std::istreambuf_iterator<char>(err)), {});
        if (c.status == 1) {
            EXPECT_NE(printed.find("2048 bytes, budget 2047: 1 over"), std::string::npos) << printed;
            EXPECT_NE(complaint.find("over its budget of 2047"), std::string::npos) << complaint;
        } else if (c.status == 0) {
            EXPECT_EQ(fs::file_size(image), 2048u);
            EXPECT_EQ(printed.empty(), !*c.budget) << printed;
        }
        fs::remove(image);
    }
}

// The relocation proof: the same image at two bases must differ exactly in
// the words its relocations name, each by the difference of the bases.
TEST(StubFinish, ComparesALinkAtAnotherBase) {
    const Bytes image = stubfinish::Finish(Link(Recipe{})).image;
    Recipe other;
    other.base = 0x10000000;
    const Bytes rebased = stubfinish::Finish(Link(other)).image;
    EXPECT_NO_THROW(stubfinish::CompareRebased(image, rebased));

    const PeImage layout = Read(rebased);
    const uint32_t fixup = layout.sections[0].rawOffset + (kFixupRva - 0x1000);
    struct Case {
        const char* what;
        uint32_t at;
        const char* says;
    } cases[] = {
        {"a relocated word that stays", fixup, "does not move with the base"},
        {"a word that moves unnamed", fixup + 8, "no relocation names it"},
        {"a data byte that moves unnamed", layout.sections[1].rawOffset + 3, "no relocation names it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes spoilt = rebased;
        if (c.at == fixup) WriteLe32(&spoilt[c.at], ReadLe32(&image[c.at]));
        else spoilt[c.at] ^= 0x10;
        try {
            stubfinish::CompareRebased(image, spoilt);
            ADD_FAILURE() << "passed";
        } catch (const stubfinish::FinishError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace

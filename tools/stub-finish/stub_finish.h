// The last step of the product stub's link (cmake/stub_layout.ld): the
// linked image in, the finished image out, in named steps that each refuse
// what they do not expect. stub_finish.cpp says what each step does and why;
// main.cpp is the command line the i686 build calls, and the unit suite
// calls these steps on small made-up images.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace stubfinish {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// What every step throws on an image it does not expect; the text names
// the problem, without the file's name (the caller adds it).
struct FinishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The headers, with room left for the two section headers the builder may
// add (the archive's, and the resources' when it changes them), fit in one
// unit of this many bytes: the file alignment the layout links with.
constexpr uint32_t kHeaderUnit = 512;

// The layout's symbols (__marlup_*), by name, as RVAs: from the COFF symbol
// table that an unstripped link leaves at the end of the image.
using LayoutSymbols = std::map<std::string, uint32_t>;
LayoutSymbols ReadLayoutSymbols(ByteView linked);

// One line of the budget table: a section of the finished image (or its
// headers), what it takes in the file and in memory, and how much of its
// file data it uses (the rest is padding to the file alignment).
struct SectionUse {
    std::string name;
    uint32_t rawSize = 0;
    uint32_t virtualSize = 0;
    uint32_t used = 0;
};

struct Finished {
    Bytes image;
    std::vector<SectionUse> use;  // the headers first, then each section
};

// The whole step: the image as ld linked it (unstripped, four sections),
// the finished image (two sections, no symbol table, 512 bytes of headers).
Finished Finish(ByteView linked);

// The budget: the finished file may take at most this many bytes.
bool WithinBudget(const Finished& finished, uint32_t budget);
// The per-section table of a finished image against its budget. A
// section's room left is what it can grow by, alone, before the file
// passes the budget: its own padding plus the budget's spare bytes in whole
// file-alignment units (a section grows the file a unit at a time).
// Negative once the file is over: what the section would have to lose.
// The headers' room is what is left of their unit after the two section
// headers kept for the builder.
std::string BudgetTable(const Finished& finished, uint32_t budget);

// The same program linked at two bases (both finished): its relocations
// must name exactly the words that differ, each by the difference of the
// bases. Throws FinishError naming the first word that does not.
void CompareRebased(ByteView image, ByteView rebased);

}  // namespace stubfinish

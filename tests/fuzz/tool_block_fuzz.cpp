// The configuration-block locator on arbitrary files: where the readers
// (info, list, verify, run) and the builder's stub check take the block.
// Whatever the bytes, a block found is the one the loader maps at the start
// of the stub's data, carries the standard marker, and is the only marker
// in the header region; a refusal has its reason; the header CRC read piece
// by piece agrees with the one computed over the whole file.
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/assemble.h"
#include "marlup-sfx/block_place.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/tool_error.h"

using namespace sfxtool;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/marlup-block-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data())) + "/input.exe";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(Path().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    const std::span<const uint8_t> bytes(data, size);

    InputFile file;
    std::string error;
    Check(file.Open(Path(), &error));
    LoadedBlock block;
    if (!FindLoadedBlock(file, &block, &error)) {
        Check(!error.empty());
    } else {
        Check(block.offset + kConfigBlockSize <= size);
        Check(IsStandardMarker(block.bytes));
        Check(std::equal(block.bytes, block.bytes + kConfigBlockSize, data + block.offset));
        BlockPlace place;
        Check(FindBlockPlace(block.image, size, &place, &error));
        Check(place.offset == block.offset && place.offset == LoaderRawOffset(*place.section));
        const uint64_t region = std::min<uint64_t>(block.config.archiveOffset, size);
        for (size_t at : FindMarkers(bytes.first(size_t(region)))) Check(at == block.offset);
        const auto piecewise = ComputeHeaderCrc(file, block);
        const auto whole = ComputeHeaderCrc(bytes, block.config.archiveOffset, block.config.flags);
        if (piecewise && whole) Check(*piecewise == *whole);
    }

    // The builder takes a stub's block by the same rule.
    try {
        const Stub stub = ReadStub(Path());
        BlockPlace place;
        Check(FindBlockPlace(stub.image, size, &place, &error));
        Check(stub.blockOffset == place.offset);
        Check(IsStandardMarker(data + stub.blockOffset));
    } catch (const ToolError&) {
    }
    return 0;
}

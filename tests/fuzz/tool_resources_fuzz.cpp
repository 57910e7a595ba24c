// The builder's resource writer and the icon readers on arbitrary stubs,
// filtered as `build` filters them (ReadStub), and arbitrary icon files.
// Whatever the bytes, each either refuses with its error or gives an image
// that reads back: a PE image whose resource tree holds what was asked for.
//
// The input, in order: a byte choosing the edits (bit 0 version
// information, bit 1 a manifest), two bytes giving the length of an .ico
// file, the .ico file's bytes, then the stub's.
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "marlup-sfx/assemble.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/pe_resources.h"
#include "marlup-sfx/tool_error.h"

using namespace sfxtool;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

const std::string& StubPath() {
    static const std::string path = [] {
        // In TMPDIR when set: the target ends when its time is up, without
        // removing this folder, so the test run gives it one it removes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/marlup-resources-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data())) + "/stub.exe";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t choice = data[0];
    const size_t iconLength = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    const std::vector<uint8_t> iconBytes(data + 3, data + 3 + iconLength);
    const uint8_t* stubBytes = data + 3 + iconLength;
    const size_t stubSize = size - 3 - iconLength;

    ResourceEdits edits;
    IconFile icon;
    std::string why;
    if (ReadIconFile(iconBytes, &icon, &why)) {
        Check(!icon.images.empty());
        edits.icon = icon;
    } else {
        Check(!why.empty());
    }
    const uint16_t numbers[4] = {1, 2, 3, 4};
    if (choice & 1) edits.version = MakeVersionResource({{"ProductName", "fuzz"}, {"FileVersion", "1.2.3.4"}}, numbers, numbers);
    if ((choice & 2) || edits.Empty()) edits.manifest = MakeManifest("asInvoker");

    FILE* out = std::fopen(StubPath().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(stubBytes, 1, stubSize, out);
    std::fclose(out);
    try {
        const Stub stub = ReadStub(StubPath());
        const std::vector<uint8_t> made = ApplyResourceEdits(stub.bytes, stub.path, edits);
        PeImage image;
        Check(ReadPeImage(made, &image, &why));
        std::vector<PeResource> resources;
        Check(ReadResources(made, image, &resources, &why));
        bool group = false, version = false, manifest = false;
        for (const PeResource& r : resources) {
            if (r.typeIsString) continue;
            if (r.type == kRtGroupIcon && edits.icon) {
                std::vector<IconGroupEntry> entries;
                Check(ReadIconGroup(made, image, r, &entries, &why));
                Check(entries.size() == edits.icon->images.size());
                group = true;
            }
            // What was asked for replaces every leaf of its type.
            const auto at = image.RvaToOffset(r.dataRva, r.size);
            if (r.type == kRtVersion && !edits.version.empty()) {
                Check(at && std::vector<uint8_t>(made.begin() + *at, made.begin() + *at + r.size) == edits.version);
                version = true;
            }
            if (r.type == kRtManifest && !edits.manifest.empty()) {
                Check(at && std::string(made.begin() + *at, made.begin() + *at + r.size) == edits.manifest);
                manifest = true;
            }
        }
        Check(group == bool(edits.icon));
        Check(version == !edits.version.empty());
        Check(manifest == !edits.manifest.empty());
    } catch (const ToolError&) {
    }
    return 0;
}

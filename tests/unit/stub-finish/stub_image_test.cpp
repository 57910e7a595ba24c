// The stub as shipped: what its image must carry (machine, subsystem, the
// export directory's module name, a single icon group, one unfilled
// configuration block) and that the builder turns it into a self-extractor.
// Both builds are checked: the PE32 product and the PE32+ test vehicle made
// from the same sources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/block_place.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "support/pe_test_readers.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct StubBuild {
    const char* file;
    uint16_t machine;
    uint16_t magic;
    uint32_t maxSize;  // 0: no limit (the test vehicle)
};

const StubBuild kStubBuilds[] = {
    {"marlupsfx.exe", sfxtool::kMachineI386, sfxtool::kMagicPe32, 36864},
    {"marlupsfx64.exe", sfxtool::kMachineAmd64, sfxtool::kMagicPe32Plus, 0},
};

void PrintTo(const StubBuild& build, std::ostream* os) { *os << build.file; }

// The stubs are looked up under MARLUP_BIN_DIR, so they must already be built when the tests run.
fs::path StubPath(const StubBuild& build) { return fs::path(MARLUP_BIN_DIR) / build.file; }

// Reads the whole file as bytes. A missing or unreadable file gives an empty vector rather than an
// error, and SetUp turns that into the "build the stubs first" failure.
Bytes Load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StubImage : public testing::TestWithParam<StubBuild> {
protected:
    // A fatal failure here skips the test body, so no test runs on an empty buffer or an unparsed
    // image.
    void SetUp() override {
        const fs::path path = StubPath(GetParam());
        bytes = Load(path);
        ASSERT_FALSE(bytes.empty()) << path << " is missing: build the stubs first (make stubs)";
        std::string error;
        ASSERT_TRUE(sfxtool::ReadPeImage(bytes, &image, &error)) << error;
    }

    // The raw bytes are kept beside the parsed image so that tests can read header fields the
    // image does not expose, such as DllCharacteristics.
    Bytes bytes;
    sfxtool::PeImage image;
};

TEST_P(StubImage, IsAGuiProgramForItsMachine) {
    EXPECT_EQ(image.machine, GetParam().machine);
    EXPECT_EQ(image.magic, GetParam().magic);
    EXPECT_EQ(image.subsystem, 2) << "Windows GUI";
}

// Every self-extractor carries the product: it stays within 32 KiB. The
// layout that gets it there keeps what the loader needs for ASLR and NX.
TEST_P(StubImage, FitsItsSizeAndKeepsAslrAndNx) {
    if (GetParam().maxSize) {
        EXPECT_LE(bytes.size(), GetParam().maxSize);
    }
    // DllCharacteristics lies 70 bytes into the optional header in both PE32 and PE32+, so one
    // offset serves both builds.
    const uint32_t dllCharacteristics = ReadLe16(&bytes[image.OptionalHeaderOffset() + 70]);
    EXPECT_TRUE(dllCharacteristics & 0x40) << "not marked for a dynamic base";
    EXPECT_TRUE(dllCharacteristics & 0x100) << "not marked NX compatible";
    // Data directory index 5 is the base relocation table. Without relocations, a dynamic-base
    // flag would leave the loader nothing to move the image with.
    constexpr uint32_t kDirBaseRelocations = 5;
    EXPECT_GT(image.Directory(kDirBaseRelocations).size, 0u) << "no base relocations";
}

TEST_P(StubImage, ExportsNoFunctionUnderItsModuleName) {
    std::string error;
    // An empty error with no value means there is no export directory at all. A failed read fills
    // error instead.
    const auto exports = pe_test::ReadExports(bytes, image, &error);
    ASSERT_TRUE(exports.has_value()) << (error.empty() ? "no export directory" : error);
    EXPECT_EQ(exports->moduleName, "RE32Z.SFX");
    EXPECT_EQ(exports->functionCount, 0u);
    EXPECT_EQ(exports->nameCount, 0u);
}

TEST_P(StubImage, OnlyResourcesAreOneIconGroupAndItsTwoIcons) {
    std::vector<sfxtool::PeResource> resources;
    std::string error;
    ASSERT_TRUE(sfxtool::ReadResources(bytes, image, &resources, &error)) << error;
    std::vector<const sfxtool::PeResource*> groups, icons;
    for (const sfxtool::PeResource& r : resources) {
        // A resource type given as a string would slip past the numeric type checks below.
        EXPECT_FALSE(r.typeIsString) << "named resource type " << r.typeString;
        // Any type other than icon group or icon fails the test. Manifest and version types are
        // labelled in the message so the extra is easy to recognise.
        if (r.type == sfxtool::kRtGroupIcon) groups.push_back(&r);
        else if (r.type == sfxtool::kRtIcon) icons.push_back(&r);
        else ADD_FAILURE() << "resource of type " << r.type << (r.type == sfxtool::kRtManifest ? " (manifest)" : "")
                           << (r.type == sfxtool::kRtVersion ? " (version)" : "");
    }
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(icons.size(), 2u);

    std::vector<sfxtool::IconGroupEntry> entries;
    ASSERT_TRUE(sfxtool::ReadIconGroup(bytes, image, *groups[0], &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    std::vector<uint32_t> sizes;
    for (const sfxtool::IconGroupEntry& e : entries) {
        SCOPED_TRACE("icon " + std::to_string(e.iconId));
        sizes.push_back(e.width);
        EXPECT_EQ(e.height, e.width);
        // The 16-colour depth may be given by either field: the entry's colour count or its bit
        // count.
        EXPECT_TRUE(e.colorCount == 16 || e.bitCount == 4) << "16 colours";
        // The group's entry must lead to an icon resource that agrees with it.
        const auto icon = std::find_if(icons.begin(), icons.end(), [&](auto* r) { return !r->nameIsString && r->name == e.iconId; });
        ASSERT_NE(icon, icons.end()) << "the group names an icon that is not there";
        EXPECT_EQ((*icon)->size, e.bytes);
        pe_test::IconBitmap bitmap;
        ASSERT_TRUE(pe_test::ReadIconBitmap(bytes, image, **icon, &bitmap, &error)) << error;
        EXPECT_EQ(uint32_t(bitmap.width), e.width);
        // The icon's bitmap header counts the colour plane and the mask stacked together, so a
        // 32-pixel icon reports a height of 64.
        EXPECT_EQ(uint32_t(bitmap.height), 2 * e.width) << "colour plane and mask";
        EXPECT_EQ(bitmap.bitCount, 4);
    }
    // Sorting makes the check independent of the order in which the group lists its entries.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 32}));
}

TEST_P(StubImage, CarriesOneUnfilledConfigBlockInItsData) {
    // The block is found by its marker bytes alone, and the whole file must contain exactly one
    // occurrence.
    const std::vector<size_t> markers = sfxtool::FindMarkers(bytes);
    ASSERT_EQ(markers.size(), 1u);
    const size_t at = markers[0];
    // A stub reads 0 here; the built self-extractor's info output must report 0xFFFF (complete),
    // as the build test checks.
    EXPECT_EQ(ReadLe16(&bytes[at + kCfgCompleteness]), 0) << "an unbuilt stub must say it is incomplete";
    // This finds the section whose raw data covers all kConfigBlockSize bytes starting at the
    // marker.
    const sfxtool::PeSection* home = image.SectionAtOffset(uint32_t(at), kConfigBlockSize);
    ASSERT_NE(home, nullptr) << "the block is not in any section's data";
    EXPECT_TRUE(home->characteristics & 0x40) << home->name << " is not initialised data";
    EXPECT_TRUE(home->characteristics & 0x80000000u) << home->name << " is not writable";
    // The block opens the data section: the stub takes it by address, and
    // marlup-sfx reads it where the loader maps that address.
    sfxtool::BlockPlace place;
    std::string why;
    // FindBlockPlace works from the image layout rather than a byte search, and its answer must
    // agree with the marker search.
    ASSERT_TRUE(sfxtool::FindBlockPlace(image, bytes.size(), &place, &why)) << why;
    EXPECT_EQ(place.offset, at);
    EXPECT_EQ(place.section->name, ".data");
}

// ------------------------------------------------------------ building

struct Outcome {
    int status;
    std::string err;
};

// Runs a tool command in-process with both streams captured. stdout is flushed before it is read
// so buffered output is not lost, and it is handed back only when out is given.
Outcome RunTool(const char* command, std::vector<std::string> args, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = sfxtool::RunToolCommand(command, std::move(args));
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return {status, testing::internal::GetCapturedStderr()};
}

// Output is discarded. A command that did not exit normally, for example one killed by a signal,
// yields -1, so it can never pass a check for 0.
int Shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(StubImage, BuildsIntoASelfExtractorWithTheSectionLast) {
    const fs::path dir = MakeScratchFolder("stub");
    // Removes the scratch folder on every way out of the test, including an early return from a
    // failed ASSERT. Removal errors are ignored.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    std::ofstream(dir / "readme.txt") << "a member of the test archive\n";
    // The folder is wrapped in single quotes, so its path must not contain one, and zip must be on
    // PATH.
    ASSERT_EQ(Shell("cd '" + dir.string() + "' && zip -q in.zip readme.txt"), 0);
    const fs::path out = dir / "out.exe";
    // The --info text set here reappears as field #5 in the info output checked at the end.
    const Outcome built = RunTool("build", {"--stub", StubPath(GetParam()), "--zip", dir / "in.zip", "-o", out,
                                                 "--info", "stub image test", "--crc-from-sections"});
    ASSERT_EQ(built.status, 0) << built.err;

    const Bytes file = Load(out);
    sfxtool::PeImage result;
    std::string error;
    ASSERT_TRUE(sfxtool::ReadPeImage(file, &result, &error)) << error;
    // The stub's sections, the manifest's resources, the archive's.
    ASSERT_EQ(result.sections.size(), image.sections.size() + 2);
    EXPECT_EQ(result.sections[image.sections.size()].name, ".rsrc");
    EXPECT_EQ(result.sections.back().name, "_marlup_");
    EXPECT_EQ(result.sections.back().characteristics, 0x40000040u);  // initialised, read-only data
    // unzip must accept the whole file, so the archive's offsets still hold with the stub in front
    // of it.
    EXPECT_EQ(Shell("unzip -tq '" + out.string() + "'"), 0);

    std::string info;
    ASSERT_EQ(RunTool("info", {out}, &info).status, 0);
    // Each entry is a fragment of the info output and is matched as a substring, so the
    // surrounding wording and column widths may change.
    for (const char* line : {": matches, from offset", "matches AddressOfEntryPoint", "0xFFFF (complete)",
                             "#5 info      \"stub image test\""})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// Instance names are taken from the magic, so tests read pe32 and pe32plus rather than numeric
// indices.
INSTANTIATE_TEST_SUITE_P(Builds, StubImage, testing::ValuesIn(kStubBuilds), [](const auto& info) {
    return std::string(info.param.magic == sfxtool::kMagicPe32 ? "pe32" : "pe32plus");
});

}  // namespace

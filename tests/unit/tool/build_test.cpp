// marlup-sfx build and info, on stand-in stubs compiled here (PE32 and
// PE32+) so that the builder is tried independently of the real stub, with
// Info-ZIP's zip and unzip as the outside judges of the archives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ file helpers

struct Scratch {
    fs::path dir;
    Scratch() {
        // The folder name is built by MakeScratchFolder from the tag "builder".
        dir = MakeScratchFolder("builder");
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing while static objects are
        // being destroyed at exit.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const fs::path& ScratchDir() {
    // A function-local static is created on the first call and removed at program exit. Every test
    // therefore shares one folder, which is what lets StandInStub compile each stub only once per
    // run.
    static Scratch scratch;
    return scratch.dir;
}

// A fresh folder for one test, so that leftovers can be counted.
fs::path FreshDir(const std::string& name) {
    // The counter grows on every call, so two calls with the same name get different folders, e.g.
    // "crc-1" and then "crc-2". A refusal test can then count the files in its folder without
    // seeing another test's files.
    static int serial = 0;
    fs::path dir = ScratchDir() / (name + "-" + std::to_string(++serial));
    // create_directories also tolerates a parent that already exists, which is always the case for
    // the shared scratch folder.
    fs::create_directories(dir);
    return dir;
}

Bytes Load(const fs::path& path) {
    // A file that cannot be opened gives an empty vector, because a failed stream's iterator
    // compares equal to the end iterator at once.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const fs::path& path, const Bytes& bytes) {
    // The temporary ofstream truncates any existing file and is closed at the end of the
    // statement, so the bytes are on disk when Save returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Save(const fs::path& path, const std::string& text) { Save(path, Bytes(text.begin(), text.end())); }

// Wraps text in single quotes for a POSIX shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'. Paths with spaces or quotes then reach zip, unzip
// and the compilers as one argument.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int Shell(const std::string& command) {
    // Both output streams of the command are thrown away, and only the exit code is kept. The
    // result is -1 when the shell did not exit normally, for example after a signal.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(const std::string& command) {
    std::string out;
    // Only the command's standard output is read; callers that also want its errors add 2>&1
    // themselves. If popen fails, the result is an empty string.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        // The exit status from pclose is dropped, because callers of ShellOutput only compare the
        // text.
        pclose(p);
    }
    return out;
}

// The result of one in-process command: its exit code and everything it printed to each stream.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome Tool(const char* command, std::vector<std::string> args) {
    Outcome outcome;
    // Both streams are captured around the call, so the tests can demand that a refusal prints
    // nothing on stdout and exactly one line on stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.status = sfxtool::RunToolCommand(command, std::move(args));
    // Output written through C stdio may still sit in a buffer; flushing it first makes sure it is
    // part of the captured text.
    std::fflush(stdout);
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

Outcome Build(const fs::path& stub, const fs::path& zip, const fs::path& out, std::vector<std::string> options = {}) {
    // The required arguments come first and the per-test options after them, so an option case can
    // still add stray operands such as "extra.zip".
    std::vector<std::string> args = {"--stub", stub, "--zip", zip, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    return Tool("build", args);
}

// info takes the file to inspect as its only operand.
Outcome Info(const fs::path& file) { return Tool("info", {file}); }

// ------------------------------------------------------------ stand-in stubs

// A program with a 60-byte block in its initialised data, marker first and
// the reserved stretches patterned, so that a builder that writes over them
// shows.
const char kStandInSource[] = R"(
__attribute__((used)) unsigned char ConfigBlock[60] = {
    'V', 'Q', 'D', 1, 's', 'f', 'x', 2,
    [32] = 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
    [44] = 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9,
    [58] = 0xC0, 0xC1 };
int start(void) { return ConfigBlock[42]; }
)";

// The two PE flavours the builder must handle: 32-bit (PE32) and 64-bit (PE32+).
enum class Arch { kPe32, kPe32Plus };

const char* ArchName(Arch arch) { return arch == Arch::kPe32 ? "pe32" : "pe32plus"; }
// googletest calls PrintTo when it prints a parameter, so failure messages read "pe32" rather than
// raw enum bytes.
void PrintTo(Arch arch, std::ostream* os) { *os << ArchName(arch); }

// Compiled once per run; `symbols` keeps the COFF symbol table that the
// linker puts after the last section.
fs::path StandInStub(Arch arch, bool symbols = false) {
    // Each combination of architecture and symbols gets its own file name, e.g.
    // "standin-pe32plus-g.exe". The exists check then makes each of the four variants compile at
    // most once per run.
    const fs::path path = ScratchDir() / (std::string("standin-") + ArchName(arch) + (symbols ? "-g" : "") + ".exe");
    if (!fs::exists(path)) {
        const fs::path source = ScratchDir() / "standin.c";
        // The C source is written once and shared by all four compilations.
        if (!fs::exists(source)) Save(source, std::string(kStandInSource));
        // The MinGW-w64 cross compilers turn the same source into a 32-bit or a 64-bit Windows
        // image.
        const std::string compiler = arch == Arch::kPe32 ? "i686-w64-mingw32-gcc" : "x86_64-w64-mingw32-gcc";
        // No C start-up code, as in the stub: its block then opens the data
        // section, where a stub's block is taken from.
        const std::string entry = arch == Arch::kPe32 ? "_start" : "start";
        // -nostdlib links no library at all, and -Wl,-e names the entry symbol. -s strips the
        // symbol table, while -g keeps it together with debug data, which is how the symbols
        // variant is produced.
        const int status = Shell(compiler + " -Os -nostartfiles -nostdlib -Wl,-e," + entry + " " +
                                 (symbols ? "-g " : "-s ") + Quote(source) + " -o " + Quote(path));
        // EXPECT rather than ASSERT: the function still returns the path, and the missing file
        // then makes the calling test fail when it loads the stub.
        EXPECT_EQ(status, 0) << compiler << " could not build the stand-in stub";
    }
    return path;
}

sfxtool::PeImage ReadImage(const Bytes& file) {
    sfxtool::PeImage image;
    std::string error;
    // A file that does not parse is reported as a failure, but the caller still receives a default
    // image so it can go on.
    EXPECT_TRUE(sfxtool::ReadPeImage(file, &image, &error)) << error;
    return image;
}

size_t BlockOffset(const Bytes& file) {
    // When no marker is found, the failed expectation is recorded and offset 0 is returned. Field
    // reads then stay inside the file instead of indexing past its end.
    const auto at = sfxtool::FindFirstMarker(file);
    EXPECT_TRUE(at.has_value());
    return at.value_or(0);
}

// Reads a little-endian 32-bit block field at its offset from the marker. The marker is searched
// for again on every call, so the function also works on bytes a test has just changed.
uint32_t Field32(const Bytes& file, uint32_t field) { return ReadLe32(&file[BlockOffset(file) + field]); }

// ------------------------------------------------------------ hand-made archives

// Stored members, written record by record, with the knobs the builder must
// react to.
struct ZipRecipe {
    // Two small members, one of them in a subfolder, so that names with a slash are covered too.
    std::vector<std::pair<std::string, std::string>> members = {{"one.txt", "first member\n"},
                                                                {"two/two.txt", "second member\n"}};
    std::string prefix;               // bytes before the first record
    bool offsetsFromFileStart = false;  // stored offsets count the prefix
    std::string comment;
    std::string trailer;              // bytes after the end record
    bool zip64Locator = false;
    bool zip64Extra = false;
    uint16_t endRecordDisk = 0;
    int32_t centralOffsetSkew = 0;    // damage: stored directory offset off by this
};

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

std::string MakeZip(const ZipRecipe& r) {
    std::string archive, central;
    // The shift is nonzero only when offsetsFromFileStart is set. For example, with a 100-byte
    // prefix the first local header is recorded at offset 100 instead of 0, and the central
    // directory offset moves by 100 as well.
    const uint32_t shift = r.offsetsFromFileStart ? uint32_t(r.prefix.size()) : 0;
    for (const auto& [name, data] : r.members) {
        // The CRC-32 is computed with zlib over the member data. Members are stored uncompressed,
        // so this is also the CRC of the stored bytes.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        const uint32_t offset = uint32_t(archive.size()) + shift;
        std::string common;
        // These fields are shared by the local and the central header: flags, method, time, date,
        // CRC, the two sizes (equal for stored data) and the name length.
        Put16(common, 0);  // flags
        Put16(common, 0);  // stored
        Put16(common, 0x6000);  // time
        Put16(common, 0x5A21);  // date
        Put32(common, crc);
        Put32(common, uint32_t(data.size()));
        Put32(common, uint32_t(data.size()));
        Put16(common, uint16_t(name.size()));
        std::string extra;
        // A ZIP64 extended-information field (header ID 1, 8 bytes of data) carrying the size. It
        // goes only into the central header; the local header keeps an empty extra field.
        if (r.zip64Extra) Put16(extra, 0x0001), Put16(extra, 8), Put32(extra, uint32_t(data.size())), Put32(extra, 0);

        Put32(archive, 0x04034B50);
        // Version needed to extract: 10.
        Put16(archive, 10);
        archive += common;
        // The local extra-field length is always 0.
        Put16(archive, 0);
        archive += name + data;

        Put32(central, 0x02014B50);
        // Version made by (20), then version needed (10).
        Put16(central, 20);
        Put16(central, 10);
        central += common;
        Put16(central, uint16_t(extra.size()));
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0);  // external attributes
        Put32(central, offset);
        central += name + extra;
    }
    // The directory's offset is captured before the directory is appended, so it points at the
    // first central header. A nonzero skew, such as 7 for the damaged case, makes it point into
    // the wrong bytes.
    const uint32_t centralOffset = uint32_t(archive.size()) + shift + uint32_t(r.centralOffsetSkew);
    archive += central;
    if (r.zip64Locator) {
        // A 20-byte ZIP64 end-of-central-directory locator: its signature, then zeros for the disk
        // and the relative offset, then 1 for the total number of disks. It is placed right before
        // the end record, where tools look for it.
        Put32(archive, 0x07064B50);
        Put32(archive, 0);
        Put32(archive, 0);
        Put32(archive, 0);
        Put32(archive, 1);
    }
    // The end record takes 22 bytes plus the comment that follows it.
    Put32(archive, 0x06054B50);
    // Both the number of this disk and the disk where the directory starts are set to
    // endRecordDisk. A value of 1 makes the archive look like one part of a split set.
    Put16(archive, r.endRecordDisk);
    Put16(archive, r.endRecordDisk);
    Put16(archive, uint16_t(r.members.size()));
    Put16(archive, uint16_t(r.members.size()));
    Put32(archive, uint32_t(central.size()));
    Put32(archive, centralOffset);
    Put16(archive, uint16_t(r.comment.size()));
    // The comment directly follows the end record, as its length field says. The trailer comes
    // after the comment, and the prefix goes before the first record.
    return r.prefix + archive + r.comment + r.trailer;
}

fs::path SaveZip(const fs::path& dir, const ZipRecipe& recipe) {
    // The archive is always named in.zip, so a second call in the same folder replaces the first.
    const fs::path path = dir / "in.zip";
    Save(path, MakeZip(recipe));
    return path;
}

// The central directory of a built file, read the plain way: from the end
// record the block points at.
struct CentralEntry {
    std::string name;
    uint32_t localOffset;
    // fieldAt lets the placement test skip exactly the four bytes the builder is allowed to
    // rewrite.
    size_t fieldAt;  // file offset of the stored local-header offset
};

std::vector<CentralEntry> CentralDirectory(const Bytes& file, uint32_t endRecord) {
    std::vector<CentralEntry> entries;
    // The end record holds the total number of entries at +10 and the directory's file offset at
    // +16. In a built file, the offset at +16 is the relocated one.
    const uint16_t count = ReadLe16(&file[endRecord + 10]);
    size_t at = ReadLe32(&file[endRecord + 16]);
    // The loop stops after count entries, or earlier when a 46-byte fixed header would not fit in
    // the file.
    for (uint16_t i = 0; i < count && at + 46 <= file.size(); ++i) {
        EXPECT_EQ(ReadLe32(&file[at]), 0x02014B50u) << "central header " << i;
        // The name length is at +28, the extra-field length at +30 and the comment length at +32.
        // The local-header offset is at +42, and the name itself starts at +46.
        const uint16_t n = ReadLe16(&file[at + 28]), x = ReadLe16(&file[at + 30]), c = ReadLe16(&file[at + 32]);
        entries.push_back({std::string(reinterpret_cast<const char*>(&file[at + 46]), n), ReadLe32(&file[at + 42]), at + 42});
        // Moves to the next central header, past the fixed part and the three variable-length
        // fields.
        at += 46 + n + x + c;
    }
    return entries;
}

// The header CRC as the self-extractor checks it, written out step by step.
uint32_t StubHeaderCrc(const Bytes& file, uint32_t flags) {
    // The covered region ends where the archive begins, so nothing in the archive is ever part of
    // the header CRC.
    const uint32_t n = Field32(file, kCfgArchiveOffset);
    Bytes region(file.begin(), file.begin() + n);
    // The marker is searched for within the region only. Its position p is where the block starts.
    const size_t p = std::search(region.begin(), region.end(), sfxtool::kConfigMarker, sfxtool::kConfigMarker + 8) -
                     region.begin();
    // The four bytes after the 8-byte marker are counted as zero, so the value written there does
    // not feed into its own checksum.
    std::fill_n(region.begin() + p + 8, 4, 0);
    // With the from-sections flag, hashing starts 248 bytes past the offset stored at 0x3C, the
    // DOS header field that locates the NT headers. For example, 0x80 there gives a start of
    // 0x178. Without the flag, hashing starts at byte 0.
    const uint32_t s = (flags & kSfxCrcFromSections) ? ReadLe32(&region[0x3C]) + 248 : 0;
    // The CRC covers bytes s up to, but not including, n.
    return uint32_t(crc32(0, region.data() + s, n - s));
}

// ------------------------------------------------------------ round trip

class BuilderRoundTrip : public testing::TestWithParam<Arch> {};

TEST_P(BuilderRoundTrip, MakesAFileThatZipToolsAndTheStubAgreeOn) {
    const fs::path dir = FreshDir("roundtrip");
    const fs::path content = dir / "content";
    fs::create_directories(content / "sub");
    std::string text;
    // About 30 KB of repetitive lines, which zip can compress well.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    std::string noise;
    uint32_t seed = 12345;
    // A linear congruential generator; each step's top byte is kept. This gives 4000 bytes that
    // look random but are the same on every run, and they may compress poorly.
    for (int i = 0; i < 4000; ++i) noise += char((seed = seed * 1103515245 + 12345) >> 24);
    Save(content / "a.txt", text);
    Save(content / "empty.txt", std::string());
    Save(content / "sub" / "noise.bin", noise);
    // Running zip inside the content folder makes the names relative: "a.txt", "empty.txt",
    // "sub/noise.bin". The archive is written one level up, as in.zip.
    ASSERT_EQ(Shell("cd " + Quote(content) + " && zip -qr ../in.zip ."), 0);

    const fs::path stub = StandInStub(GetParam());
    const fs::path out = dir / "out.exe";
    // Without the manifest every build carries (windows_check_test.cpp), so
    // that the stub's own bytes can be compared.
    const Outcome built = Build(stub, dir / "in.zip", out,
                                {"--folder", "C:\\Program Files\\Demo", "--notice", "Install \"Demo\"?", "--notice-buttons",
                                 "yesno", "--caption", "Demo setup", "--caption-title", "--info", "line 1\nline 2",
                                 "--overwrite", "--unattended", "--manifest", "none"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");

    // Outside judges: the result is an archive without warnings, same data.
    EXPECT_EQ(Shell("unzip -tq " + Quote(out)), 0);
    EXPECT_EQ(Shell("unzip -l " + Quote(out)), 0);
    // unzip -p writes one member to stdout, so its contents can be compared byte for byte with
    // what was zipped.
    EXPECT_EQ(ShellOutput("unzip -p " + Quote(out) + " a.txt"), text);
    EXPECT_EQ(ShellOutput("unzip -p " + Quote(out) + " sub/noise.bin"), noise);

    const Bytes before = Load(stub);
    const Bytes after = Load(out);
    const sfxtool::PeImage stubImage = ReadImage(before);
    const sfxtool::PeImage image = ReadImage(after);

    // The appended section and the headers that describe it.
    ASSERT_EQ(image.sections.size(), stubImage.sections.size() + 1);
    const sfxtool::PeSection& last = image.sections.back();
    EXPECT_EQ(last.name, "_marlup_");
    EXPECT_EQ(last.characteristics, 0x40000040u);  // initialised, read-only data: never written or run
    // The new section's data starts at the end of the stub's section data, rounded up to the file
    // alignment.
    EXPECT_EQ(last.rawOffset, sfxtool::AlignUp(stubImage.RawDataEnd(), image.fileAlignment));
    // The section ends exactly at the end of the file, so no byte of the output lies outside a
    // section.
    EXPECT_EQ(last.rawOffset + last.rawSize, after.size());
    EXPECT_EQ(last.rawSize % image.fileAlignment, 0u);
    // Its virtual address follows the stub's last section, rounded up to the section alignment.
    // SizeOfImage is then rounded up past the new section's end.
    EXPECT_EQ(last.virtualAddress, sfxtool::AlignUp(stubImage.VirtualEnd(), image.sectionAlignment));
    EXPECT_EQ(image.sizeOfImage, sfxtool::AlignUp(last.virtualAddress + last.virtualSize, image.sectionAlignment));

    // The block, field by field, against the file itself.
    const size_t block = BlockOffset(after);
    // These block fields are file offsets into the output, not virtual addresses.
    const uint32_t archiveOffset = Field32(after, kCfgArchiveOffset);
    const uint32_t stringsOffset = Field32(after, kCfgStringsOffset);
    const uint32_t endRecord = Field32(after, kCfgEndRecordOffset);
    // The texts, when there are any, open the new section, and the archive follows them.
    EXPECT_EQ(stringsOffset, last.rawOffset);
    const std::string strings(after.begin() + stringsOffset, after.begin() + archiveOffset);
    std::string expected;
    // The expected order is folder, an unused slot, notice, caption and info. Each text is
    // NUL-terminated, and the unused slot still takes one terminator.
    for (const char* t : {"C:\\Program Files\\Demo", "", "Install \"Demo\"?", "Demo setup", "line 1\nline 2"})
        expected += std::string(t) + '\0';
    EXPECT_EQ(strings, expected);
    EXPECT_EQ(ReadLe32(&after[archiveOffset]), 0x04034B50u);
    ASSERT_EQ(ReadLe32(&after[endRecord]), 0x06054B50u);
    // The end record's comment length is at +20, so the end record with its comment finishes
    // exactly where the section's virtual size ends.
    EXPECT_EQ(endRecord + 22 + ReadLe16(&after[endRecord + 20]), stringsOffset + last.virtualSize)
        << "the section's virtual size ends with the end record";
    // The total is the sum of the members' uncompressed sizes; the empty file adds 0.
    EXPECT_EQ(Field32(after, kCfgTotalSize), text.size() + noise.size());
    EXPECT_EQ(Field32(after, kCfgFlags), kSfxOverwrite | kSfxCustomCaption | kSfxUnattended | kSfxCaptionAsTitle |
                                             kSfxNoticeQuestion | kSfxCrcFromSections);
    EXPECT_EQ(ReadLe16(&after[block + kCfgCompleteness]), 0xFFFF);
    // The block keeps a copy of the stub's AddressOfEntryPoint.
    EXPECT_EQ(Field32(after, kCfgEntryPoint), stubImage.entryPoint);
    EXPECT_EQ(Field32(after, kCfgHeaderCrc), StubHeaderCrc(after, kSfxCrcFromSections));

    // Every other byte of the stub is as it was: only the section count,
    // the image sizes, the checksum, the new section header and the block's
    // fields change. The checksum is the one osslsigncode computes.
    EXPECT_EQ(ShellOutput("osslsigncode verify -in " + Quote(out) + " 2>&1").find("invalid PE checksum"), std::string::npos);
    // Each entry is a pair of a start offset and a length in the stub's bytes. The new section
    // header is written into the room just past the old section table.
    std::vector<std::pair<size_t, size_t>> changed = {
        {stubImage.ntOffset + sfxtool::kNtFileHeader + sfxtool::kFhNumberOfSections, 2},
        {stubImage.OptionalHeaderOffset() + sfxtool::kOhCheckSum, 4},
        {stubImage.OptionalHeaderOffset() + sfxtool::kOhSizeOfInitializedData, 4},
        {stubImage.OptionalHeaderOffset() + sfxtool::kOhSizeOfImage, 4},
        {stubImage.SectionTableEnd(), sfxtool::kSectionHeaderSize},
        {block + kCfgHeaderCrc, kCfgReserved1 - kCfgHeaderCrc},
        {block + kCfgCompleteness, 2},
        {block + kCfgEntryPoint, 4},
    };
    // Only the stub's own raw data is compared; everything after it belongs to the new section.
    for (size_t i = 0; i < stubImage.RawDataEnd(); ++i) {
        const bool expected = std::any_of(changed.begin(), changed.end(),
                                          [&](auto range) { return i >= range.first && i < range.first + range.second; });
        if (!expected) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i << " of the stub changed";
        }
    }

    // info tells all of it back.
    const Outcome info = Info(out);
    ASSERT_EQ(info.status, 0) << info.err;
    // info prints texts with C-style escapes, which is why backslashes and quotes appear doubled
    // here.
    for (const char* line : {"#1 folder    \"C:\\\\Program Files\\\\Demo\"", "#2 unused    \"\"",
                             "#3 notice    \"Install \\\"Demo\\\"?\"", "#4 caption   \"Demo setup\"",
                             "#5 info      \"line 1\\nline 2\"", "overwrite", "caption-title", "unattended",
                             "notice-question", "0xFFFF (complete)", "matches AddressOfEntryPoint", ", after the NT headers",
                             "signing         possible"})
        EXPECT_NE(info.out.find(line), std::string::npos) << "info lacks: " << line << "\n" << info.out;
    EXPECT_NE(info.out.find("archive offset  " + std::to_string(archiveOffset)), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("total size      " + std::to_string(text.size() + noise.size())), std::string::npos);
}

// Without any text, the strings offset stays 0, and the archive starts at the very beginning of
// the new section.
TEST_P(BuilderRoundTrip, WithoutTextsTheArchiveOpensTheSection) {
    const fs::path dir = FreshDir("nostrings");
    const fs::path out = dir / "out.exe";
    ASSERT_EQ(Build(StandInStub(GetParam()), SaveZip(dir, {}), out).status, 0);
    const Bytes file = Load(out);
    EXPECT_EQ(Field32(file, kCfgStringsOffset), 0u);
    EXPECT_EQ(Field32(file, kCfgArchiveOffset), ReadImage(file).sections.back().rawOffset);
    EXPECT_EQ(Shell("unzip -tq " + Quote(out)), 0);
    EXPECT_NE(Info(out).out.find("strings         none"), std::string::npos);
}

TEST_P(BuilderRoundTrip, StubWithASymbolTableLosesItAndStillWorks) {
    const fs::path dir = FreshDir("symbols");
    const fs::path stub = StandInStub(GetParam(), true);
    const sfxtool::PeImage stubImage = ReadImage(Load(stub));
    // If the compiler had dropped the symbols anyway, the test would pass without proving
    // anything, so that case is refused up front.
    ASSERT_GT(stubImage.symbolTableOffset, 0u) << "the stand-in should carry symbols for this test";
    // With the manifest (a resource section after the stub's) and without.
    for (const bool manifest : {true, false}) {
        const fs::path out = dir / (manifest ? "out.exe" : "bare.exe");
        std::vector<std::string> options = {"--info", "x"};
        if (!manifest) options.insert(options.end(), {"--manifest", "none"});
        ASSERT_EQ(Build(stub, SaveZip(dir, {}), out, options).status, 0);
        const Bytes file = Load(out);
        const sfxtool::PeImage image = ReadImage(file);
        // Both the pointer to the symbol table and the symbol count must be zero, so nothing in
        // the output points past a section into removed bytes.
        EXPECT_EQ(image.symbolTableOffset, 0u) << manifest;
        EXPECT_EQ(ReadLe32(&file[image.ntOffset + sfxtool::kNtFileHeader + sfxtool::kFhNumberOfSymbols]), 0u) << manifest;
        // The first section that was not in the stub: ".rsrc" when a manifest is added, otherwise
        // the archive section.
        const sfxtool::PeSection& first = image.sections[stubImage.sections.size()];
        EXPECT_EQ(first.name, manifest ? ".rsrc" : "_marlup_");
        // Without symbols, the first new section starts at the aligned end of the stub's section
        // data, just as it does for a stub built with -s.
        EXPECT_EQ(first.rawOffset, sfxtool::AlignUp(stubImage.RawDataEnd(), image.fileAlignment)) << manifest;
        EXPECT_EQ(Shell("unzip -tq " + Quote(out)), 0);
    }
}

// The generator names the instances "pe32" and "pe32plus" in test output.
INSTANTIATE_TEST_SUITE_P(Stubs, BuilderRoundTrip, testing::Values(Arch::kPe32, Arch::kPe32Plus),
                         [](const auto& info) { return std::string(ArchName(info.param)); });

// ------------------------------------------------------------ option bits

struct FlagCase {
    std::vector<std::string> options;
    uint32_t flags;
};

// Every self-extractor may be signed unless asked otherwise: the header CRC
// starts after the NT headers (0x800) by default.
TEST(BuilderFlags, EachOptionSetsItsBit) {
    // The expected bits, as this table records them: --overwrite 0x2, --caption 0x10,
    // --password-prompt 0x100, --unattended 0x200, --caption-title 0x40000, yesno 0x80000 and
    // okcancel 0x180000. Of the two CRC options, the one given last wins, and --flags adds its
    // hexadecimal value. --no-crc leaves the flags unchanged, and its effect on the CRC field is
    // tested further down.
    const FlagCase cases[] = {
        {{}, 0x800},
        {{"--overwrite"}, 0x802},
        {{"--caption", "C"}, 0x810},
        {{"--password-prompt"}, 0x900},
        {{"--unattended"}, 0xA00},
        {{"--crc-from-start"}, 0},
        {{"--crc-from-start", "--overwrite"}, 0x2},
        {{"--crc-from-sections"}, 0x800},
        {{"--crc-from-start", "--crc-from-sections"}, 0x800},
        {{"--crc-from-sections", "--crc-from-start"}, 0},
        {{"--caption", "C", "--caption-title"}, 0x40810},
        {{"--caption", "", "--caption-title"}, 0x40810},
        {{"--notice-buttons", "ok"}, 0x800},
        {{"--notice-buttons", "yesno"}, 0x80800},
        {{"--notice-buttons", "okcancel"}, 0x180800},
        {{"--notice-buttons", "okcancel", "--notice-buttons", "yesno"}, 0x80800},
        {{"--flags", "1000", "--crc-from-start"}, 0x1000},
        {{"--flags", "0x8000", "--overwrite"}, 0x8802},
        {{"--no-crc"}, 0x800},
    };
    const fs::path dir = FreshDir("flags");
    const fs::path zip = SaveZip(dir, {});
    // Each case rebuilds the same out.exe from the one shared archive.
    for (const FlagCase& c : cases) {
        std::string label;
        // The options joined into one label, so a failure names the case that produced it.
        for (const std::string& o : c.options) label += o + " ";
        const fs::path out = dir / "out.exe";
        const Outcome built = Build(StandInStub(Arch::kPe32), zip, out, c.options);
        ASSERT_EQ(built.status, 0) << label << built.err;
        EXPECT_EQ(Field32(Load(out), kCfgFlags), c.flags) << label;
    }
}

// ------------------------------------------------------------ header CRC

enum class Touch { kTimeStamp, kCheckSum, kSectionTable, kStubData, kConfigStrings, kArchive };

struct CrcCase {
    const char* name;
    bool fromSections;
    Touch touch;
    bool stillValid;
};

// Picks one byte in each region. For the section table, it is the second byte of the first
// header's name. For the stub data, it is 3 bytes into the first section. For the strings, it is
// the first byte of the folder text. For the archive, it is 20 bytes into the first local header.
size_t TouchedByte(const Bytes& file, Touch touch) {
    const sfxtool::PeImage image = ReadImage(file);
    switch (touch) {
        case Touch::kTimeStamp: return image.ntOffset + sfxtool::kNtFileHeader + sfxtool::kFhTimeDateStamp;
        case Touch::kCheckSum: return image.OptionalHeaderOffset() + sfxtool::kOhCheckSum;
        case Touch::kSectionTable: return image.SectionTableOffset() + 1;
        case Touch::kStubData: return image.sections.front().rawOffset + 3;
        case Touch::kConfigStrings: return Field32(file, kCfgStringsOffset);
        case Touch::kArchive: return Field32(file, kCfgArchiveOffset) + 20;
    }
    return 0;
}

TEST(BuilderHeaderCrc, CoversTheRegionFromItsStartPoint) {
    // The time stamp and the checksum lie in front of the from-sections start point, so they are
    // covered only when the CRC starts at 0. The section table and the strings are covered in both
    // modes, and the archive in neither.
    const CrcCase cases[] = {
        {"time stamp, from 0", false, Touch::kTimeStamp, false},
        {"time stamp, from sections", true, Touch::kTimeStamp, true},
        {"checksum, from 0", false, Touch::kCheckSum, false},
        {"checksum, from sections", true, Touch::kCheckSum, true},
        {"section table, from 0", false, Touch::kSectionTable, false},
        {"section table, from sections", true, Touch::kSectionTable, false},
        {"stub data, from sections", true, Touch::kStubData, false},
        {"strings, from sections", true, Touch::kConfigStrings, false},
        {"archive, from 0", false, Touch::kArchive, true},
        {"archive, from sections", true, Touch::kArchive, true},
    };
    for (Arch arch : {Arch::kPe32, Arch::kPe32Plus}) {
        const fs::path dir = FreshDir("crc");
        const fs::path zip = SaveZip(dir, {});
        for (const CrcCase& c : cases) {
            SCOPED_TRACE(std::string(ArchName(arch)) + ": " + c.name);
            const fs::path out = dir / "out.exe";
            // A folder text is always given, so the strings region exists and the kConfigStrings
            // case touches a real byte.
            std::vector<std::string> options = {"--folder", "D:\\x"};
            if (!c.fromSections) options.push_back("--crc-from-start");
            ASSERT_EQ(Build(StandInStub(arch), zip, out, options).status, 0);
            Bytes file = Load(out);
            const uint32_t flags = c.fromSections ? uint32_t(kSfxCrcFromSections) : 0u;
            const uint32_t stored = Field32(file, kCfgHeaderCrc);
            ASSERT_EQ(stored, StubHeaderCrc(file, flags)) << "the builder's CRC is not the one the stub computes";
            // The builder's own routine must give the same value as the step-by-step version
            // above.
            EXPECT_EQ(sfxtool::ComputeHeaderCrc(file, Field32(file, kCfgArchiveOffset), flags), stored);

            // XOR with a nonzero constant always changes the byte, so any difference in the CRC
            // comes from this byte alone.
            file[TouchedByte(file, c.touch)] ^= 0x5A;
            EXPECT_EQ(StubHeaderCrc(file, flags) == stored, c.stillValid);
            // The damaged bytes are saved so that info judges the same file.
            Save(out, file);
            const std::string verdict = c.stillValid ? ": matches" : ": DOES NOT MATCH";
            const Outcome info = Info(out);
            EXPECT_NE(info.out.find(verdict), std::string::npos) << "info should say" << verdict;
            // A file that does not agree with itself fails, saying so in one line.
            EXPECT_EQ(info.status, c.stillValid ? 0 : 1);
            EXPECT_EQ(info.err, c.stillValid ? "" : "marlup-sfx: " + out.string() + ": does not agree with itself: header CRC does not match\n");
        }
    }
}

TEST(BuilderHeaderCrc, NoCrcLeavesTheFieldZero) {
    const fs::path dir = FreshDir("nocrc");
    const fs::path out = dir / "out.exe";
    ASSERT_EQ(Build(StandInStub(Arch::kPe32), SaveZip(dir, {}), out, {"--no-crc", "--info", "i"}).status, 0);
    EXPECT_EQ(Field32(Load(out), kCfgHeaderCrc), 0u);
    EXPECT_NE(Info(out).out.find("0 (no header check)"), std::string::npos);
}

// ------------------------------------------------------------ archive placement

struct PlacementCase {
    const char* name;
    ZipRecipe recipe;
};

// In every case, the stored offsets must end up counted from the start of the output file,
// whatever the input counted them from.
TEST(BuilderRelocation, ArchiveOffsetsCountFromTheSelfExtractorsStart) {
    ZipRecipe withComment;
    withComment.comment = "made for the test";
    ZipRecipe prefixed;
    prefixed.prefix = std::string(100, 'p');
    ZipRecipe prefixedAdjusted = prefixed;
    prefixedAdjusted.offsetsFromFileStart = true;
    ZipRecipe trailing;
    trailing.trailer = std::string(300, '\0');
    ZipRecipe oneMember;
    oneMember.members = {{"only", "x"}};
    // A split or spanned archive that came out as one file (its end record
    // on disk 0) keeps the spanning marker in front: left out.
    ZipRecipe spanned;
    // A 4-byte spanning signature in front of the first record. It is not part of the archive, so
    // its length works like a prefix.
    spanned.prefix = "PK\x07\x08";
    ZipRecipe spannedAdjusted = spanned;
    spannedAdjusted.offsetsFromFileStart = true;
    ZipRecipe spannedOneDisk = spannedAdjusted;
    // The same layout, but with the four prefix bytes set to "PK00".
    spannedOneDisk.prefix = "PK00";
    const PlacementCase cases[] = {
        {"plain", {}},
        {"comment", withComment},
        {"prefix, offsets from the archive", prefixed},
        {"prefix, offsets from the file", prefixedAdjusted},
        {"zero bytes after the end record", trailing},
        {"one member", oneMember},
        {"spanning marker, offsets from the archive", spanned},
        {"spanning marker, offsets from the file", spannedAdjusted},
        {"one-disk spanning marker", spannedOneDisk},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("relocate");
        const fs::path out = dir / "out.exe";
        const Outcome built = Build(StandInStub(Arch::kPe32), SaveZip(dir, c.recipe), out, {"--info", "i"});
        ASSERT_EQ(built.status, 0) << built.err;
        // On failure, unzip's full test report goes into the message.
        EXPECT_EQ(Shell("unzip -tq " + Quote(out)), 0) << ShellOutput("unzip -t " + Quote(out) + " 2>&1");

        const Bytes file = Load(out);
        const uint32_t archiveOffset = Field32(file, kCfgArchiveOffset);
        const uint32_t endRecord = Field32(file, kCfgEndRecordOffset);
        ASSERT_EQ(ReadLe32(&file[endRecord]), 0x06054B50u);
        // The directory is read from the end record the block points at, not by searching, so a
        // wrong block field would show.
        const std::vector<CentralEntry> entries = CentralDirectory(file, endRecord);
        ASSERT_EQ(entries.size(), c.recipe.members.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t at = entries[i].localOffset;
            // Each relocated offset must land on a local header whose name, read with its length
            // at +26 from +30, matches the member in order.
            ASSERT_EQ(ReadLe32(&file[at]), 0x04034B50u) << entries[i].name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[at + 30]), ReadLe16(&file[at + 26])),
                      c.recipe.members[i].first);
        }
        EXPECT_EQ(entries.front().localOffset, archiveOffset) << "the first record opens the archive";

        // The archive is copied byte for byte (prefix and trailer dropped),
        // except the offsets that moved.
        const std::string input = MakeZip(c.recipe);
        const size_t start = c.recipe.prefix.size();
        // The archive proper, with the end record and its comment kept. For example, with a
        // 300-byte trailer the last 300 input bytes are not expected in the output.
        const size_t length = input.size() - start - c.recipe.trailer.size();
        // The end record's directory offset (+16) and every central header's local offset are the
        // only bytes allowed to differ.
        std::vector<size_t> moved = {endRecord + 16};
        for (const CentralEntry& e : entries) moved.push_back(e.fieldAt);
        for (size_t i = 0; i < length; ++i) {
            const bool relocated = std::any_of(moved.begin(), moved.end(),
                                               [&](size_t m) { return archiveOffset + i >= m && archiveOffset + i < m + 4; });
            if (!relocated) {
                ASSERT_EQ(file[archiveOffset + i], uint8_t(input[start + i])) << "archive byte " << i;
            }
        }
        // The archive ends right after the end record and its comment, so neither the trailer nor
        // any other bytes follow it.
        EXPECT_EQ(endRecord + 22 + c.recipe.comment.size(), archiveOffset + length);
    }
}

// ------------------------------------------------------------ refusals

enum class StubKind { kGood, kNoMarker, kTwoMarkers, kNoRoom, kNotPe, kAlreadyBuilt, kMissing, kBlockNotFirst };

fs::path MakeStub(const fs::path& dir, StubKind kind) {
    const fs::path good = StandInStub(Arch::kPe32);
    if (kind == StubKind::kGood) return good;
    const fs::path path = dir / "stub.exe";
    Bytes bytes = Load(good);
    const sfxtool::PeImage image = ReadImage(bytes);
    switch (kind) {
        case StubKind::kNoMarker:
            // Changes the marker's last byte, so no exact 8-byte marker is left anywhere.
            bytes[BlockOffset(bytes) + 7] = 0x03;
            break;
        case StubKind::kTwoMarkers:
            // Puts a second copy of the marker at 0x40, so the stub contains it twice.
            std::copy_n(sfxtool::kConfigMarker, 8, bytes.begin() + 0x40);  // in the DOS program
            break;
        case StubKind::kBlockNotFirst: {
            // The block 64 bytes further into the data: not where the stub
            // takes it.
            const size_t at = BlockOffset(bytes);
            // Moves the block 64 bytes later. The source and target ranges overlap and the move
            // goes forward, so copy_backward is needed. The 64 bytes left behind are then zeroed.
            std::copy_backward(bytes.begin() + at, bytes.begin() + at + kConfigBlockSize, bytes.begin() + at + 64 + kConfigBlockSize);
            std::fill(bytes.begin() + at, bytes.begin() + at + 64, 0);
            break;
        }
        case StubKind::kNoRoom: {
            // Move the NT headers and section table up until fewer than 40
            // bytes remain before the first section's data.
            const uint32_t from = image.ntOffset, length = image.SectionTableEnd() - image.ntOffset;
            // Places the headers 24 to 31 bytes short of the first section's data, rounded down to
            // a multiple of 8. For example, if the data starts at 0x400 and the headers take 0x178
            // bytes, 0x400 - 0x178 - 24 = 0x270 leaves 24 bytes, fewer than one 40-byte section
            // header.
            const uint32_t to = (image.FirstRawData(uint32_t(bytes.size())) - length - 24) & ~7u;
            const Bytes headers(bytes.begin() + from, bytes.begin() + from + length);
            // Everything from 0x40 to the first section's data is zeroed, including the old
            // headers. The copy then writes them at the new place, and 0x3C is updated to point at
            // them.
            std::fill(bytes.begin() + 0x40, bytes.begin() + image.FirstRawData(uint32_t(bytes.size())), 0);
            std::copy(headers.begin(), headers.end(), bytes.begin() + to);
            WriteLe32(&bytes[0x3C], to);
            break;
        }
        case StubKind::kNotPe:
            // Ten bytes of plain text, too short to hold even a DOS header.
            bytes = Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'x', 'e'};
            break;
        case StubKind::kAlreadyBuilt: {
            const fs::path zip = dir / "first.zip";
            Save(zip, MakeZip({}));
            // A stub that already went through a default build once; its output is then given as
            // the stub.
            EXPECT_EQ(Build(good, zip, path).status, 0);
            return path;
        }
        case StubKind::kMissing:
            return dir / "no-such-stub.exe";
        // Never reached, because kGood returns at the top. It is listed to keep the switch
        // complete.
        case StubKind::kGood:
            break;
    }
    Save(path, bytes);
    return path;
}

enum class ZipKind { kGood, kNotZip, kZip64Locator, kZip64Extra, kSecondDisk, kDamaged };

fs::path MakeZipFile(const fs::path& dir, ZipKind kind) {
    ZipRecipe r;
    switch (kind) {
        case ZipKind::kNotZip: {
            const fs::path path = dir / "in.zip";
            Save(path, std::string("just some text, no archive here\n"));
            return path;
        }
        case ZipKind::kZip64Locator: r.zip64Locator = true; break;
        case ZipKind::kZip64Extra: r.zip64Extra = true; break;
        case ZipKind::kSecondDisk: r.endRecordDisk = 1; break;
        // Points the directory offset 7 bytes past the real first central header.
        case ZipKind::kDamaged: r.centralOffsetSkew = 7; break;
        case ZipKind::kGood: break;
    }
    return SaveZip(dir, r);
}

struct RefusalCase {
    const char* name;
    StubKind stub;
    ZipKind zip;
    std::vector<std::string> options;
    const char* names;  // "stub", "zip" or "" (an option problem): whose file the message names
    const char* says;
    bool usage = false;  // a command line it cannot take: the build's usage follows the line
};

TEST(BuilderRefusals, BadInputGetsOneLineAndNoOutput) {
    // Each text is one byte over its own limit: 261 against 260, 514 against 513, 65 against 64
    // and 512 against 511.
    const std::string longFolder(261, 'f'), longNotice(514, 'n'), longCaption(65, 'c'), longInfo(512, 'i');
    // In the case for texts that are too long together, 260 + 417 + 64 + 511 = 1252 bytes plus
    // five terminators makes 1257, one more than the 1256 allowed, although each text is within
    // its own limit.
    const RefusalCase cases[] = {
        {"not a zip", StubKind::kGood, ZipKind::kNotZip, {}, "zip", "not a ZIP archive"},
        {"zip64 locator", StubKind::kGood, ZipKind::kZip64Locator, {}, "zip", "ZIP64"},
        {"zip64 extra field", StubKind::kGood, ZipKind::kZip64Extra, {}, "zip", "ZIP64"},
        {"second disk", StubKind::kGood, ZipKind::kSecondDisk, {}, "zip", "split over several files"},
        {"directory offset wrong", StubKind::kGood, ZipKind::kDamaged, {}, "zip", "damaged"},
        {"folder too long", StubKind::kGood, ZipKind::kGood, {"--folder", longFolder}, "", "at most 260"},
        {"notice too long", StubKind::kGood, ZipKind::kGood, {"--notice", longNotice}, "", "at most 513"},
        {"caption too long", StubKind::kGood, ZipKind::kGood, {"--caption", longCaption}, "", "at most 64"},
        {"info too long", StubKind::kGood, ZipKind::kGood, {"--info", longInfo}, "", "at most 511"},
        {"texts together too long", StubKind::kGood, ZipKind::kGood,
         {"--folder", std::string(260, 'f'), "--notice", std::string(417, 'n'), "--caption", std::string(64, 'c'), "--info",
          std::string(511, 'i')}, "", "at most 1256"},
        {"no marker", StubKind::kNoMarker, ZipKind::kGood, {}, "stub", "marker not found"},
        {"marker twice", StubKind::kTwoMarkers, ZipKind::kGood, {}, "stub", "occurs 2 times"},
        {"block not opening the data", StubKind::kBlockNotFirst, ZipKind::kGood, {}, "stub",
         "the configuration block is not at the start of section .data, where the stub takes it"},
        {"no room for a section header", StubKind::kNoRoom, ZipKind::kGood, {}, "stub", "no room"},
        {"not a PE file", StubKind::kNotPe, ZipKind::kGood, {}, "stub", "not a PE file"},
        {"already a self-extractor", StubKind::kAlreadyBuilt, ZipKind::kGood, {}, "stub", "already a self-extractor"},
        {"stub missing", StubKind::kMissing, ZipKind::kGood, {}, "stub", "cannot read"},
        {"bad notice buttons", StubKind::kGood, ZipKind::kGood, {"--notice-buttons", "maybe"}, "", "ok, yesno or okcancel"},
        {"bad flags", StubKind::kGood, ZipKind::kGood, {"--flags", "12G"}, "", "hexadecimal"},
        {"caption title without a caption", StubKind::kGood, ZipKind::kGood, {"--caption-title"}, "",
         "--caption-title goes with --caption TEXT"},
        {"unknown option", StubKind::kGood, ZipKind::kGood, {"--shiny"}, "", "unknown option '--shiny'", true},
        {"option without value", StubKind::kGood, ZipKind::kGood, {"--folder"}, "", "--folder needs a value", true},
        {"operand where none goes", StubKind::kGood, ZipKind::kGood, {"extra.zip"}, "", "unexpected argument 'extra.zip'", true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("refuse");
        const fs::path stub = MakeStub(dir, c.stub);
        const fs::path zip = MakeZipFile(dir, c.zip);
        // The folder's files are counted before the build, so any leftover file, such as a partial
        // or temporary output, changes the count.
        const auto inputs = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        const Outcome outcome = Build(stub, zip, dir / "out.exe", c.options);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // An rfind at position 0 returning 0 means the text starts with the program name.
        EXPECT_EQ(outcome.err.rfind("marlup-sfx: ", 0), 0u) << outcome.err;
        // Keeps the first line with its newline. Without any newline, find gives npos, npos + 1
        // wraps to 0, and first is empty, so the check below fails.
        const std::string first = outcome.err.substr(0, outcome.err.find('\n') + 1);
        EXPECT_NE(first.find(c.says), std::string::npos) << outcome.err;
        // For a command line it cannot take, the two usage lines must follow the message. Every
        // other refusal must be exactly one line.
        if (c.usage) {
            EXPECT_EQ(outcome.err.substr(first.size()),
                      "usage: marlup-sfx build (--from DIR | --zip IN.zip) -o OUT.exe [options]\n"
                      "`marlup-sfx build --help` describes every option\n");
        } else {
            EXPECT_EQ(first, outcome.err) << "more than one line";
        }
        // Picks the path the message must name, followed by ": ". Option problems name no file.
        const std::string named = std::string(c.names) == "stub" ? stub.string() : std::string(c.names) == "zip" ? zip.string() : "";
        if (!named.empty()) {
            EXPECT_NE(outcome.err.find(named + ": "), std::string::npos) << outcome.err;
        }
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), inputs) << "something left behind";
    }
}

// An output path whose folder is missing must fail, name the output, and not create the folder.
TEST(BuilderRefusals, OutputInAMissingFolderLeavesNothing) {
    const fs::path dir = FreshDir("nofolder");
    const Outcome outcome = Build(StandInStub(Arch::kPe32), SaveZip(dir, {}), dir / "absent" / "out.exe");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("out.exe: "), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Texts at exactly their limits fit, and come back whole.
TEST(BuilderLimits, TextsAtTheirLimitsAreKeptWhole) {
    // Every text at exactly its limit. In the combined case, 260 + 416 + 64 + 511 = 1251 bytes
    // plus five terminators makes exactly 1256.
    const std::vector<std::vector<std::string>> cases = {
        {"--folder", std::string(260, 'f')},
        {"--notice", std::string(513, 'n')},
        {"--caption", std::string(64, 'c')},
        {"--info", std::string(511, 'i')},
        {"--folder", std::string(260, 'f'), "--notice", std::string(416, 'n'), "--caption", std::string(64, 'c'), "--info",
         std::string(511, 'i')},  // 1256 bytes with terminators
    };
    const fs::path dir = FreshDir("limits");
    const fs::path zip = SaveZip(dir, {});
    for (const auto& options : cases) {
        // Labels each case by its first option and the number of texts it sets.
        SCOPED_TRACE(options[0] + " x" + std::to_string(options.size() / 2));
        const fs::path out = dir / "out.exe";
        const Outcome built = Build(StandInStub(Arch::kPe32), zip, out, options);
        ASSERT_EQ(built.status, 0) << built.err;
        const Bytes file = Load(out);
        const uint32_t from = Field32(file, kCfgStringsOffset), to = Field32(file, kCfgArchiveOffset);
        // The bytes between the strings offset and the archive offset are split back into their
        // slots.
        const sfxtool::ConfigStrings strings = sfxtool::SplitConfigStrings(std::span(file).subspan(from, to - from));
        for (size_t i = 0; i < options.size(); i += 2) {
            // Slot 1 is the unused one, so the four options map to slots 0, 2, 3 and 4.
            const int index = options[i] == "--folder" ? 0 : options[i] == "--notice" ? 2 : options[i] == "--caption" ? 3 : 4;
            EXPECT_EQ(strings.text[index], options[i + 1]);
        }
        const Outcome info = Info(out);
        // info must not report that any text was shortened.
        EXPECT_EQ(info.out.find("cut to"), std::string::npos) << info.out;
    }
}

// ------------------------------------------------------------ info

TEST(InfoCommand, BareStubShowsAnEmptyIncompleteBlock) {
    const Outcome info = Info(StandInStub(Arch::kPe32));
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* line : {"completeness    0x0000 (incomplete", "header CRC      0 (no header check)", "strings         none",
                             "reserved        A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 | B0 B1",
                             // Offset 32, the names' code page, holds A0 A1 in the stand-in.
                             "names           code page 1252 (the file records 41376"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

TEST(InfoCommand, ReportsWhatDisagreesWithTheFile) {
    const fs::path dir = FreshDir("info");
    const fs::path out = dir / "out.exe";
    // The info text holds a tab and two control bytes, so its escaped display can be checked.
    // --flags 4 sets a raw bit, and --no-crc turns off the header check.
    ASSERT_EQ(Build(StandInStub(Arch::kPe32Plus), SaveZip(dir, {}), out,
                    {"--info", std::string("tab\there \x01 bell\x07"), "--flags", "4", "--no-crc"})
                  .status,
              0);
    Bytes file = Load(out);
    const sfxtool::PeImage image = ReadImage(file);
    // Moves the image's entry point 16 bytes, so the block's copy of it no longer matches.
    WriteLe32(&file[image.OptionalHeaderOffset() + sfxtool::kOhAddressOfEntryPoint], image.entryPoint + 16);
    // Points the block's end-record offset one byte late, so the end record's signature is no
    // longer there.
    WriteLe32(&file[BlockOffset(file) + kCfgEndRecordOffset], Field32(file, kCfgEndRecordOffset) + 1);
    Save(out, file);
    const Outcome info = Info(out);
    // Both disagreements are reported in one error line, in this order, and info exits with 1.
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "marlup-sfx: " + out.string() +
                            ": does not agree with itself: no end record where the block says; entry point differs\n");
    for (const char* line : {"DIFFERS from AddressOfEntryPoint", "NO end-of-central-directory record there",
                             "#5 info      \"tab\\there \\x01 bell\\x07\"", "not read by the self-extractor"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

TEST(InfoCommand, RefusesAFileWithoutABlock) {
    const fs::path dir = FreshDir("infonone");
    // A plain ZIP file has no configuration block at all, so info must refuse it.
    const fs::path path = SaveZip(dir, {});
    const Outcome info = Info(path);
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find(path.string() + ": not a self-extractor"), std::string::npos) << info.err;
}

}  // namespace

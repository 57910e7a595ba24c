// marlup-sfx build: stub + ZIP archive + options -> self-extractor.
//
// The result is the stub's image with one more section, `_marlup_`, which
// holds the configuration strings and the archive; the archive's own offsets
// are moved so that they count from the start of the new file (so that any
// ZIP tool reads the self-extractor as an archive), and the configuration
// block inside the stub's data is filled last, its header CRC after every
// other byte of the header region is final.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "marlup-sfx/commands.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/zip_archive.h"

using namespace sfxtool;

namespace {

const char kBuildUsage[] =
    "usage: marlup-sfx build --stub STUB --zip IN.zip -o OUT.exe [options]\n"
    "\n"
    "  --folder TEXT          default target folder (at most 260 bytes)\n"
    "  --notice TEXT          start-up notice (at most 513 bytes)\n"
    "  --notice-buttons ok|yesno|okcancel\n"
    "                         the notice only informs (ok) or asks a question\n"
    "  --caption TEXT         custom caption of the notice (at most 64 bytes)\n"
    "  --caption-title        the custom caption is also the dialog's title\n"
    "  --info TEXT            text shown by the -info switch (at most 511 bytes)\n"
    "  --overwrite            the overwrite check box starts ticked\n"
    "  --password-prompt      ask for a password before the first extraction\n"
    "  --unattended           extract without waiting for the user, then close\n"
    "  --crc-from-sections    header CRC starts after the NT headers\n"
    "  --no-crc               no header CRC (the self-extractor skips the check)\n"
    "  --flags HEX            raw option bits, OR-ed into the others\n";

// Characteristics of the appended section: initialised data, discardable,
// executable, readable, writable.
constexpr uint32_t kPayloadCharacteristics = 0xE2000040;
const char kPayloadSectionName[8] = {'_', 'm', 'a', 'r', 'l', 'u', 'p', '_'};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& text) { throw Failure(text); }

struct BuildOptions {
    std::string stubPath;
    std::string zipPath;
    std::string outPath;
    std::string strings[kConfigStringCount];
    bool anyString = false;
    uint32_t flags = 0;
    bool noCrc = false;
};

BuildOptions ParseOptions(int argc, char** argv) {
    BuildOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail("build: " + arg + " needs a value");
            return argv[++i];
        };
        auto text = [&](int index) {
            o.strings[index] = value();
            o.anyString = true;
        };
        if (arg == "--stub") o.stubPath = value();
        else if (arg == "--zip") o.zipPath = value();
        else if (arg == "-o" || arg == "--output") o.outPath = value();
        else if (arg == "--folder") text(kStrFolder);
        else if (arg == "--notice") text(kStrNotice);
        else if (arg == "--caption") { text(kStrCaption); o.flags |= kSfxCustomCaption; }
        else if (arg == "--info") text(kStrInfo);
        else if (arg == "--caption-title") o.flags |= kSfxCaptionAsTitle;
        else if (arg == "--overwrite") o.flags |= kSfxOverwrite;
        else if (arg == "--password-prompt") o.flags |= kSfxPasswordPrompt;
        else if (arg == "--unattended") o.flags |= kSfxUnattended;
        else if (arg == "--crc-from-sections") o.flags |= kSfxCrcFromSections;
        else if (arg == "--no-crc") o.noCrc = true;
        else if (arg == "--notice-buttons") {
            const std::string kind = value();
            o.flags &= ~(kSfxNoticeQuestion | kSfxNoticeOkCancel);
            if (kind == "yesno") o.flags |= kSfxNoticeQuestion;
            else if (kind == "okcancel") o.flags |= kSfxNoticeQuestion | kSfxNoticeOkCancel;
            else if (kind != "ok") Fail("build: --notice-buttons takes ok, yesno or okcancel, not '" + kind + "'");
        } else if (arg == "--flags") {
            const std::string hex = value();
            char* end = nullptr;
            errno = 0;
            const unsigned long bits = std::strtoul(hex.c_str(), &end, 16);
            if (hex.empty() || *end || errno || bits > UINT32_MAX || hex[0] == '-')
                Fail("build: --flags takes a hexadecimal number, not '" + hex + "'");
            o.flags |= uint32_t(bits);
        } else {
            Fail("build: unknown option '" + arg + "' (see marlup-sfx build --help)");
        }
    }
    if (o.stubPath.empty() || o.zipPath.empty() || o.outPath.empty())
        Fail("build: --stub, --zip and -o are all needed (see marlup-sfx build --help)");

    static const char* const optionOf[kConfigStringCount] = {"--folder", nullptr, "--notice", "--caption", "--info"};
    for (int i = 0; i < kConfigStringCount; ++i) {
        if (!optionOf[i]) continue;
        const size_t room = kConfigStringDestination[i] - 1;
        if (o.strings[i].size() > room)
            Fail("build: " + std::string(optionOf[i]) + " text is " + std::to_string(o.strings[i].size()) +
                 " bytes; the self-extractor holds at most " + std::to_string(room));
    }
    if (o.anyString) {
        const size_t total = JoinConfigStrings(o.strings).size();
        if (total > kConfigStringsMax)
            Fail("build: the texts take " + std::to_string(total) + " bytes with their terminators; the self-extractor reads at most " +
                 std::to_string(kConfigStringsMax));
    }
    return o;
}

std::vector<uint8_t> ReadInput(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, &bytes, &error)) Fail(path + ": cannot read: " + error);
    return bytes;
}

struct Stub {
    std::vector<uint8_t> bytes;
    PeImage image;
    size_t blockOffset = 0;
};

Stub ReadStub(const std::string& path) {
    Stub stub;
    stub.bytes = ReadInput(path);
    std::string error;
    if (!ReadPeImage(stub.bytes, &stub.image, &error)) Fail(path + ": " + error);
    const PeImage& image = stub.image;
    const bool known = (image.machine == kMachineI386 && image.magic == kMagicPe32) ||
                       (image.machine == kMachineAmd64 && image.magic == kMagicPe32Plus);
    if (!known) Fail(path + ": not an i386 PE32 or x86-64 PE32+ image");
    auto powerOfTwo = [](uint32_t v) { return v && !(v & (v - 1)); };
    if (!powerOfTwo(image.fileAlignment) || !powerOfTwo(image.sectionAlignment))
        Fail(path + ": PE alignments are not powers of two");

    const std::vector<size_t> markers = FindMarkers(stub.bytes);
    if (markers.empty()) Fail(path + ": no configuration block (marker not found); not a self-extractor stub");
    if (markers.size() > 1)
        Fail(path + ": the configuration block's marker occurs " + std::to_string(markers.size()) +
             " times; the self-extractor could not tell its block");
    stub.blockOffset = markers[0];
    // The stub reads its block from its loaded data: the builder's bytes
    // must lie in a section's raw data that is also mapped.
    const PeSection* home = image.SectionAtOffset(uint32_t(stub.blockOffset), kConfigBlockSize);
    if (!home || stub.blockOffset - home->rawOffset + kConfigBlockSize > home->virtualSize)
        Fail(path + ": the configuration block is not inside a section's initialised data");
    for (const PeSection& s : image.sections)
        if (s.name == std::string(kPayloadSectionName, 8))
            Fail(path + ": already a self-extractor (it has a _marlup_ section); build from the bare stub");
    if (ReadLe16(&stub.bytes[stub.blockOffset + kCfgCompleteness]) != 0)
        Fail(path + ": already a self-extractor (its completeness word is set); build from the bare stub");

    // The new section header goes right after the table, in bytes the stub
    // does not use: they must be free and below every section's raw data.
    const uint32_t headerEnd = image.SectionTableEnd() + kSectionHeaderSize;
    const uint32_t firstRaw = image.FirstRawData(uint32_t(stub.bytes.size()));
    bool room = headerEnd <= firstRaw && headerEnd <= stub.bytes.size();
    for (uint32_t i = image.SectionTableEnd(); room && i < headerEnd; ++i) room = stub.bytes[i] == 0;
    if (room && headerEnd > image.sizeOfHeaders) room = AlignUp(headerEnd, image.fileAlignment) <= firstRaw;
    if (!room) Fail(path + ": no room for one more section header before the first section's data");
    return stub;
}

ZipArchive ReadArchive(const std::string& path, const std::vector<uint8_t>& bytes) {
    ZipArchive zip;
    ZipError error;
    if (ReadZip(bytes, &zip, &error)) {
        if (zip.totalUncompressed > UINT32_MAX)
            Fail(path + ": the members take more than 4 GiB together; the self-extractor counts in 32 bits");
        return zip;
    }
    switch (error.problem) {
        case ZipProblem::kZip64:
            Fail(path + ": " + error.text + "; the self-extractor reads only 32-bit ZIP records");
        case ZipProblem::kMultiDisk:
            Fail(path + ": " + error.text + "; make the archive as one file");
        case ZipProblem::kDamaged:
            Fail(path + ": damaged ZIP archive: " + error.text);
        default:
            Fail(path + ": " + error.text);
    }
}

// Writes bytes to path through a temporary file in the same folder, so that
// a failure never leaves a partial self-extractor behind.
void WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) Fail(path + ": names a folder, not a file");
    std::string temp = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) Fail(path + ": cannot create a file in its folder: " + std::strerror(errno));
    size_t done = 0;
    errno = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == bytes.size();
    int why = errno ? errno : EIO;
    const mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd, 0777 & ~mask) != 0) ok = false, why = errno;
    if (close(fd) != 0 && ok) ok = false, why = errno;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, why = errno;
    if (!ok) {
        unlink(temp.c_str());
        Fail(path + ": cannot write: " + std::strerror(why));
    }
}

std::vector<uint8_t> Build(const BuildOptions& o, std::string* summary) {
    Stub stub = ReadStub(o.stubPath);
    const std::vector<uint8_t> zipBytes = ReadInput(o.zipPath);
    const ZipArchive zip = ReadArchive(o.zipPath, zipBytes);
    const PeImage& image = stub.image;

    const std::vector<uint8_t> strings = o.anyString ? JoinConfigStrings(o.strings) : std::vector<uint8_t>{};
    const uint64_t archiveSize = zip.end - zip.start;

    // Layout: the new section's data follows the last section's data; any
    // bytes the stub carried after it (a symbol table, a signature) are
    // left out, since they would no longer describe the file.
    const uint32_t stubEnd = image.RawDataEnd() ? image.RawDataEnd() : AlignUp(image.sizeOfHeaders, image.fileAlignment);
    const uint32_t sectionStart = AlignUp(stubEnd, image.fileAlignment);
    const uint64_t payloadSize = strings.size() + archiveSize;
    const uint64_t rawSize = (payloadSize + image.fileAlignment - 1) / image.fileAlignment * image.fileAlignment;
    const uint64_t fileSize = sectionStart + rawSize;
    if (fileSize > INT32_MAX) Fail(o.zipPath + ": the self-extractor would be larger than 2 GiB");
    const uint32_t stringsOffset = strings.empty() ? 0 : sectionStart;
    const uint32_t archiveOffset = sectionStart + uint32_t(strings.size());
    const uint32_t virtualAddress = AlignUp(image.VirtualEnd(), image.sectionAlignment);
    const uint64_t imageEnd = uint64_t(virtualAddress) + AlignUp(uint32_t(payloadSize), image.sectionAlignment);
    if (imageEnd > UINT32_MAX) Fail(o.stubPath + ": the image would not fit in 4 GiB of address space");

    std::vector<uint8_t> out(fileSize, 0);
    std::copy_n(stub.bytes.begin(), std::min<size_t>(stubEnd, stub.bytes.size()), out.begin());
    std::copy(strings.begin(), strings.end(), out.begin() + sectionStart);
    std::copy(zipBytes.begin() + zip.start, zipBytes.begin() + zip.end, out.begin() + archiveOffset);
    std::string error;
    if (!RelocateZip(std::span(out).subspan(archiveOffset, archiveSize), zip, archiveOffset, &error))
        Fail(o.zipPath + ": " + error);

    // PE headers: the new section, its place in the image, and the
    // references to bytes that were left out.
    uint8_t* fh = &out[image.ntOffset + kNtFileHeader];
    uint8_t* oh = &out[image.OptionalHeaderOffset()];
    uint8_t* sh = &out[image.SectionTableEnd()];
    std::memcpy(sh, kPayloadSectionName, 8);
    WriteLe32(sh + kShVirtualSize, uint32_t(payloadSize));
    WriteLe32(sh + kShVirtualAddress, virtualAddress);
    WriteLe32(sh + kShSizeOfRawData, uint32_t(rawSize));
    WriteLe32(sh + kShPointerToRawData, sectionStart);
    WriteLe32(sh + kShCharacteristics, kPayloadCharacteristics);
    WriteLe16(fh + kFhNumberOfSections, uint16_t(image.sections.size() + 1));
    WriteLe32(oh + kOhSizeOfImage, uint32_t(imageEnd));
    WriteLe32(oh + kOhSizeOfInitializedData, ReadLe32(oh + kOhSizeOfInitializedData) + uint32_t(rawSize));
    const uint32_t headerEnd = image.SectionTableEnd() + kSectionHeaderSize;
    if (headerEnd > image.sizeOfHeaders) WriteLe32(oh + kOhSizeOfHeaders, AlignUp(headerEnd, image.fileAlignment));
    if (image.symbolTableOffset >= stubEnd) {
        WriteLe32(fh + kFhPointerToSymbolTable, 0);
        WriteLe32(fh + kFhNumberOfSymbols, 0);
    }
    const PeDirectory security = image.Directory(kDirSecurity);
    if (security.rva >= stubEnd && security.size) {
        const uint32_t at = image.OptionalHeaderOffset() +
                            (image.Pe32Plus() ? kOhDirectoriesPe32Plus : kOhDirectoriesPe32) + 8 * kDirSecurity;
        WriteLe32(&out[at], 0);
        WriteLe32(&out[at + 4], 0);
    }

    // The configuration block, header CRC last.
    uint8_t* block = &out[stub.blockOffset];
    ConfigBlock config = DecodeConfigBlock(block);
    config.headerCrc = 0;
    config.archiveOffset = archiveOffset;
    config.stringsOffset = stringsOffset;
    config.endRecordOffset = int32_t(archiveOffset + (zip.endRecordOffset - zip.start));
    config.totalSize = uint32_t(zip.totalUncompressed);
    config.flags = o.flags;
    config.completeness = 0xFFFF;
    config.entryPoint = image.entryPoint;
    EncodeConfigBlock(config, block);
    if (!o.noCrc) {
        const auto crc = ComputeHeaderCrc(out, archiveOffset, o.flags);
        if (!crc) Fail(o.stubPath + ": the header CRC cannot be computed (NT headers past the archive)");
        WriteLe32(block + kCfgHeaderCrc, *crc);
    }

    *summary = std::to_string(zip.entries.size()) + " members, " + std::to_string(fileSize) + " bytes, archive at " +
               std::to_string(archiveOffset);
    return out;
}

}  // namespace

int CommandBuild(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kBuildUsage, stdout);
            return 0;
        }
    }
    try {
        const BuildOptions options = ParseOptions(argc, argv);
        std::string summary;
        const std::vector<uint8_t> out = Build(options, &summary);
        WriteOutput(options.outPath, out);
        std::printf("marlup-sfx: wrote %s: %s\n", options.outPath.c_str(), summary.c_str());
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "marlup-sfx: %s\n", failure.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("marlup-sfx: build: out of memory\n", stderr);
        return 1;
    }
}

/*
 * Builds small hand-made self-extractor images and runs the self-extractor's logic on them in this
 * process, on the host platform's simulated machine. MakeSfxImage lays out headers, configuration
 * block, strings and archive, and seals the header CRC last; ResealHeaderCrc redoes that seal
 * after a test edits bytes. RunImage copies the image's block into a static buffer the program
 * reads, resets host and process state, runs the program, and collects what the host recorded.
 */
#include "support/sfx_fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "container/config_block.h"
#include "container/installer_config.h"
#include "container/startup.h"
#include "program/main_sequence.h"
#include "support/scratch.h"

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { WriteLe32(&b[at], v); }

}  // namespace

// Made on the first call and returned by every later one in the process; nothing here removes it.
std::string TempDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = MakeScratchFolder("test");
    }
    return dir;
}

SfxImage MakeSfxImage(const SfxImageRecipe& recipe) {
    SfxImage image;
    std::vector<uint8_t>& b = image.bytes;
    // The first 0x400 bytes hold the headers and the block, and strings and archive are appended
    // after them: with the default five empty strings, stringsOffset is 0x400 and archiveOffset is
    // 0x405.
    b.assign(0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    const uint32_t lfanew = 0x80;
    Put32(b, 0x3C, lfanew);
    std::memcpy(&b[lfanew], "PE\0\0", 4);
    WriteLe16(&b[lfanew + 4], 0x14C);                // i386
    WriteLe16(&b[lfanew + 6], 1);                    // one section
    Put32(b, lfanew + 8, 0x5EED0001);                // time stamp
    WriteLe16(&b[lfanew + 20], 224);                 // optional header size
    WriteLe16(&b[lfanew + 24], 0x10B);               // PE32
    Put32(b, lfanew + 40, recipe.entryPoint);          // AddressOfEntryPoint
    image.sectionTableOffset = lfanew + kNtHeadersSize;
    std::memcpy(&b[image.sectionTableOffset], ".data\0\0\0", 8);

    image.blockOffset = 0x300;
    uint8_t* block = &b[image.blockOffset];
    std::memcpy(block, "VQD\x01sfx\x02", 8);
    // The decoy sits at 0x380, after the real block at 0x300, so a forward search meets the real
    // one first.
    if (recipe.secondMarker) std::memcpy(&b[0x380], "VQD\x01sfx\x02", 8);

    std::string strings = recipe.rawStrings;
    // rawStrings wins when set; otherwise each string is written NUL-terminated, and withStrings
    // false leaves no strings at all.
    if (strings.empty() && recipe.withStrings)
        for (const std::string& s : recipe.strings) strings += s + '\0';
    uint32_t stringsOffset = uint32_t(b.size());
    b.insert(b.end(), strings.begin(), strings.end());
    image.archiveOffset = uint32_t(b.size());
    std::vector<uint8_t> archive = recipe.archive;
    if (archive.empty()) {
        archive.assign(22, 0);
        std::memcpy(archive.data(), "PK\x05\x06", 4);
    }
    b.insert(b.end(), archive.begin(), archive.end());
    // The end record is taken as the archive's last 22 bytes; for the default 22-byte archive it
    // equals archiveOffset.
    uint32_t endRecord = image.archiveOffset + uint32_t(archive.size()) - 22;

    Put32(b, image.blockOffset + kCfgArchiveOffset, image.archiveOffset);
    Put32(b, image.blockOffset + kCfgStringsOffset, strings.empty() ? 0 : stringsOffset);
    Put32(b, image.blockOffset + kCfgEndRecordOffset, endRecord + recipe.endRecordDelta);
    Put32(b, image.blockOffset + kCfgTotalSize, 0);
    Put32(b, image.blockOffset + kCfgFlags, recipe.flags);
    WriteLe16(&b[image.blockOffset + kCfgCompleteness], recipe.completeness);
    Put32(b, image.blockOffset + kCfgEntryPoint, recipe.entryPoint + recipe.entryPointDelta);
    // Sealed after every field is written so the sum covers their final values; without withCrc
    // the field keeps the zero the buffer started with.
    if (recipe.withCrc) ResealHeaderCrc(image);
    return image;
}

void ResealHeaderCrc(SfxImage& image) {
    std::vector<uint8_t>& b = image.bytes;
    // The CRC field is zeroed before summing, so the result doesn't depend on its old value when
    // it lies in the summed range.
    Put32(b, image.blockOffset + kCfgHeaderCrc, 0);
    uint32_t flags = ReadLe32(&b[image.blockOffset + kCfgFlags]);
    // With kSfxCrcFromSections the sum starts at the section table (e_lfanew plus kNtHeadersSize),
    // otherwise at byte 0; in both cases it ends where the archive begins.
    uint32_t start = (flags & kSfxCrcFromSections) ? ReadLe32(&b[0x3C]) + kNtHeadersSize : 0;
    uint32_t crc = uint32_t(crc32(0, b.data() + start, image.archiveOffset - start));
    Put32(b, image.blockOffset + kCfgHeaderCrc, crc);
}

void StartFromDiskOne(HostMachine& m) {
    m.files.driveRoots['A'] = TempDir();
    m.files.driveTypes['A'] = 2;
    std::ofstream(TempDir() + "/.windows-label") << "PKBACK# 001\n";
    // Keeps only the name after the last backslash, so a path ending in \sfx3.exe becomes
    // A:\sfx3.exe; it must run as RunImage's configure, which comes after the module path is set.
    m.process.modulePath = "A:\\" + m.process.modulePath.substr(m.process.modulePath.rfind('\\') + 1);
}

RunOutcome RunImage(const std::vector<uint8_t>& image, const std::string& tail,
                    std::function<int(const HostMessageBoxRecord&)> answer,
                    std::function<void(HostMachine&)> configure, const std::string& fileName) {
    // Default names count up across the process (sfx1.exe, sfx2.exe, ...); a given fileName
    // overwrites any earlier file of that name.
    static int counter = 0;
    std::string path = TempDir() + "/" + (fileName.empty() ? "sfx" + std::to_string(++counter) + ".exe" : fileName);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // Static, because LoadedConfigBlock keeps pointing at it after this returns.
    static uint8_t block[kConfigBlockSize];
    const uint8_t* marker = nullptr;
    for (size_t i = 0; i + kConfigBlockSize <= image.size() && !marker; ++i)
        if (std::memcmp(&image[i], "VQD\x01sfx\x02", 8) == 0) marker = &image[i];
    std::memcpy(block, marker, kConfigBlockSize);

    HostReset();
    HostMachine& host = Host();
    host.process.modulePath = WindowsPathFromHost(path);
    host.windows.messageBoxHook = answer ? answer : [](const HostMessageBoxRecord& r) {
        return SafeAnswer(r.flags);
    };
    // Posting Cancel to each dialog that goes idle keeps a run from waiting for input that never
    // comes.
    host.windows.idleHook = [](HostWindow* d) { PlatPostMessage(d, Wm::Command, Id::Cancel, 0); };
    host.windows.virtualTime = true;
    if (configure) configure(host);
    ResetProcessState();
    LoadedConfigBlock = block;
    // As the stub's entry point does: the mode is chosen before the program runs.
    host.process.unicode = (SfxFlags() & kSfxUnicode) != 0;
    // The tail is appended as given, so it must bring its own leading space.
    std::string commandLine = "\"" + host.process.modulePath + "\"" + tail;
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);

    RunOutcome outcome;
    outcome.exitCode = RunSelfExtractor(buffer.data());
    outcome.boxes = host.windows.boxes;
    outcome.dialogsRun = host.windows.dialogsRun;
    outcome.unattended = Startup.Unattended;
    outcome.targetFolder = Startup.TargetFolder;
    outcome.substituteFont = Startup.SubstituteFontInUse;
    outcome.fonts = host.painting.fontsCreated;
    outcome.liveBlocks = HostLiveBlocks();
    outcome.dialog = host.windows.lastMainDialog;
    outcome.statusTexts = host.windows.statusTexts;
    outcome.path = path;
    return outcome;
}

#include "container/fatal_errors.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "resources/resource_pack.h"

void PrepareCore(std::vector<int> answers) {
    HostReset();
    ResetProcessState();
    // Held by shared_ptr so every copy of the hook takes from one queue, front first.
    auto queue = std::make_shared<std::vector<int>>(std::move(answers));
    Host().windows.messageBoxHook = [queue](const HostMessageBoxRecord& r) {
        if (queue->empty()) return SafeAnswer(r.flags);
        int a = queue->front();
        queue->erase(queue->begin());
        return a;
    };
    BuildCrcTable();
    Startup.MessageBuffer = static_cast<char*>(PlatAlloc(kMessageBufferSize));
    Startup.CustomCaption = static_cast<char*>(PlatAlloc(kCustomCaptionSize));
    Startup.InfoText = static_cast<char*>(PlatAlloc(kInfoTextSize));
    Inflate.Window = static_cast<uint8_t*>(PlatAlloc(kInflateWindowBlockSize));
    UnpackResourcePack();
}

int CallWithAbortPoint(void (*fn)()) {
    Abort.CurrentPoint = &Abort.RunPoint;
    // When an abort unwinds back to RunPoint, the macro reports a resume and the abort's code is
    // returned instead of running fn again.
    if (ABORT_POINT_RESUMED(RunPoint)) return Abort.Code;
    fn();
    return 0;
}

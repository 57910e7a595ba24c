#include "container/container_checks.h"

#include "common/text.h"
#include "container/archive_state.h"
#include "container/config_block.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "format/crc32.h"
#include "resources/resource_pack.h"

namespace {

// Each tail is kept as a three-byte string; the signature is 'P' and the tail.
const char kSignatureTails[5][4] = {"\x4B\x03\x04", "\x4B\x01\x02", "\x4B\x05\x06",
                                    "\x4B\x07\x08", "\x4B\x30\x30"};

}  // namespace

void BuildSignatures() {
    for (int i = 0; i < 5; ++i) {
        Archive.Signatures[i][0] = 'P';
        CopyBytes(&Archive.Signatures[i][1], kSignatureTails[i], 3);
    }
}

void OpenOwnFile() {
    Archive.ArchiveFile = PlatOpenOwnFile(kOpenReadDenyWrite);
    if (Archive.ArchiveFile == kFileError) {
        Archive.ArchiveFile = kNoFile;
        HeaderCorruptError();
    }
}

void CheckHeaderCrc(uint32_t n, uint32_t expectedCrc, const uint8_t* marker) {
    uint8_t* block = static_cast<uint8_t*>(PlatAlloc(n));
    if (!block) HeaderCorruptError();
    if (PlatSeekFile(Archive.ArchiveFile, 0, kSeekSet) != 0 || n == 0) HeaderCorruptError();
    int32_t got = PlatReadFile(Archive.ArchiveFile, block, n);
    if (got < 0 || uint32_t(got) != n) HeaderCorruptError();

    // The first marker in the region is the block whose CRC field counts
    // as 0; the option bits come from the block as loaded.
    uint32_t crc;
    if (HeaderRegionCrc(block, n, SfxFlags(), marker, &crc) != kFormatOk || crc != expectedCrc)
        HeaderCorruptError();
    PlatFree(block);
}

int CheckEntryPoint() {
    uint8_t* headers = static_cast<uint8_t*>(PlatAlloc(kNtHeadersSize));
    if (!headers) return 0;
    int result = 0;
    PlatFile file = PlatOpenOwnFile(kOpenReadDenyNone);
    if (file != kFileError) {
        if (PlatReadFile(file, headers, kDosHeaderSize) == int32_t(kDosHeaderSize)) {
            int32_t lfanew = int32_t(ReadLe32(headers + kDosLfanewOffset));
            if (lfanew >= 0 && PlatSeekFile(file, lfanew, kSeekSet) == lfanew &&
                PlatReadFile(file, headers, kNtHeadersSize) == int32_t(kNtHeadersSize))
                result = ReadLe32(headers + kNtAddressOfEntryPoint) == ConfigField(kCfgEntryPoint);
        }
        PlatCloseFile(file);
    }
    PlatFree(headers);
    return result;
}

void ReadConfigStrings() {
    uint32_t stringsOffset = ConfigField(kCfgStringsOffset);
    if (stringsOffset == 0) return;
    // A stretch longer than the read buffer is cut to it: the strings it
    // holds are cut like any over-long string. The block has a few zero
    // bytes past the buffer, so five strings can always be taken from it.
    uint32_t count = ConfigField(kCfgArchiveOffset) - stringsOffset;
    if (count > kConfigStringsMax) count = kConfigStringsMax;
    uint8_t* block = static_cast<uint8_t*>(PlatAlloc(kConfigStringsMax + 8));
    if (!block) HeaderCorruptError();
    if (int32_t(stringsOffset) < 0 ||
        PlatSeekFile(Archive.ArchiveFile, int32_t(stringsOffset), kSeekSet) != int32_t(stringsOffset))
        HeaderCorruptError();
    int32_t got = PlatReadFile(Archive.ArchiveFile, block, count);
    if (got < 0 || uint32_t(got) != count) HeaderCorruptError();

    // Each string is cut to its destination; one the stretch ends inside
    // runs into the zero bytes past it.
    ConfigStringSpan s[kCfgStringCount];
    SplitConfigStrings(block, count, s);
    const char* text = reinterpret_cast<const char*>(block);
    CopyText(Startup.TargetFolder, text + s[kCfgStrFolder].offset, kTargetFolderSize);
    if (s[kCfgStrNotice].length) {
        Startup.StartupNotice = static_cast<char*>(PlatAlloc(kStartupNoticeSize));
        if (!Startup.StartupNotice) HeaderCorruptError();
        CopyText(Startup.StartupNotice, text + s[kCfgStrNotice].offset, kStartupNoticeSize);
    }
    if (SfxFlags() & kSfxCustomCaption)
        CopyText(Startup.CustomCaption, text + s[kCfgStrCaption].offset, kCustomCaptionSize);
    // A command longer than its room is cut, like every other string.
    if (SfxFlags() & kSfxRunProgram)
        CopyText(Startup.RunCommand, text + s[kCfgStrUnused].offset, kRunCommandSize);
    CopyText(Startup.InfoText, text + s[kCfgStrInfo].offset, kInfoTextSize);
    PlatFree(block);
}

void ProbeEndRecord() {
    int32_t offset = int32_t(ConfigField(kCfgEndRecordOffset));
    if (Archive.DiskSetMode || offset == 0) return;
    uint8_t signature[4];
    // The platform's error value -1 is no position, even for an offset of -1.
    int32_t at = PlatSeekFile(Archive.ArchiveFile, offset, kSeekSet);
    if (at == -1 || at != offset || PlatReadFile(Archive.ArchiveFile, signature, 4) != 4 ||
        !TextsEqual(reinterpret_cast<const char*>(signature),
                    reinterpret_cast<const char*>(Archive.Signatures[kSigEndRecord]), 4))
        FatalError(MessageText(kMsgDamaged));
}

#include "marlup-sfx/disk_set_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "container/config_block.h"
#include "common/terminal_text.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/assemble.h"
#include "marlup-sfx/output_file.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/tool_error.h"

namespace sfxtool {

const char kDiskSetUsage[] =
    "\n"
    "Disk sets (an archive spanned over removable disks):\n"
    "  --disk-set SIZE        write the self-extractor and its archive as a set of\n"
    "                         disks of SIZE bytes: for -o DIR/NAME.exe, DIR/disk1/NAME.exe\n"
    "                         and NAME.zip, then DIR/diskN/NAME.zip, each folder with a\n"
    "                         .windows-label file holding the disk's label PKBACK# 00N\n"
    "  --exe-disk-files       the archive starts inside NAME.exe and the later disks\n"
    "                         carry NAME.exe instead of NAME.zip\n"
    "  marlup-sfx build --from dist -o set/setup.exe --disk-set 1457664\n";

namespace {

namespace fs = std::filesystem;

// Disk numbers are 16-bit, and a label reading 65535 names no disk.
constexpr size_t kMostDisks = 65534;
constexpr uint32_t kLargestDisk = 0x7FFFFFFF;  // the self-extractor's file positions are signed 32-bit

constexpr uint16_t kRemovableRunFromSwap = 0x0400;

constexpr uint32_t kMarkerSize = kZipSignatureSize;
constexpr uint32_t kFixedLocalHeaderEnd = kLocalHeaderSize;  // signature and 26 fixed bytes

using Span = std::span<const uint8_t>;

// Where a record was put: its disk (counted from 0, as ZIP records count
// them) and its offset in that disk's file.
struct Place {
    uint32_t disk = 0;
    uint32_t offset = 0;
};

class DiskLayout {
public:
    DiskLayout(uint32_t firstRoom, uint32_t firstOffset, uint32_t diskSize)
        : firstRoom_(firstRoom), firstOffset_(firstOffset), diskSize_(diskSize) {
        disks_.emplace_back();
    }

    Place Here() const {
        return {uint32_t(disks_.size() - 1), uint32_t((disks_.size() == 1 ? firstOffset_ : 0) + disks_.back().size())};
    }
    uint32_t Room() const { return Capacity() - uint32_t(disks_.back().size()); }

    // Member data: cut wherever the disk is full.
    void Data(Span bytes) {
        while (!bytes.empty()) {
            if (Room() == 0) NextDisk();
            const size_t n = std::min<size_t>(Room(), bytes.size());
            Append(bytes.first(n));
            bytes = bytes.subspan(n);
        }
    }

    // A record that is never cut: when it does not fit, the disk ends here.
    Place Whole(Span bytes, const std::string& what) {
        Fits(bytes.size(), what);
        if (bytes.size() > Room()) NextDisk();
        const Place at = Here();
        Append(bytes);
        return at;
    }

    // A local header with its name, extra field and encryption header: cut
    // only where the self-extractor, finding it short, reads it again from
    // the start of the next disk (its signature, or its 26 fixed bytes).
    Place LocalHeader(Span header, const std::string& what) {
        Fits(header.size(), what);
        const uint32_t room = Room();
        if (header.size() <= room) {
            const Place at = Here();
            Append(header);
            return at;
        }
        if (room == 0 || room >= kFixedLocalHeaderEnd) {
            NextDisk();
            const Place at = Here();
            Append(header);
            return at;
        }
        // The part that fits is lost to the reader; the next disk starts
        // with what it reads again.
        const Place begun = Here();
        Append(header.first(room));
        NextDisk();
        if (room < kMarkerSize) {
            const Place at = Here();
            Append(header);
            return at;
        }
        Append(header.subspan(kMarkerSize));
        return begun;  // the signature, read whole on the disk it was begun on
    }

    std::vector<uint8_t>& Disk(uint32_t index) { return disks_[index]; }
    uint32_t Offset(Place place) const { return place.disk == 0 ? place.offset - firstOffset_ : place.offset; }
    size_t DiskCount() const { return disks_.size(); }
    std::vector<std::vector<uint8_t>> Take() { return std::move(disks_); }

private:
    uint32_t Capacity() const { return disks_.size() == 1 ? firstRoom_ : diskSize_; }

    void Fits(size_t size, const std::string& what) const {
        if (size > diskSize_)
            ThrowToolError(what + " takes " + std::to_string(size) + " bytes, more than a disk of " +
                 std::to_string(diskSize_) + " holds; choose a larger --disk-set SIZE");
    }

    void NextDisk() {
        if (disks_.size() == kMostDisks)
            ThrowToolError("the set would need more than " + std::to_string(kMostDisks) +
                 " disks; choose a larger --disk-set SIZE");
        disks_.emplace_back();
    }

    void Append(Span bytes) { disks_.back().insert(disks_.back().end(), bytes.begin(), bytes.end()); }

    uint32_t firstRoom_, firstOffset_, diskSize_;
    std::vector<std::vector<uint8_t>> disks_;
};

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

uint32_t ParseDiskSize(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end || errno || value == 0 || value > kLargestDisk)
        ThrowToolError("--disk-set takes a disk size in bytes from 1 to " + std::to_string(kLargestDisk) + ", not '" +
             text + "'");
    return uint32_t(value);
}

bool EndsWithExe(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe";
}

// The self-extractor finds its disk files by putting .EXE or .ZIP in place
// of its own extension.
void CheckSetName(const std::string& outPath) {
    const std::string fileName = fs::path(outPath).filename().string();
    if (!EndsWithExe(fileName) || fileName.size() == 4)
        ThrowToolError(outPath + ": a disk set's self-extractor is named NAME.exe; it finds its disk files as "
             "NAME.EXE or NAME.ZIP");
}

// A data file, not a program: no execute permission.
void WriteFileWhole(const fs::path& path, Span bytes) {
    WriteOutputFile(path.string(), {bytes});
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), 0666 & ~mask);
}

}  // namespace

SpannedArchive SpanArchive(Span file, const ZipArchive& zip, uint32_t firstRoom, uint32_t firstOffset,
                           uint32_t diskSize) {
    if (firstRoom < kMarkerSize)
        ThrowToolError("the self-extractor leaves " + std::to_string(firstRoom) + " bytes of disk 1 of " +
             std::to_string(diskSize) + " for the archive; choose a larger --disk-set SIZE");
    DiskLayout layout(firstRoom, firstOffset, diskSize);
    uint8_t spanning[kZipSignatureSize];
    WriteLe32(spanning, kSpanningSignature);
    layout.Whole(spanning, "the spanning marker");

    // Members in file order, as the self-extractor meets them.
    std::vector<const ZipEntry*> order;
    for (const ZipEntry& entry : zip.entries) order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });
    std::vector<Place> localPlace(zip.entries.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const ZipEntry& entry = *order[i];
        const uint64_t at = entry.localOffset;
        const uint64_t next = i + 1 < order.size() ? order[i + 1]->localOffset : zip.centralOffset;
        const uint64_t headerEnd = at + LocalDataStart(&file[at]);
        const uint64_t dataEnd = headerEnd + entry.compressedSize;
        if (dataEnd > next)
            ThrowToolError("damaged ZIP archive: the data of " + Quoted(entry.name) + " runs into the next record");
        // The encryption header is read in one piece right after the header.
        const uint64_t glued =
            (entry.flags & kZipFlagEncrypted) ? std::min<uint64_t>(kZipEncryptionHeaderSize, entry.compressedSize) : 0;
        localPlace[size_t(&entry - zip.entries.data())] =
            layout.LocalHeader(file.subspan(at, headerEnd + glued - at), "the local header of " + Quoted(entry.name));
        layout.Data(file.subspan(headerEnd + glued, dataEnd - headerEnd - glued));
        // A data descriptor (or whatever else stands before the next record).
        if (next > dataEnd)
            layout.Whole(file.subspan(dataEnd, next - dataEnd), "the data descriptor of " + Quoted(entry.name));
    }

    // The central directory, in its own order, pointing at the new places.
    Place centralStart;
    std::vector<Place> centralPlace;
    uint32_t centralSize = 0;
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        const ZipEntry& entry = zip.entries[i];
        const uint8_t* c = &file[entry.centralOffset];
        const size_t size = CentralRecordLength(c);
        std::vector<uint8_t> header(c, c + size);
        WriteLe16(FixedPart(header.data()) + kChDiskStart, uint16_t(localPlace[i].disk));
        WriteLe32(FixedPart(header.data()) + kChLocalHeaderOffset, localPlace[i].offset);
        const Place place = layout.Whole(header, "the central directory header of " + Quoted(entry.name));
        if (i == 0) centralStart = place;
        centralPlace.push_back(place);
        centralSize += uint32_t(size);
    }

    const uint8_t* e = &file[zip.endRecordOffset];
    std::vector<uint8_t> end(e, e + (zip.end - zip.endRecordOffset));
    // The end record is never cut: where it goes is known before it is placed.
    const Place endPlace = layout.Whole(end, "the end record with its comment");
    if (zip.entries.empty()) centralStart = endPlace;
    uint16_t onLastDisk = 0;
    for (const Place& place : centralPlace) onLastDisk += place.disk == endPlace.disk;
    uint8_t* written = FixedPart(&layout.Disk(endPlace.disk)[layout.Offset(endPlace)]);
    ZipEndRecord record = DecodeEndRecord(written);
    record.thisDisk = uint16_t(endPlace.disk);
    record.centralDisk = uint16_t(centralStart.disk);
    record.entriesOnDisk = onLastDisk;
    record.totalEntries = uint16_t(zip.entries.size());
    record.centralSize = centralSize;
    record.centralOffset = centralStart.offset;
    EncodeEndRecord(record, written);

    // An archive that fits on its first disk carries the one-disk marker.
    if (layout.DiskCount() == 1) WriteLe32(layout.Disk(0).data(), kOneDiskSpanningSignature);
    return SpannedArchive{layout.Take()};
}

DiskSetWritten WriteDiskSet(const std::vector<uint8_t>& whole, const std::string& outPath,
                            const DiskSetOptions& options) {
    CheckSetName(outPath);
    const fs::path out(outPath);
    const std::string fileName = out.filename().string();
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    const fs::path dir = out.has_parent_path() ? out.parent_path() : fs::path(".");
    const uint32_t diskSize = options.diskSize;

    // The whole self-extractor, as the build made it: its configuration
    // block, its appended section (the last one) and its archive.
    const auto blockAt = FindFirstMarker(whole);
    PeImage image;
    std::string error;
    if (!blockAt || !ReadPeImage(whole, &image, &error) || image.sections.empty())
        ThrowToolError("the self-extractor made for the disk set cannot be read back");
    ConfigBlock config = DecodeConfigBlock(&whole[*blockAt]);
    const PeSection& payload = image.sections.back();
    const uint32_t archiveOffset = config.archiveOffset;
    const uint32_t sectionStart = payload.rawOffset;
    ZipArchive zip;
    ZipError zipError;
    if (!ReadZip(whole, &zip, &zipError) || zip.start != archiveOffset || archiveOffset < sectionStart)
        ThrowToolError("the self-extractor made for the disk set cannot be read back: " + zipError.text);
    std::vector<uint8_t> head(whole.begin(), whole.begin() + archiveOffset);
    const uint32_t stringsSize = archiveOffset - sectionStart;
    const uint32_t align = image.fileAlignment;

    // Disk 1: with .EXE disk files the archive follows the configuration in
    // the self-extractor itself, and nothing may follow it there (every byte
    // up to the file's end is read as archive). Otherwise the self-extractor
    // ends after its configuration, and the .ZIP file next to it takes the
    // rest of the disk.
    uint32_t exeSize = archiveOffset;
    if (!options.exeDiskFiles) exeSize = sectionStart + AlignUp(std::max<uint32_t>(stringsSize, 1), align);
    const uint32_t firstRoom = diskSize > exeSize ? diskSize - exeSize : 0;
    if (firstRoom < kMarkerSize)
        ThrowToolError("the self-extractor takes " + std::to_string(exeSize) + " bytes, and a disk holds " +
             std::to_string(diskSize) + "; choose a larger --disk-set SIZE");
    SpannedArchive set = SpanArchive(whole, zip, firstRoom, options.exeDiskFiles ? archiveOffset : 0, diskSize);

    // The appended section describes what the self-extractor's file holds.
    uint32_t virtualSize, rawSize;
    if (options.exeDiskFiles) {
        exeSize = archiveOffset + uint32_t(set.disks[0].size());
        virtualSize = exeSize - sectionStart;
        rawSize = (exeSize - sectionStart) / align * align;  // raw data never reaches past the file's end
    } else {
        virtualSize = std::max<uint32_t>(stringsSize, 1);
        rawSize = exeSize - sectionStart;
    }
    ResealSection(head, image, payload.headerOffset, payload.virtualAddress, virtualSize, payload.rawSize, rawSize);

    // Windows copies the program from a removable disk to its swap file
    // before it runs it: disk 1 is taken out while it still runs.
    WriteLe16(&head[image.ntOffset + kNtFileHeader + kFhCharacteristics],
              ReadLe16(&head[image.ntOffset + kNtFileHeader + kFhCharacteristics]) | kRemovableRunFromSwap);

    // No offset in this file reaches the end record, which is on the last
    // disk; a disk set never probes for it.
    const bool withCrc = config.headerCrc != 0;
    config.flags |= kSfxDiskSet | (options.exeDiskFiles ? uint32_t(kSfxExeDiskFiles) : 0);
    config.endRecordOffset = 0;
    ResealBlock(head, *blockAt, config, withCrc, outPath);

    DiskSetWritten written;
    written.disks = set.disks.size();
    written.members = zip.entries.size();
    const std::string later = stem + (options.exeDiskFiles ? ".exe" : ".zip");
    for (size_t d = 0; d < set.disks.size(); ++d) {
        const fs::path folder = dir / ("disk" + std::to_string(d + 1));
        std::error_code why;
        fs::create_directories(folder, why);
        if (why) ThrowToolError(folder.string() + ": cannot make the folder: " + why.message());
        const fs::path data = folder / later;
        if (d == 0) {
            const fs::path exe = folder / fileName;
            written.files.push_back(exe.string());
            // The checksum of this file, one cut shorter than the one built.
            if (options.exeDiskFiles) {
                if (ChecksumOutsideCrc(config.flags, withCrc)) StoreChecksum(head, image, {Span(head), Span(set.disks[0])});
                WriteOutputFile(exe.string(), {Span(head), Span(set.disks[0])});
            } else {
                const std::vector<uint8_t> padding(exeSize - head.size());
                if (ChecksumOutsideCrc(config.flags, withCrc)) StoreChecksum(head, image, {Span(head), Span(padding)});
                WriteOutputFile(exe.string(), {Span(head), Span(padding)});
                WriteFileWhole(data, set.disks[0]);
                written.files.push_back(data.string());
            }
        } else {
            WriteFileWhole(data, set.disks[d]);
            written.files.push_back(data.string());
        }
        char label[32];
        std::snprintf(label, sizeof label, "PKBACK# %03zu\n", d + 1);
        WriteFileWhole(folder / ".windows-label",
                       Span(reinterpret_cast<const uint8_t*>(label), std::strlen(label)));
    }
    return written;
}

bool DiskSetBuild::Take(Arguments& args) {
    if (args.Is("--disk-set")) options_.diskSize = ParseDiskSize(args.Value());
    else if (args.Is("--exe-disk-files")) options_.exeDiskFiles = true;
    else return false;
    return true;
}

void DiskSetBuild::Check() const {
    if (options_.exeDiskFiles && !options_.diskSize) ThrowToolError("--exe-disk-files goes with --disk-set SIZE");
}

DiskSetBuild::~DiskSetBuild() {
    if (!wholePath_.empty()) unlink(wholePath_.c_str());
}

void DiskSetBuild::Redirect(std::string* outPath) {
    if (!options_.diskSize) return;
    outPath_ = *outPath;
    CheckSetName(outPath_);
    const fs::path out(outPath_);
    const std::string fileName = out.filename().string();
    const fs::path dir = out.has_parent_path() ? out.parent_path() : fs::path(".");
    std::error_code why;
    fs::create_directories(dir, why);
    if (why) ThrowToolError(dir.string() + ": cannot make the folder: " + why.message());
    std::string pattern = (dir / ("." + fileName + ".whole-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) ThrowToolError(dir.string() + ": cannot make a file there: " + std::strerror(errno));
    close(fd);
    wholePath_ = pattern;
    *outPath = wholePath_;
}

void DiskSetBuild::Finish() {
    if (!options_.diskSize) return;
    std::vector<uint8_t> whole;
    std::string error;
    if (!ReadWholeFile(wholePath_, &whole, &error)) ThrowToolError(wholePath_ + ": cannot read: " + error);
    const DiskSetWritten written = WriteDiskSet(whole, outPath_, options_);
    std::string files;
    for (const std::string& file : written.files) files += (files.empty() ? "" : ", ") + file;
    std::printf("marlup-sfx: wrote a set of %s of at most %u bytes: %s\n",
                Count(written.disks, "disk", "disks").c_str(), options_.diskSize,
                terminal_text::Escape(files).c_str());
}

}  // namespace sfxtool

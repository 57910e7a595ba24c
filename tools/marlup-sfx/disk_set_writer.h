// marlup-sfx build --disk-set SIZE: a self-extractor whose archive is spanned
// over removable disks of SIZE bytes, laid out as spanning archivers lay a
// set out and as the self-extractor reads one back.
//
// For -o DIR/NAME.exe the set is written as one folder per disk:
//
//   DIR/disk1/NAME.exe   the self-extractor; with --exe-disk-files the archive
//                        starts inside it, right after its configuration
//   DIR/disk1/NAME.zip   otherwise the archive starts here
//   DIR/diskN/NAME.zip   the archive's continuation on disk N
//                        (NAME.exe with --exe-disk-files)
//   DIR/diskN/.windows-label
//                        the disk's volume label, "PKBACK# 00N" and a line
//                        feed, where Wine (and the host side of `run`) reads
//                        a drive's label from
//
// SIZE is what a disk holds: on disk 1 the self-extractor and the .zip file
// share it. The archive on disk 1 starts with the spanning marker PK\7\8
// (PK00 when the whole archive fits on disk 1). Member data is cut wherever
// a disk is full. A local header that does not fit is begun in the room left
// and written again on the next disk from where the self-extractor reads it
// again: whole when the room ended inside its signature, from its 26 fixed
// bytes on when it ended inside those. Any other record (a local header whose
// cut would fall in its name, extra field or encryption header, a data
// descriptor, a central directory header, the end record) is never cut: the
// disk ends before it. The central directory gives each member the disk and
// the offset, in that disk's file, of its local header's signature.
//
// The self-extractor is built whole first, as without --disk-set, into a
// file of its own beside the set; that file is then laid out over the disks
// and removed.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

struct DiskSetOptions {
    uint32_t diskSize = 0;  // 0: no disk set
    bool exeDiskFiles = false;
};

// The options' lines for `marlup-sfx build --help`.
extern const char kDiskSetUsage[];

// The archive's bytes on each disk, disk 1 first.
struct SpannedArchive {
    std::vector<std::vector<uint8_t>> disks;
};

// Lays the archive [zip.start, zip.end) of `file` out over disks of diskSize
// bytes; disk 1 has firstRoom bytes for it, starting at firstOffset of its
// file (offsets in the central directory count from the start of each
// disk's file). Throws ToolError when a record cannot fit on one disk or the
// set would need more disks than labels can number.
SpannedArchive SpanArchive(std::span<const uint8_t> file, const ZipArchive& zip, uint32_t firstRoom,
                           uint32_t firstOffset, uint32_t diskSize);

// What WriteDiskSet wrote.
struct DiskSetWritten {
    std::vector<std::string> files;  // the disk files, disk by disk (without the label files)
    size_t disks = 0;
    size_t members = 0;
};

// Writes the set for outPath (DIR/NAME.exe) from a whole self-extractor's
// bytes. Throws ToolError naming what is wrong.
DiskSetWritten WriteDiskSet(const std::vector<uint8_t>& whole, const std::string& outPath,
                            const DiskSetOptions& options);

class Arguments;

// The build's side of a disk set. The build hands it each argument it reads
// (Take), sends the self-extractor it makes to a file of its own, and at
// the end lays that file out over the disks. Without --disk-set it does
// nothing.
class DiskSetBuild {
public:
    DiskSetBuild() = default;
    // Removes the whole self-extractor, also when the build failed.
    ~DiskSetBuild();
    DiskSetBuild(const DiskSetBuild&) = delete;
    DiskSetBuild& operator=(const DiskSetBuild&) = delete;

    // Takes --disk-set SIZE or --exe-disk-files; throws ToolError for a bad
    // SIZE.
    bool Take(Arguments& args);
    // Once every argument is read: --exe-disk-files needs --disk-set.
    void Check() const;
    bool Active() const { return options_.diskSize != 0; }
    // For a disk set: checks the output's name (DIR/NAME.exe) and puts the
    // path of the whole self-extractor's file in its place.
    void Redirect(std::string* outPath);
    // For a disk set: writes it from the whole self-extractor and says so.
    void Finish();

private:
    DiskSetOptions options_;
    std::string outPath_;
    std::string wholePath_;
};

}  // namespace sfxtool

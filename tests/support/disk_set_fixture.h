// Disk sets on the host: a removable drive A: whose disk a test changes by
// replacing the content of its folder, a person at the drive who answers
// the disk prompts, and a run of the extraction over a set of disks.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"

namespace disk_test {

// One disk: its files by name, its label (none: an unlabelled disk).
struct Disk {
    std::map<std::string, std::string> files;
    std::optional<std::string> label;
};

// The drive A:, a folder of its own. Disk n is disks[n - 1].
class DiskDrive {
public:
    explicit DiskDrive(std::vector<Disk> disks);
    // The drive holds disk n (its files, and its label as ".windows-label");
    // 0 leaves the drive empty: no disk, no label to read.
    void Insert(int n);
    // Disk n without its label.
    void InsertUnlabelled(int n);
    // A: is this drive on the machine, a removable one.
    void Map(HostMachine& m) const;
    int inserted() const { return inserted_; }
    const std::string& folder() const { return folder_; }

private:
    void Fill(int n, bool withLabel);
    std::string folder_;
    std::vector<Disk> disks_;
    int inserted_ = 0;
};

std::string InsertText(int disk);   // "Please insert disk N in drive A:."
std::string MissingText(int disk);  // "The disk in the drive appears to be ... Insert disk number N."

// What the person does at one box: before answering, insert a disk (0: take
// the disk out; -1: leave the drive as it is), labelled or not, then press
// `answer`.
struct Step {
    std::string text;  // the box expected
    int insert = -1;
    bool unlabelled = false;
    int answer = Id::Ok;
};

// The person at the drive. Boxes are taken in order from `script` and must
// show its texts; after the script, a person who inserts every disk asked
// for and presses OK, and gives any other box the next of `others` (then its
// safe answer). At every disk prompt the person checks that the program
// holds no archive file open.
std::function<int(const HostMessageBoxRecord&)> Person(DiskDrive& drive, std::vector<Step> script,
                                                      std::vector<int> others = {});

// A set of disk files laid out by hand: disk n's file is files[n - 1]; with
// exeDiskFiles the archive on disk 1 starts after `prefix` bytes.
struct HandMadeSet {
    std::vector<std::string> files;
    bool exeDiskFiles = false;
    uint32_t prefix = 0;
};

struct SetRunOptions {
    std::vector<Step> script;
    std::vector<int> others;       // answers to boxes that are no disk prompts
    int firstInserted = 1;         // the disk in the drive when the run starts
    std::optional<std::string> password;  // the stored password
    std::map<std::string, std::string> existing;  // files already in the target folder
};

struct SetRun {
    int code = -1;  // the run's code: 0 when the walk ended
    std::vector<HostMessageBoxRecord> boxes;
    std::string out;  // host folder of the target folder C:\out
    uint16_t currentDisk = 0;
    uint32_t filesUnzipped = 0;
};

// The extraction run of the main dialog over the set, from A:\SET.EXE, into
// C:\out, with disk 1 requested as every run requests it.
SetRun RunSet(const HandMadeSet& set, const SetRunOptions& options = {});

// The files of a set the builder wrote, disk by disk (the label files as
// labels), from DIR/disk1, DIR/disk2, ...
std::vector<Disk> ReadBuiltSet(const std::string& dir);

}  // namespace disk_test

/*
 * Drive A: is a folder under the test temporary folder whose content Fill replaces with the chosen
 * disk's files. Person returns a message-box hook that plays the script in order, then answers
 * prompts on its own. RunSet builds one disk per hand-made file, sets up the host, the stored
 * password, a config block and the archive state, runs ExtractionRun, and then gathers what the
 * run left. ReadBuiltSet reads a builder's disk folders back into Disk values.
 */
#include "support/disk_set_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/text.h"
#include "container/config_block.h"
#include "container/container_checks.h"
#include "container/startup.h"
#include "decode/zip_crypto.h"
#include "container/archive_state.h"
#include "ui/main_dialog.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

namespace fs = std::filesystem;

namespace disk_test {

DiskDrive::DiskDrive(std::vector<Disk> disks) : disks_(std::move(disks)) {
    // The counter gives each drive in a process its own folder, and remove_all clears a folder
    // with the same number left by an earlier run.
    static int counter = 0;
    folder_ = TempDir() + "/drive" + std::to_string(++counter);
    fs::remove_all(folder_);
}

void DiskDrive::Fill(int n, bool withLabel) {
    inserted_ = n;
    // An empty drive has no folder, so no label can be read from it.
    if (n == 0) {
        fs::remove_all(folder_);
        return;
    }
    // Changing the disk replaces everything the drive shows; the folder
    // itself stays (it may be a program's current folder).
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    // at() throws when n is past the last disk; a negative n turns into a huge index and throws
    // too.
    const Disk& disk = disks_.at(size_t(n - 1));
    for (const auto& [name, content] : disk.files) extract_test::WriteFile(folder_ + "/" + name, content);
    // The label is written with a newline after it, which ReadBuiltSet cuts off again.
    if (withLabel && disk.label) extract_test::WriteFile(folder_ + "/.windows-label", *disk.label + "\n");
}

void DiskDrive::Insert(int n) { Fill(n, true); }
void DiskDrive::InsertUnlabelled(int n) { Fill(n, false); }

void DiskDrive::Map(HostMachine& m) const {
    m.files.driveRoots['A'] = folder_;
    m.files.driveTypes['A'] = 2;
}

std::string InsertText(int disk) { return "Please insert disk " + std::to_string(disk) + " in drive A:."; }

std::string MissingText(int disk) {
    return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number " +
           std::to_string(disk) + ".";
}

std::function<int(const HostMessageBoxRecord&)> Person(DiskDrive& drive, std::vector<Step> script,
                                                      std::vector<int> others) {
    auto steps = std::make_shared<std::vector<Step>>(std::move(script));
    auto answers = std::make_shared<std::vector<int>>(std::move(others));
    // The script position and the answers sit behind shared pointers, so every copy of the
    // returned std::function moves through one sequence.
    auto next = std::make_shared<size_t>(0);
    // The drive is captured by reference, so it must outlive the hook; RunSet clears the hook
    // before its drive goes out of scope.
    return [&drive, steps, answers, next](const HostMessageBoxRecord& box) -> int {
        int asked = 0;
        const bool insertPrompt = std::sscanf(box.text.c_str(), "Please insert disk %d in drive", &asked) == 1;
        // The prefix ends before the disk number, so a missing-disk prompt for any disk matches.
        const bool diskPrompt = insertPrompt || box.text.rfind(MissingText(0).substr(0, 34), 0) == 0;
        if (diskPrompt && Archive.ArchiveFile != kNoFile)
            ADD_FAILURE() << "an archive file is open while the user is asked: " << box.text;
        // Each box takes the next step even when its text differs: EXPECT_EQ records the mismatch
        // but lets the step play out.
        if (*next < steps->size()) {
            const Step& step = (*steps)[(*next)++];
            EXPECT_EQ(box.text, step.text);
            if (step.insert >= 0) {
                if (step.unlabelled)
                    drive.InsertUnlabelled(step.insert);
                else
                    drive.Insert(step.insert);
            }
            return step.answer;
        }
        // After the script, only an insert prompt changes the disk, to the number read from its
        // text; a missing-label prompt gets its safe answer.
        if (insertPrompt) {
            drive.Insert(asked);
            return Id::Ok;
        }
        if (diskPrompt || answers->empty()) return SafeAnswer(box.flags);
        int answer = answers->front();
        answers->erase(answers->begin());
        return answer;
    };
}

SetRun RunSet(const HandMadeSet& set, const SetRunOptions& options) {
    SetRun result;
    const std::string root = extract_test::FreshFolder();
    std::vector<Disk> disks;
    const std::string name = set.exeDiskFiles ? "SET.EXE" : "SET.ZIP";
    for (size_t i = 0; i < set.files.size(); ++i) {
        char label[32];
        // Disk 1 gets the label "PKBACK# 001", and each later disk counts up in three digits.
        std::snprintf(label, sizeof label, "PKBACK# %03zu", i + 1);
        disks.push_back({{{name, set.files[i]}}, std::string(label)});
    }
    DiskDrive drive(disks);

    PrepareCore();
    HostMachine& host = Host();
    host.windows.messageBoxHook = Person(drive, options.script, options.others);
    host.files.driveRoots['C'] = root;
    drive.Map(host);
    drive.Insert(options.firstInserted);
    for (const auto& [file, content] : options.existing) {
        fs::create_directories(fs::path(root + "/out/" + file).parent_path());
        extract_test::WriteFile(root + "/out/" + file, content);
    }
    // Resetting the crypto state keeps one test's password from reaching the next; the password is
    // copied together with its terminating zero.
    Crypto = CryptoState{};
    if (options.password) {
        Crypto.StoredPassword = static_cast<char*>(PlatAlloc(uint32_t(options.password->size() + 1)));
        CopyText(Crypto.StoredPassword, options.password->c_str(), uint32_t(options.password->size() + 1));
    }

    // The block is static, so LoadedConfigBlock still points at live storage after RunSet returns;
    // it is zeroed on each run, and only the archive offset and the flags are set.
    static uint8_t block[kConfigBlockSize];
    std::memset(block, 0, sizeof block);
    WriteLe32(block + kCfgArchiveOffset, set.prefix);
    WriteLe32(block + kCfgFlags, kSfxDiskSet | (set.exeDiskFiles ? uint32_t(kSfxExeDiskFiles) : 0u));
    LoadedConfigBlock = block;
    BuildSignatures();
    Archive.InputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    Archive.OutputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    Archive.DiskSetMode = 1;
    Archive.ExeDiskFiles = set.exeDiskFiles;
    Archive.CurrentDisk = 1;
    CopyText(Startup.ModulePath, "A:\\SET.EXE", kModulePathSize);
    CopyText(Startup.TargetFolder, "C:\\out", kTargetFolderSize);

    result.code = ExtractionRun();
    // Handles the run left open are closed, so none outlives the run.
    for (PlatFile* file : {&Archive.ArchiveFile, &Archive.OutputFile})
        if (*file != kNoFile) {
            PlatCloseFile(*file);
            *file = kNoFile;
        }
    host.windows.messageBoxHook = nullptr;
    result.boxes = host.windows.boxes;
    result.out = root + "/out";
    result.currentDisk = Archive.CurrentDisk;
    result.filesUnzipped = Archive.FilesUnzipped;
    return result;
}

std::vector<Disk> ReadBuiltSet(const std::string& dir) {
    std::vector<Disk> disks;
    // Disks are read from disk1 upward and stop at the first missing folder: disk1, disk2 and
    // disk4 give two disks.
    for (int n = 1; fs::is_directory(dir + "/disk" + std::to_string(n)); ++n) {
        Disk disk;
        for (const auto& entry : fs::directory_iterator(dir + "/disk" + std::to_string(n))) {
            const std::string file = entry.path().filename().string();
            std::string content = extract_test::ReadFile(entry.path().string());
            if (file == ".windows-label")
                disk.label = content.substr(0, content.find('\n'));
            else
                disk.files[file] = content;
        }
        disks.push_back(disk);
    }
    return disks;
}

}  // namespace disk_test

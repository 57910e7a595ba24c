// marlup-sfx build --disk-set: how the archive is laid out over the disks,
// the files and labels the builder writes, and the sets it makes run by the
// self-extractor's own logic with a person changing the disks in drive A:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/disk_set_writer.h"
#include "marlup-sfx/zip_archive.h"
#include "container/dialog_state.h"
#include "ui/main_dialog.h"
#include "support/disk_set_fixture.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"
#include "support/tool_process.h"

using namespace disk_test;
namespace fs = std::filesystem;

namespace {

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Noise(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char((seed = seed * 1103515245 + 12345) >> 23);
    return out;
}

sfxtool::SpannedArchive Span(const std::vector<uint8_t>& archive, uint32_t firstRoom, uint32_t diskSize) {
    sfxtool::ZipArchive zip;
    sfxtool::ZipError error;
    EXPECT_TRUE(sfxtool::ReadZip(archive, &zip, &error)) << error.text;
    return sfxtool::SpanArchive(archive, zip, firstRoom, 0, diskSize);
}

// The central directory header of the first member, wherever it went.
std::pair<uint16_t, uint32_t> FirstMemberPlace(const sfxtool::SpannedArchive& set) {
    for (const std::vector<uint8_t>& disk : set.disks) {
        const std::string bytes = Str(disk);
        const size_t at = bytes.find("PK\x01\x02");
        if (at != std::string::npos)
            return {ReadLe16(&disk[at + 34]), ReadLe32(&disk[at + 42])};
    }
    ADD_FAILURE() << "no central directory";
    return {};
}

}  // namespace

TEST(SpanArchive, ALocalHeaderIsCutOnlyWhereItIsReadAgain) {
    const extract_test::Member member{.name = "a.txt", .data = Noise(100, 1), .method = 0};
    const std::vector<uint8_t> archive = extract_test::MakeZip({member});
    const std::string header = Str(archive).substr(0, 35);  // signature, 26 fixed bytes, name
    enum Kind { kWhole, kSignatureCut, kFixedCut, kMoved };
    struct Case {
        uint32_t room;  // left on disk 1 after the spanning marker
        Kind kind;
    } cases[] = {
        {35, kWhole},         {200, kWhole},
        {1, kSignatureCut},   {3, kSignatureCut},
        {4, kFixedCut},       {17, kFixedCut},    {29, kFixedCut},
        {0, kMoved},          {30, kMoved},       {34, kMoved},  // the cut would fall in the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const sfxtool::SpannedArchive set = Span(archive, 4 + c.room, 1000);
        ASSERT_GE(set.disks.size(), c.kind == kWhole ? 1u : 2u);
        const std::string first = Str(set.disks[0]);
        EXPECT_EQ(first.substr(0, 4), set.disks.size() == 1 ? "PK00" : "PK\x07\x08");
        const std::string second = set.disks.size() > 1 ? Str(set.disks[1]) : "";
        switch (c.kind) {
        case kWhole:
            EXPECT_EQ(first.substr(4, 35), header);
            EXPECT_EQ(FirstMemberPlace(set), std::make_pair(uint16_t(0), uint32_t(4)));
            break;
        case kSignatureCut:  // the part that fit is lost; the next disk starts with it whole
            EXPECT_EQ(first, "PK\x07\x08" + header.substr(0, c.room));
            EXPECT_EQ(second.substr(0, 35), header);
            EXPECT_EQ(FirstMemberPlace(set), std::make_pair(uint16_t(1), uint32_t(0)));
            break;
        case kFixedCut:  // the next disk starts with the 26 fixed bytes
            EXPECT_EQ(first, "PK\x07\x08" + header.substr(0, c.room));
            EXPECT_EQ(second.substr(0, 31), header.substr(4));
            EXPECT_EQ(FirstMemberPlace(set), std::make_pair(uint16_t(0), uint32_t(4)));
            break;
        case kMoved:
            EXPECT_EQ(first, "PK\x07\x08");
            EXPECT_EQ(second.substr(0, 35), header);
            EXPECT_EQ(FirstMemberPlace(set), std::make_pair(uint16_t(1), uint32_t(0)));
            break;
        }
        for (const std::vector<uint8_t>& disk : set.disks) EXPECT_LE(disk.size(), 1000u);
    }

    // An encryption header goes with its local header: a room that would
    // leave it cut moves the header to the next disk.
    const extract_test::Member secret{.name = "a.txt", .data = "x", .method = 0, .password = "pw"};
    const sfxtool::SpannedArchive moved = Span(extract_test::MakeZip({secret}), 4 + 35 + 11, 1000);
    ASSERT_EQ(moved.disks.size(), 2u);
    EXPECT_EQ(Str(moved.disks[0]), "PK\x07\x08");
}

TEST(SpanArchive, DataIsCutAnywhereAndTheEndRecordDescribesTheSet) {
    std::vector<extract_test::Member> members;
    for (int i = 0; i < 12; ++i)
        members.push_back({.name = "m" + std::to_string(i) + ".bin", .data = Noise(300 + 37 * i, i), .method = 0});
    const std::vector<uint8_t> archive = extract_test::MakeZip(members, "the comment");
    const uint32_t diskSize = 500;
    const sfxtool::SpannedArchive set = Span(archive, 333, diskSize);
    ASSERT_GT(set.disks.size(), 5u);

    // Read back as the self-extractor does, the data of every member comes
    // out whole, in order.
    std::string all;
    for (const auto& disk : set.disks) {
        EXPECT_LE(disk.size(), diskSize);
        all += Str(disk);
    }
    size_t from = 0;
    for (const auto& m : members) {
        const size_t at = all.find(m.name, from);
        ASSERT_NE(at, std::string::npos) << m.name;
        EXPECT_EQ(all.substr(at + m.name.size(), m.data.size()), m.data) << m.name;
        from = at + m.name.size() + m.data.size();
    }

    const std::string last = Str(set.disks.back());
    const size_t end = last.find("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(last.substr(end + 22), "the comment");
    const uint8_t* e = &set.disks.back()[end];
    EXPECT_EQ(ReadLe16(e + 4), set.disks.size() - 1);  // this disk
    const uint16_t centralDisk = ReadLe16(e + 6);
    const uint32_t centralOffset = ReadLe32(e + 16);
    ASSERT_LT(centralDisk, set.disks.size());
    EXPECT_EQ(Str(set.disks[centralDisk]).substr(centralOffset, 4), "PK\x01\x02");
    size_t onLast = 0;
    for (size_t at = 0; (at = last.find("PK\x01\x02", at)) != std::string::npos; ++at) ++onLast;
    EXPECT_EQ(ReadLe16(e + 8), onLast);
    EXPECT_EQ(ReadLe16(e + 10), members.size());
    EXPECT_LT(onLast, members.size());  // the directory itself spans disks here
    // Each central header points at its member's local header.
    for (size_t d = 0; d < set.disks.size(); ++d) {
        const std::string disk = Str(set.disks[d]);
        for (size_t at = 0; (at = disk.find("PK\x01\x02", at)) != std::string::npos; ++at) {
            const uint16_t localDisk = ReadLe16(&set.disks[d][at + 34]);
            const uint32_t localOffset = ReadLe32(&set.disks[d][at + 42]);
            const std::string name = disk.substr(at + 46, ReadLe16(&set.disks[d][at + 28]));
            ASSERT_LT(localDisk, set.disks.size());
            EXPECT_EQ(Str(set.disks[localDisk]).substr(localOffset, 4), "PK\x03\x04") << name;
            EXPECT_EQ(Str(set.disks[localDisk]).substr(localOffset + 30, name.size()), name);
        }
    }
}

TEST(SpanArchive, RefusesWhatNoDiskCanHold) {
    // A local header of 110 bytes, a central header of 126, an end record of 72.
    const std::vector<uint8_t> longName =
        extract_test::MakeZip({{.name = std::string(80, 'n'), .data = "x"}}, std::string(50, 'c'));
    // An end record of 222 bytes.
    const std::vector<uint8_t> longComment = extract_test::MakeZip({{.name = "a", .data = "x"}}, std::string(200, 'c'));
    struct Case {
        const std::vector<uint8_t>& archive;
        uint32_t firstRoom, diskSize;
        const char* message;
    } cases[] = {
        {longName, 3, 1000, "leaves 3 bytes of disk 1"},
        {longName, 1000, 109, "the local header of"},
        {longName, 1000, 125, "the central directory header of"},
        {longComment, 1000, 221, "the end record with its comment"},
        // Each just fits.
        {longName, 4, 1000, nullptr},
        {longName, 1000, 126, nullptr},
        {longComment, 1000, 222, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "fits");
        try {
            Span(c.archive, c.firstRoom, c.diskSize);
            EXPECT_EQ(c.message, nullptr) << "accepted";
        } catch (const std::exception& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// ------------------------------------------------------------ the builder

namespace {

struct Built {
    int status = -1;
    std::string out, err;
};

// marlup-sfx build in this process.
Built Build(std::vector<std::string> args) {
    Built built;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    built.status = sfxtool::RunToolCommand("build", std::move(args));
    std::fflush(stdout);
    built.out = testing::internal::GetCapturedStdout();
    built.err = testing::internal::GetCapturedStderr();
    return built;
}

// A folder of files to build from.
fs::path Source(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path dir = FreshFolder(name);
    for (const auto& [file, content] : files) {
        fs::create_directories((dir / "in" / file).parent_path());
        WriteText(dir / "in" / file, content);
    }
    return dir;
}

Built BuildSet(const fs::path& dir, uint32_t size, bool exeDiskFiles, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--stub", StubFile().string(), "--from", (dir / "in").string(),
                                     "-o", (dir / "set" / "setup.exe").string(), "--disk-set", std::to_string(size),
                                     "--mtime", "2024-05-06 07:08:10"};
    if (exeDiskFiles) args.push_back("--exe-disk-files");
    args.insert(args.end(), more.begin(), more.end());
    return Build(args);
}

struct SetOutcome {
    RunOutcome run;
    std::string out;  // host folder of C:\out
};

// The set in dir/set run from drive A: with disk 1 inserted, as `tail`
// says, by the person given (default: one who inserts every disk asked for).
SetOutcome RunBuiltSet(const fs::path& dir, const std::string& tail, std::vector<Step> script = {},
                       std::function<void(HostMachine&)> more = nullptr) {
    std::vector<Disk> disks = ReadBuiltSet((dir / "set").string());
    DiskDrive drive(disks);
    drive.Insert(1);
    const std::string exe = disks.at(0).files.at("setup.exe");
    const fs::path out = dir / "c";
    fs::create_directories(out);
    SetOutcome outcome;
    outcome.out = (out / "out").string();
    outcome.run = RunImage(std::vector<uint8_t>(exe.begin(), exe.end()), tail, Person(drive, script),
                           [&](HostMachine& m) {
                               drive.Map(m);
                               m.files.driveRoots['C'] = out.string();
                               m.process.modulePath = "A:\\setup.exe";
                               if (more) more(m);
                           });
    return outcome;
}

std::vector<std::string> TextsOf(const RunOutcome& run) {
    std::vector<std::string> texts;
    for (const HostMessageBoxRecord& box : run.boxes) texts.push_back(box.text);
    return texts;
}

uint32_t ArchiveOffsetOf(const std::string& self) {
    const size_t block = self.find("VQD\x01sfx\x02");
    EXPECT_NE(block, std::string::npos);
    return ReadLe32(reinterpret_cast<const uint8_t*>(&self[block + kCfgArchiveOffset]));
}

std::map<std::string, std::string> TreeUnder(const fs::path& path) { return extract_test::Tree(path.string()); }

}  // namespace

TEST(DiskSetBuilder, WritesOneFolderPerDiskWithItsLabel) {
    const fs::path dir = Source("layout", {{"big.bin", Noise(70000, 5)}, {"small.txt", "small"}});
    const uint32_t size = 50000;
    for (bool exe : {false, true}) {
        SCOPED_TRACE(exe ? ".EXE disk files" : ".ZIP disk files");
        fs::remove_all(dir / "set");
        const Built built = BuildSet(dir, size, exe);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_NE(built.out.find("a set of 3 disks of at most 50000 bytes"), std::string::npos) << built.out;

        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir / "set")) entries.push_back(entry.path().filename());
        std::sort(entries.begin(), entries.end());
        // Nothing else is left beside the disks, the whole self-extractor included.
        EXPECT_EQ(entries, (std::vector<std::string>{"disk1", "disk2", "disk3"}));

        const std::vector<Disk> disks = ReadBuiltSet((dir / "set").string());
        ASSERT_EQ(disks.size(), 3u);
        const std::string data = exe ? "setup.exe" : "setup.zip";
        for (size_t n = 0; n < disks.size(); ++n) {
            EXPECT_EQ(disks[n].label, "PKBACK# 00" + std::to_string(n + 1));
            EXPECT_EQ(extract_test::ReadFile((dir / "set" / ("disk" + std::to_string(n + 1)) / ".windows-label").string()),
                      "PKBACK# 00" + std::to_string(n + 1) + "\n");
            size_t used = 0;
            for (const auto& [name, content] : disks[n].files) used += content.size();
            EXPECT_LE(used, size);  // what a disk holds, both files of disk 1 together
            std::vector<std::string> names;
            for (const auto& file : disks[n].files) names.push_back(file.first);
            if (n == 0 && !exe)
                EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "setup.zip"}));
            else
                EXPECT_EQ(names, std::vector<std::string>{data});
        }
        // The archive on disk 1 starts with the spanning marker: at the
        // archive offset of the self-extractor, or at the start of its .zip.
        const std::string self = disks[0].files.at("setup.exe");
        const uint32_t archiveOffset = ArchiveOffsetOf(self);
        const uint32_t flags =
            ReadLe32(reinterpret_cast<const uint8_t*>(&self[self.find("VQD\x01sfx\x02") + kCfgFlags]));
        EXPECT_EQ(flags & (kSfxDiskSet | kSfxExeDiskFiles), exe ? kSfxDiskSet | kSfxExeDiskFiles : kSfxDiskSet);
        const std::string start = exe ? self.substr(archiveOffset) : disks[0].files.at("setup.zip");
        EXPECT_EQ(start.substr(0, 8), "PK\x07\x08PK\x03\x04");
        if (!exe) {
            EXPECT_EQ(self.size() % 512, 0u);
        }
        // Run from the swap file, not from disk 1, which the user takes out.
        const uint32_t ntHeaders = ReadLe32(reinterpret_cast<const uint8_t*>(&self[0x3C]));
        EXPECT_TRUE(ReadLe16(reinterpret_cast<const uint8_t*>(&self[ntHeaders + 4 + 18])) & 0x0400);
    }
}

TEST(DiskSetBuilder, RefusesBadOptionsAndLeavesNothingBehind) {
    const fs::path dir = Source("refused", {{"a.txt", "a"}});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--exe-disk-files"}, "--exe-disk-files goes with --disk-set"},
        {{"--disk-set", "0"}, "--disk-set takes a disk size"},
        {{"--disk-set", "-5"}, "--disk-set takes a disk size"},
        {{"--disk-set", "1.44M"}, "--disk-set takes a disk size"},
        {{"--disk-set", "2147483648"}, "--disk-set takes a disk size"},
        {{"--disk-set"}, "--disk-set needs a value"},
        {{"--disk-set", "30000"}, "choose a larger --disk-set SIZE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--stub", StubFile().string(), "--from", (dir / "in").string(), "-o",
                                         (dir / "set" / "setup.exe").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Built built = Build(args);
        EXPECT_EQ(built.status, 1);
        EXPECT_NE(built.err.find(c.message), std::string::npos) << built.err;
        EXPECT_TRUE(!fs::exists(dir / "set") || fs::is_empty(dir / "set"));
    }
    const Built named = Build({"--stub", StubFile().string(), "--from", (dir / "in").string(), "-o",
                               (dir / "set" / "setup.bin").string(), "--disk-set", "50000"});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("is named NAME.exe"), std::string::npos) << named.err;
}

// A three-disk set whose member data crosses both boundaries: with disk 1
// in the drive at the start, one prompt at each boundary, and every file
// comes out whole.
TEST(DiskSetBuilder, AThreeDiskSetExtractsWithOnePromptPerBoundary) {
    const fs::path dir = Source("three", {{"big.bin", Noise(70000, 7)}, {"docs/small.txt", "small"}, {"empty", ""}});
    for (bool exe : {false, true}) {
        SCOPED_TRACE(exe ? ".EXE disk files" : ".ZIP disk files");
        fs::remove_all(dir / "set");
        fs::remove_all(dir / "c");
        ASSERT_EQ(BuildSet(dir, 50000, exe).status, 0);
        const SetOutcome set = RunBuiltSet(dir, " /auto C:\\out");
        EXPECT_EQ(TextsOf(set.run), (std::vector<std::string>{InsertText(2), InsertText(3)}));
        EXPECT_EQ(TreeUnder(set.out), TreeUnder(dir / "in"));
        EXPECT_EQ(set.run.statusTexts.back(), "3 file(s) unzipped successfully");
        // The meter is shown from the start of a disk set's run, whatever
        // the size (the timer that decides for a small archive never ran).
        EXPECT_EQ(Dialog.MeterShown, 1);
    }
}

TEST(DiskSetBuilder, TheWrongDiskFirstThenTheRightOne) {
    const fs::path dir = Source("wrong", {{"big.bin", Noise(70000, 11)}});
    ASSERT_EQ(BuildSet(dir, 50000, false).status, 0);
    const SetOutcome set = RunBuiltSet(dir, " /auto C:\\out",
                                       {{InsertText(2), 3}, {InsertText(2), 2}, {InsertText(3), 3}});
    EXPECT_EQ(TextsOf(set.run), (std::vector<std::string>{InsertText(2), InsertText(2), InsertText(3)}));
    EXPECT_EQ(TreeUnder(set.out), TreeUnder(dir / "in"));
}

TEST(DiskSetBuilder, ASecondRunAsksForDiskOneAgain) {
    const fs::path dir = Source("again", {{"big.bin", Noise(70000, 13)}});
    ASSERT_EQ(BuildSet(dir, 50000, false, {"--folder", "C:\\out", "--overwrite"}).status, 0);
    const SetOutcome set = RunBuiltSet(dir, "", {}, [](HostMachine& m) {
        auto presses = std::make_shared<int>(0);
        m.windows.idleHook = [presses](HostWindow* d) { HostClick(d, (*presses)++ < 2 ? int(kIdUnzip) : int(Id::Cancel)); };
    });
    const std::string done = "1 file(s) unzipped successfully";
    EXPECT_EQ(TextsOf(set.run), (std::vector<std::string>{InsertText(2), InsertText(3), done, InsertText(1),
                                                          InsertText(2), InsertText(3), done}));
    EXPECT_EQ(TreeUnder(set.out), TreeUnder(dir / "in"));
}

// Disks a few bytes apart in size put the boundary at every place of the
// records in turn: in a signature, in a local header's fixed part, in its
// name, in member data. Every set extracts whole.
TEST(DiskSetBuilder, EveryPlaceOfADiskBoundaryExtracts) {
    // The first members lie where the boundary moves through: an empty
    // one, one with a few bytes, then a member in a folder.
    const std::map<std::string, std::string> files = {
        {"empty.txt", ""}, {"f1.txt", "file 1 text\n"}, {"f2.txt", "file 2 text\n"}, {"sub/deep.txt", "deep\n"}};
    const fs::path dir = Source("sweep", files);
    // The self-extractor built whole once, then laid out for each size.
    const Built whole = Build({"--stub", StubFile().string(), "--from", (dir / "in").string(), "-o",
                               (dir / "whole.exe").string(), "--mtime", "2024-05-06 07:08:10"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string wholeText = extract_test::ReadFile((dir / "whole.exe").string());
    const std::vector<uint8_t> wholeBytes(wholeText.begin(), wholeText.end());
    for (bool exe : {false, true}) {
        SCOPED_TRACE(exe ? ".EXE disk files" : ".ZIP disk files");
        // What the self-extractor takes of disk 1 before the archive starts.
        fs::remove_all(dir / "set");
        sfxtool::WriteDiskSet(wholeBytes, (dir / "set" / "setup.exe").string(), {1 << 20, exe});
        const std::string self = ReadBuiltSet((dir / "set").string())[0].files.at("setup.exe");
        const uint32_t taken = exe ? ArchiveOffsetOf(self) : uint32_t(self.size());
        bool signatureCut = false, fixedCut = false;
        for (uint32_t room = 4; room < 4 + 52; ++room) {
            SCOPED_TRACE(room);
            fs::remove_all(dir / "set");
            fs::remove_all(dir / "c");
            sfxtool::WriteDiskSet(wholeBytes, (dir / "set" / "setup.exe").string(), {taken + room, exe});
            const std::vector<Disk> disks = ReadBuiltSet((dir / "set").string());
            ASSERT_EQ(disks.size(), 2u);
            const std::string first = exe ? disks[0].files.at("setup.exe") : disks[0].files.at("setup.zip");
            const std::string second = disks[1].files.begin()->second;
            // Which kind of cut this size made, if any.
            for (size_t k = 1; k < 30 && k <= first.size(); ++k) {
                const std::string tail = first.substr(first.size() - k);
                if (k < 4 && tail == std::string("PK\x03\x04").substr(0, k) && second.rfind("PK\x03\x04", 0) == 0)
                    signatureCut = true;
                if (k >= 4 && tail == "PK\x03\x04" + second.substr(0, k - 4)) fixedCut = true;
            }
            const SetOutcome set = RunBuiltSet(dir, " /auto C:\\out");
            EXPECT_EQ(TextsOf(set.run), std::vector<std::string>{InsertText(2)});
            EXPECT_EQ(TreeUnder(set.out), TreeUnder(dir / "in"));
        }
        EXPECT_TRUE(signatureCut);
        EXPECT_TRUE(fixedCut);
    }
}

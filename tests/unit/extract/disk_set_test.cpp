// Disk sets as the self-extractor reads them: the disk number in a volume
// label, the disk files' names, the prompts of a disk request, and the walk
// and the member data going on across the disks of hand-made sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "extract/disk_set.h"
#include "support/disk_set_fixture.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

using namespace disk_test;
using extract_test::Bytes;
using extract_test::LocalRecords;
using extract_test::Member;
using extract_test::ReadFile;

namespace {

constexpr uint32_t kQuestionBox = Mb::AbortRetryIgnore | Mb::IconQuestion;

// The drive holds one disk with this label (none: unlabelled; an empty
// drive when `present` is false).
uint16_t NumberOf(std::optional<std::string> label, bool present = true) {
    HostReset();
    DiskDrive drive({{{{"SET.EXE", "x"}}, label}});
    drive.Map(Host());
    drive.Insert(present ? 1 : 0);
    return ReadDiskNumber("A:");
}

}  // namespace

TEST(DiskNumber, ReadFromTheVolumeLabel) {
    struct Case {
        std::optional<std::string> label;
        uint16_t number;
    } cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK#.012", 12},
        {"PKBACK# 3", 3},
        {"PKBACK# 42 backup", 42},      // the digits end at the first other character
        {"PKBACK# x7", 7},              // on from the blank to the first digit
        {"PKBACK#  007", 7},
        {"PKBACK#001", kNoDiskNumber},  // no blank or dot
        {"BACKUP 001", kNoDiskNumber},
        {"pkback# 001", kNoDiskNumber},  // case matters
        {"PKBACK", kNoDiskNumber},
        {"PKBACK# ", kNoDiskNumber},     // no digit before the label ends
        {"PKBACK#.x", kNoDiskNumber},
        {"", kNoDiskNumber},
        {std::nullopt, kNoDiskNumber},   // an unlabelled disk
        {"PKBACK# 65535", kNoDiskNumber},  // all bits set reads as none
        {"PKBACK# 65534", 65534},
        {"PKBACK# 65537", 1},            // the low 16 bits
        {"PKBACK# 0", 0},
        // A label holds 31 characters: the digits after them are not read.
        {"PKBACK# " + std::string(21, '0') + "123456", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label ? *c.label : "(no label)");
        EXPECT_EQ(NumberOf(c.label), c.number);
    }
    // No disk in the drive: no label can be read.
    EXPECT_EQ(NumberOf("PKBACK# 001", false), kNoDiskNumber);
}

TEST(DiskFiles, NamedLikeTheSelfExtractorWithTheirExtension) {
    const std::string longName = "A:\\" + std::string(257, 'n');  // 260 characters, no dot
    struct Case {
        std::string modulePath;
        int exe;
        std::string path;
    } cases[] = {
        {"A:\\SETUP.EXE", 0, "A:\\SETUP.ZIP"},
        {"A:\\setup.exe", 1, "A:\\setup.EXE"},
        {"A:\\my.setup.exe", 0, "A:\\my.setup.ZIP"},  // from the last dot
        {"A:\\x.", 1, "A:\\x.EXE"},
        // Without a dot in its name the extension is appended, also when a
        // folder above has one.
        {"A:\\SETUP", 0, "A:\\SETUP.ZIP"},
        {"A:\\sub.dir\\SETUP", 1, "A:\\sub.dir\\SETUP.EXE"},
        {".", 0, ".ZIP"},
        {longName, 0, longName + ".ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modulePath);
        char path[kModulePathSize + 4];
        DiskFilePath(c.modulePath.c_str(), c.exe, path, sizeof path);
        EXPECT_EQ(std::string(path), c.path);
    }
    // A destination too small is never written past its end.
    char small[12];
    std::memset(small, '#', sizeof small);
    DiskFilePath("A:\\SETUP.EXE", 0, small, 10);
    EXPECT_EQ(std::string(small), "A:\\SETUP.");
    EXPECT_EQ(small[10], '#');
    EXPECT_EQ(small[11], '#');
}

namespace {

struct Request {
    uint16_t wanted;
    int exe;
};
Request request;

void RequestNow() { RequestDisk(request.wanted, request.exe); }

}  // namespace

TEST(RequestDisk, PromptsUntilTheWantedDiskIsInTheDrive) {
    struct Case {
        const char* what;
        int inserted;  // the disk in the drive at the start (0 none)
        bool unlabelled;
        Request request;
        std::vector<Step> script;
        int code;             // 0 returned, else the unwind code
        uint16_t currentDisk;
        std::string opened;   // the content of the file opened, empty when none
    } cases[] = {
        {"the wanted disk is in the drive", 2, false, {2, 0}, {}, 0, 2, "zip of disk 2"},
        {"disk 1 at start-up, its .EXE", 1, false, {1, 1}, {}, 0, 1, "exe of disk 1"},
        {"a wrong disk, the wanted one inserted, OK", 3, false, {2, 0},
         {{InsertText(2), 2}}, 0, 2, "zip of disk 2"},
        {"OK without changing the disk asks again", 3, false, {2, 0},
         {{InsertText(2), -1}, {InsertText(2), 2}}, 0, 2, "zip of disk 2"},
        {"a wrong disk, Cancel", 3, false, {2, 0}, {{InsertText(2), -1, false, Id::Cancel}}, 2, 3, ""},
        {"an unlabelled disk, Ignore takes it as the wanted one", 3, true, {2, 0},
         {{MissingText(2), -1, false, Id::Ignore}}, 0, 2, "zip of disk 3"},
        {"an unlabelled disk, Retry with the wanted one", 3, true, {2, 1},
         {{MissingText(2), 2, false, Id::Retry}}, 0, 2, "exe of disk 2"},
        {"Retry on the same unlabelled disk asks again, then Abort", 3, true, {2, 0},
         {{MissingText(2), -1, false, Id::Retry}, {MissingText(2), -1, false, Id::Abort}}, 2, 1, ""},
        {"an empty drive", 0, false, {1, 1}, {{MissingText(1), 1, false, Id::Retry}}, 0, 1, "exe of disk 1"},
        {"Retry finds another disk: the insert prompt follows", 1, true, {2, 0},
         {{MissingText(2), 3, false, Id::Retry}, {InsertText(2), 2}}, 0, 2, "zip of disk 2"},
        {"the wanted label on a disk without the file", 4, false, {4, 0}, {}, 2, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Disk> disks;
        for (int n = 1; n <= 3; ++n)
            disks.push_back({{{"SET.EXE", "exe of disk " + std::to_string(n)},
                              {"set.zip", "zip of disk " + std::to_string(n)}},
                             "PKBACK# 00" + std::to_string(n)});
        disks.push_back({{{"OTHER.ZIP", "not this"}}, "PKBACK# 004"});
        DiskDrive drive(disks);
        PrepareCore();
        Host().windows.messageBoxHook = Person(drive, c.script);
        drive.Map(Host());
        if (c.unlabelled)
            drive.InsertUnlabelled(c.inserted);
        else
            drive.Insert(c.inserted);
        CopyText(Startup.ModulePath, "A:\\SET.EXE", kModulePathSize);
        Archive.CurrentDisk = 1;
        // The file open before the request is closed by it.
        PlatFile before = PlatOpenFile("A:\\SET.EXE", kOpenReadDenyWrite);
        Archive.ArchiveFile = before == kFileError ? kNoFile : before;

        request = c.request;
        EXPECT_EQ(CallWithAbortPoint(RequestNow), c.code);
        EXPECT_EQ(Archive.CurrentDisk, c.currentDisk);
        if (c.opened.empty()) {
            EXPECT_EQ(Archive.ArchiveFile, kNoFile);
        } else {
            ASSERT_NE(Archive.ArchiveFile, kNoFile);
            char content[64] = {};
            EXPECT_EQ(PlatReadFile(Archive.ArchiveFile, content, sizeof content - 1), int32_t(c.opened.size()));
            EXPECT_EQ(std::string(content), c.opened);
            PlatCloseFile(Archive.ArchiveFile);
        }
        const std::vector<HostMessageBoxRecord>& boxes = Host().windows.boxes;
        size_t prompts = c.script.size();
        ASSERT_EQ(boxes.size(), prompts + (c.code == 2 && c.script.empty() ? 1 : 0));
        for (size_t i = 0; i < prompts; ++i) {
            EXPECT_EQ(boxes[i].caption, "Marlup Self-Extractor");
            EXPECT_EQ(boxes[i].owner, nullptr);  // before the main dialog: no owner
            EXPECT_EQ(boxes[i].flags,
                      boxes[i].text.rfind("Please insert", 0) == 0 ? uint32_t(Mb::OkCancel) : kQuestionBox);
        }
        if (boxes.size() > prompts) {
            EXPECT_EQ(boxes.back().text, kHeaderCorruptText);
            EXPECT_EQ(boxes.back().flags, uint32_t(Mb::Ok | Mb::IconError));
        }
    }
}

// ------------------------------------------------------------ walking a set

namespace {

std::string Noise(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char((seed = seed * 1103515245 + 12345) >> 23);
    return out;
}

const Member kBig{.name = "big.bin", .data = Noise(5000, 3), .method = 0};
const Member kSmall{.name = "small.txt", .data = "the second member, deflated"};

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The archive as a spanning archiver starts it, its central directory
// begun (the walk ends at its first header).
std::string SpannedArchive(const std::vector<Member>& members) {
    return "PK\x07\x08" + Str(LocalRecords(members)) + "PK\x01\x02" + std::string(42, '\0');
}

// Offsets into SpannedArchive({kBig, kSmall}).
const size_t kBigData = 4 + 30 + kBig.name.size();
const size_t kSecond = kBigData + kBig.data.size();

// The archive cut into disk files at the offsets given.
std::vector<std::string> CutAt(const std::string& archive, std::vector<size_t> cuts) {
    std::vector<std::string> disks;
    size_t from = 0;
    cuts.push_back(archive.size());
    for (size_t cut : cuts) {
        disks.push_back(archive.substr(from, cut - from));
        from = cut;
    }
    return disks;
}

std::vector<std::string> InsertsFor(size_t disks) {
    std::vector<std::string> texts;
    for (size_t n = 2; n <= disks; ++n) texts.push_back(InsertText(int(n)));
    return texts;
}

std::vector<std::string> TextsOf(const SetRun& run) {
    std::vector<std::string> texts;
    for (const HostMessageBoxRecord& box : run.boxes) texts.push_back(box.text);
    return texts;
}

}  // namespace

TEST(DiskSetWalk, MembersGoOnAcrossTheDisks) {
    const std::string archive = SpannedArchive({kBig, kSmall});
    const Member described{.name = "described.bin", .data = Noise(3000, 9), .method = 0, .flags = 8};
    const std::string withDescriptor = SpannedArchive({described, kSmall});
    const size_t descriptorAt = 4 + 30 + described.name.size() + described.data.size();
    struct Case {
        const char* what;
        HandMadeSet set;
        std::string first;  // the content the first member must have
    } cases[] = {
        {"data crosses two boundaries, each inside a 2048-byte piece",
         {CutAt(archive, {kBigData + 1000, kBigData + 3001})}, kBig.data},
        {"a disk ends where a piece ends", {CutAt(archive, {kBigData + 2048})}, kBig.data},
        {"a disk ends right after the local header", {CutAt(archive, {kBigData})}, kBig.data},
        {"a disk ends right after a member", {CutAt(archive, {kSecond})}, kBig.data},
        {"the spanning marker alone on disk 1", {CutAt(archive, {4})}, kBig.data},
        {"one disk byte of member data, then the rest", {CutAt(archive, {kBigData + 1, kBigData + 2})}, kBig.data},
        // A record cut at a disk's end is read again, whole, from the next.
        {"a signature cut: its start lost, read whole from the next disk",
         {{archive.substr(0, kSecond) + "PK", archive.substr(kSecond)}}, kBig.data},
        {"a local header cut in its fixed part",
         {{archive.substr(0, kSecond + 4 + 11), archive.substr(kSecond + 4)}}, kBig.data},
        {"a local header cut right after its signature",
         {{archive.substr(0, kSecond + 4), archive.substr(kSecond + 4)}}, kBig.data},
        {"a data descriptor on the next disk", {CutAt(withDescriptor, {descriptorAt})}, described.data},
        {".EXE disk files: the archive starts after the self-extractor",
         {{std::string(300, 'x') + archive.substr(0, kBigData + 700), archive.substr(kBigData + 700)}, true, 300},
         kBig.data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRun run = RunSet(c.set);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(TextsOf(run), InsertsFor(c.set.files.size()));
        EXPECT_EQ(run.filesUnzipped, 2u);
        EXPECT_EQ(run.currentDisk, c.set.files.size());
        EXPECT_EQ(ReadFile(run.out + "/" + (c.first == kBig.data ? kBig.name : described.name)), c.first);
        EXPECT_EQ(ReadFile(run.out + "/small.txt"), kSmall.data);
    }
}

TEST(DiskSetWalk, ReadErrorsOfTheNextDiskNameTheSelfExtractor) {
    const std::string archive = SpannedArchive({kBig, kSmall});
    const Member secret{.name = "secret.txt", .data = "locked", .method = 0, .password = "pw"};
    const std::string encrypted = SpannedArchive({secret});
    const size_t encryptionHeader = 4 + 30 + secret.name.size();
    struct Case {
        const char* what;
        std::vector<std::string> disks;
        int code;
        size_t prompts;  // insert prompts before the error
    } cases[] = {
        {"a signature short on the next disk too",
         {archive.substr(0, kSecond) + "PK", "PK\x03"}, 8, 1},
        {"a local header short on the next disk too",
         {archive.substr(0, kSecond + 10), archive.substr(kSecond + 4, 9)}, 3, 1},
        // The encryption header is read in one piece, with no disk change.
        {"an encryption header cut at a disk's end",
         {encrypted.substr(0, encryptionHeader + 5), encrypted.substr(encryptionHeader + 5)}, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRunOptions options;
        options.password = "pw";
        SetRun run = RunSet({c.disks}, options);
        EXPECT_EQ(run.code, 2);
        ASSERT_EQ(run.boxes.size(), c.prompts + 1);
        for (size_t i = 0; i < c.prompts; ++i) EXPECT_EQ(run.boxes[i].text, InsertText(int(i) + 2));
        EXPECT_EQ(run.boxes.back().text, extract_test::ReadErrorText("A:\\SET.EXE", c.code));
        EXPECT_EQ(run.boxes.back().flags, uint32_t(Mb::Ok | Mb::IconError));
    }
}

TEST(DiskSetWalk, EveryRunStartsWithDiskOne) {
    const std::vector<std::string> disks = CutAt(SpannedArchive({kBig, kSmall}), {kBigData + 1000});
    // The last disk still in the drive: disk 1 is asked for first.
    SetRunOptions fromLast;
    fromLast.firstInserted = 2;
    SetRun run = RunSet({disks}, fromLast);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(TextsOf(run), (std::vector<std::string>{InsertText(1), InsertText(2)}));
    EXPECT_EQ(ReadFile(run.out + "/big.bin"), kBig.data);

    // Cancel at that prompt ends the run with nothing written.
    SetRunOptions cancel = fromLast;
    cancel.script = {{InsertText(1), -1, false, Id::Cancel}};
    run = RunSet({disks}, cancel);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.boxes.size(), 1u);
    EXPECT_FALSE(extract_test::Exists(run.out));
}

// A member the user chooses not to overwrite is passed over across every
// disk it spans, and the walk goes on at the member after it.
TEST(DiskSetWalk, AMemberPassedOverMaySpanDisks) {
    // The rest of its data on disk 3 is no multiple of 4 bytes: a search
    // for the next record from the start of that disk would miss it.
    const std::vector<std::string> disks =
        CutAt(SpannedArchive({kBig, kSmall}), {kBigData + 1000, kBigData + 3001});
    SetRunOptions options;
    options.existing = {{"big.bin", "kept"}};
    options.others = {Id::No};
    SetRun run = RunSet({disks}, options);
    EXPECT_EQ(run.code, 0);
    std::vector<std::string> texts = TextsOf(run);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("already exists"), std::string::npos);
    EXPECT_EQ(texts[1], InsertText(2));
    EXPECT_EQ(texts[2], InsertText(3));
    EXPECT_EQ(ReadFile(run.out + "/big.bin"), "kept");
    EXPECT_EQ(ReadFile(run.out + "/small.txt"), kSmall.data);
    EXPECT_EQ(run.filesUnzipped, 1u);
}

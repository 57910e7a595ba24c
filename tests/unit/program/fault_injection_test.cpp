// Faults of the machine, one at a time: a representative self-extractor is
// run once to count every platform call it makes, then once per call with
// that call failing (and once per read and write with it coming short).
// Every run must show the message its texts give for that failure, or go on
// where they say the failure is ignored; end with exit code 0; write nothing
// outside the target folder; keep every member completed before the fault
// byte for byte; leave the partly written file closed; and leave no block
// behind but those the texts leave to the process end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "container/startup.h"
#include "decode/zip_crypto.h"
#include "container/archive_state.h"
#include "platform/host/host_faults.h"
#include "resources/resource_pack.h"
#include "container/dialog_state.h"
#include "ui/main_dialog.h"
#include "support/disk_set_fixture.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

using namespace extract_test;
namespace fs = std::filesystem;

namespace {

const char kHeaderCorrupt[] =
    "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";
const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";
const char kIoError[] = "I/O error on file.  Possible cause: file transfer error.";
const char kPassword[] = "pw";
const char kOldContent[] = "the file that was there before";

std::string Text(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) s += "line " + std::to_string(random() % 977) + " of the member\n";
    s.resize(size);
    return s;
}

// What is run: the self-extractor, where it runs from, and what its
// members hold. The target folder C:\target holds old.txt beforehand.
struct Scenario {
    std::vector<Member> members;
    SfxImage image;
    // A disk set on the removable drive A:, one file per disk; empty: the
    // self-extractor is one file in a folder of its own.
    std::vector<std::string> disks;

    std::string ContentOf(const std::string& path) const {
        for (const Member& m : members)
            if (m.name == path) return m.data;
        return "";
    }
};

// Folders, a stored member over a full piece, an existing file answered Yes,
// a deflated member over two pieces, and two encrypted members (deflated;
// stored with a data descriptor). No name is 4, 12, 18, 26 or 42 bytes long,
// so a read's size tells which record it is.
const Scenario& OneFile() {
    static const Scenario scenario = [] {
        Scenario s;
        s.members = {
            {.name = "docs/", .method = 0},
            {.name = "docs/readme.txt", .data = Text(3000, 1), .method = 0},
            {.name = "old.txt", .data = "the new content", .method = 0},
            {.name = "data/big-file.bin", .data = Text(5000, 2)},
            {.name = "secret/key.txt", .data = Text(2500, 3), .password = kPassword},
            {.name = "secret/plain.txt", .data = "stored and secret", .method = 0, .flags = 8, .password = kPassword},
        };
        SfxImageRecipe recipe;
        recipe.flags = kSfxPasswordPrompt;
        recipe.strings = {"C:\\target", "", "Ready to unzip.", "", "info"};
        recipe.archive = MakeZip(s.members);
        s.image = MakeSfxImage(recipe);
        return s;
    }();
    return scenario;
}

// Two disks of SETUP.EXE: the second member's data goes on on disk 2.
const Scenario& TwoDisks() {
    static const Scenario scenario = [] {
        Scenario s;
        s.members = {
            {.name = "first/a.txt", .data = Text(3000, 4), .method = 0},
            {.name = "second.bin", .data = Text(6000, 5)},
        };
        SfxImageRecipe recipe;
        recipe.flags = kSfxDiskSet | kSfxExeDiskFiles;
        recipe.strings = {"C:\\target", "", "", "", ""};
        recipe.archive = MakeZip(s.members);
        s.image = MakeSfxImage(recipe);
        const std::string whole(s.image.bytes.begin(), s.image.bytes.end());
        const size_t split = s.image.archiveOffset + 3200;
        s.disks = {whole.substr(0, split), whole.substr(split)};
        return s;
    }();
    return scenario;
}

// One platform call as the program made it, with what the program was
// doing at that moment.
struct Seen {
    HostCall call;
    uint64_t seq = 0;          // among all calls
    bool inRun = false;        // an extraction run is under way
    bool dialogUp = false;     // the main dialog exists
    bool onArchive = false;    // the call is on the archive file
    bool archiveOpen = false;  // the archive file is open
    std::string writing;       // the output file open at the call, as a path under the target
    std::string member;        // the name messages quote
    bool outputOpen = false;   // an output file is open
    size_t openFiles = 0;      // files open on the host
};

// "C:\target\docs\a.txt" -> "docs/a.txt".
std::string UnderTarget(const std::string& windowsPath) {
    const std::string prefix = "C:\\target\\";
    std::string rest = windowsPath.rfind(prefix, 0) == 0 ? windowsPath.substr(prefix.size()) : windowsPath;
    for (char& c : rest)
        if (c == '\\') c = '/';
    return rest;
}

struct FaultRun {
    RunOutcome outcome;
    std::string modulePath;  // the self-extractor's own path, as read errors quote it
    size_t openFiles = 0;
    bool outputClosed = false;
    bool archiveOpen = false;
    bool passwordStored = false;
    bool faultHappened = false;
    std::map<std::string, std::string> target;
    std::vector<Seen> calls;
};

struct Plan {
    HostOperation op;
    uint64_t call;
    HostFaultKind kind;
};

// The person in front of the program: the password, one click on Unzip,
// Yes to the overwrite question, the disk asked for, Retry when the label
// cannot be read, OK to anything else; then Close.
struct Person {
    disk_test::DiskDrive* drive = nullptr;
    int idle = 0;
    bool unzipClicked = false;

    int Answer(const HostMessageBoxRecord& r) {
        // A box that cannot be shown answers 0, as MessageBoxA does.
        if (HostFaultOnMessageBox(r.text.c_str())) return 0;
        int disk = 0;
        if (drive && std::sscanf(r.text.c_str(), "Please insert disk %d in drive", &disk) == 1) drive->Insert(disk);
        switch (r.flags & 0xF) {
        case Mb::YesNoCancel: return Id::Yes;
        case Mb::AbortRetryIgnore: return Id::Retry;
        default: return Id::Ok;
        }
    }

    void Idle(HostWindow* d) {
        if (++idle < 20 && d->Child(kIdPasswordField)) {
            HostType(d, kIdPasswordField, kPassword);
            HostClick(d, Id::Ok);
        } else if (idle < 20 && d->Child(kIdFolder) && !unzipClicked) {
            unzipClicked = true;
            HostClick(d, kIdUnzip);
        } else {
            HostClick(d, Id::Cancel);
        }
    }
};

FaultRun RunScenario(const Scenario& scenario, std::optional<Plan> plan,
                     std::function<void(HostMachine&)> machine = nullptr) {
    static const std::string drive = FreshFolder();
    const std::string home = TempDir() + "/faults";
    fs::remove_all(drive);
    fs::create_directories(drive + "/target");
    WriteFile(drive + "/target/old.txt", kOldContent);
    fs::remove_all(home);
    fs::create_directories(home);
    std::vector<disk_test::Disk> disks;
    for (size_t i = 0; i < scenario.disks.size(); ++i)
        disks.push_back({{{"SETUP.EXE", scenario.disks[i]}}, "PKBACK# 00" + std::to_string(i + 1)});
    disk_test::DiskDrive diskDrive(disks);

    std::vector<Seen> calls;
    Person person;
    if (!disks.empty()) {
        person.drive = &diskDrive;
        diskDrive.Insert(1);
    }
    auto configure = [&](HostMachine& m) {
        m.files.driveRoots['C'] = drive;
        if (!disks.empty()) {
            diskDrive.Map(m);
            m.process.modulePath = "A:\\SETUP.EXE";
        }
        m.windows.idleHook = [&person](HostWindow* d) { person.Idle(d); };
        if (machine) machine(m);
        HostResetFaults();
        if (plan) HostPlanFault(plan->op, plan->call, plan->kind);
        HostObserveCalls([&calls](const HostCall& call) {
            Seen s;
            s.call = call;
            s.seq = calls.size() + 1;
            s.inRun = Dialog.RunActive;
            s.dialogUp = Dialog.window != nullptr;
            s.onArchive = call.file != kNoFile && call.file == Archive.ArchiveFile;
            s.archiveOpen = Archive.ArchiveFile != kNoFile;
            if (Archive.OutputFile != kNoFile) s.writing = UnderTarget(Archive.CurrentMemberName);
            s.member = Archive.CurrentMemberName;
            s.outputOpen = Archive.OutputFile != kNoFile;
            s.openFiles = HostOpenFiles();
            calls.push_back(s);
        });
    };

    FaultRun run;
    run.outcome = RunImage(scenario.image.bytes, "", [&person](const HostMessageBoxRecord& r) { return person.Answer(r); },
                           configure, "faults/setup.exe");
    HostObserveCalls(nullptr);
    run.modulePath = Startup.ModulePath;
    run.faultHappened = HostFaultHappened();
    run.openFiles = HostOpenFiles();
    run.outputClosed = Archive.OutputFile == kNoFile;
    run.archiveOpen = Archive.ArchiveFile != kNoFile;
    run.passwordStored = Crypto.StoredPassword != nullptr;
    run.calls = std::move(calls);
    HostResetFaults();
    HostReset();
    EXPECT_EQ(HostLiveBlocks(), 0u);

    // Nothing beside the target folder, nothing beside the self-extractor
    // or on its disk.
    for (const auto& entry : fs::directory_iterator(drive)) {
        EXPECT_EQ(entry.path().filename(), "target");
    }
    for (const auto& entry : fs::directory_iterator(home)) {
        EXPECT_EQ(entry.path().filename(), "setup.exe");
    }
    if (!disks.empty()) {
        for (const auto& entry : fs::directory_iterator(diskDrive.folder())) {
            EXPECT_TRUE(entry.path().filename() == "SETUP.EXE" || entry.path().filename() == ".windows-label");
        }
    }
    run.target = Tree(drive + "/target");
    return run;
}

// How a run ends after a fault, as its texts give it.
enum class Ending {
    kGoesOn,        // the failure is ignored or overcome: everything is extracted
    kRunStops,      // the run unwinds: "Unzip Aborted", the program ends
    kStartupStops,  // the program ends before its dialog
    kNoDialog,      // the dialog cannot be shown: the program ends quietly
    kNoRun,         // the dialog stays, no run starts; Close ends it
    kDialogStops,   // a fatal error in the dialog outside a run ends the program
};

struct Expected {
    Ending ending;
    std::string message;  // the box the fault brings, empty for none
    // A box the fault adds to a run that goes on.
    std::string extraBox;
};

// The read-error code of a read of the archive during a run.
int ReadCode(const Seen& c) {
    if (!c.writing.empty()) return 2;  // member data
    switch (c.call.amount) {
    case 4: return 9;
    case 26: return 4;
    case 42: return 6;
    case 18: return 7;
    case 12: return 14;
    default: return 1;  // a name
    }
}

// The allocations of the program, told apart by size and order.
Expected ForAllocation(const Seen& c, const std::vector<Seen>& baseline, uint32_t archiveOffset) {
    uint64_t sameSizeBefore = 0;
    for (const Seen& s : baseline)
        if (s.seq < c.seq && s.call.op == kHostAlloc && s.call.amount == c.call.amount) ++sameSizeBefore;
    const int64_t size = c.call.amount;
    if (!c.dialogUp && !c.inRun) {
        // Before initialisation: the caption, info and message blocks.
        if (size == 65 || size == 512 || (size == kMessageBufferSize && sameSizeBefore == 0))
            return {Ending::kStartupStops, "not enough memory"};
        if (size == 248) return {Ending::kStartupStops, kDamaged};  // the entry-point check
        if (size == kDialogTemplateCopySize) return {Ending::kNoDialog, ""};
        if (size == archiveOffset || size == 32776 || size == 2068 || size == kMessageBlockSize ||
            size == kConfigStringsMax + 8 || size == kStartupNoticeSize)
            return {Ending::kStartupStops, kHeaderCorrupt};
    } else if (size == kPasswordTemplateBlockSize) {
        // The template unpacked, then its copy for the system.
        if (sameSizeBefore == 0) return {Ending::kDialogStops, "no memory for resources"};
        return {Ending::kNoRun, ""};
    } else if (size == int64_t(sizeof kPassword)) {
        // The password's copy: the dialog stays open and is answered again.
        return {Ending::kGoesOn, ""};
    }
    ADD_FAILURE() << "an allocation the texts do not name: " << size << " bytes";
    return {Ending::kGoesOn, ""};
}

// The disk a label is read for: the one the prompt right after the read
// asks for, else the one the last prompt asked for, else disk 1.
int DiskWanted(const Seen& c, const std::vector<Seen>& baseline) {
    int disk = 1;
    for (const Seen& s : baseline) {
        if (s.call.op != kHostMessageBox && s.call.op != kHostVolumeLabel) continue;
        int asked = 0;
        bool prompt = std::sscanf(s.call.text.c_str(), "Please insert disk %d", &asked) == 1;
        if (s.seq < c.seq && prompt) disk = asked;
        if (s.seq > c.seq) return prompt ? asked : disk;
    }
    return disk;
}

Expected ForFault(const Seen& c, const FaultRun& baselineRun, const Scenario& scenario) {
    const std::vector<Seen>& baseline = baselineRun.calls;
    const bool startup = !c.dialogUp && !c.inRun;
    const SfxImage& image = scenario.image;
    switch (c.call.op) {
    case kHostOpen:
        // The own file and every disk file; the entry-point check's second
        // look at the own file, while that stays open, has its own message.
        if (startup && c.archiveOpen) return {Ending::kStartupStops, kDamaged};
        return {startup ? Ending::kStartupStops : Ending::kRunStops, kHeaderCorrupt};
    case kHostRead:
        if (startup) {
            // Header region, configuration strings, end-record probe; the
            // entry-point check reads its own handle.
            bool probe = c.onArchive && c.call.amount == 4;
            return {Ending::kStartupStops, c.onArchive && !probe ? kHeaderCorrupt : kDamaged};
        }
        return {Ending::kRunStops, ReadErrorText(baselineRun.modulePath, ReadCode(c))};
    case kHostSeek:
        if (startup) {
            int64_t endRecord = int32_t(ReadLe32(&image.bytes[image.blockOffset + kCfgEndRecordOffset]));
            bool probe = c.onArchive && c.call.amount == endRecord;
            return {Ending::kStartupStops, c.onArchive && !probe ? kHeaderCorrupt : kDamaged};
        }
        if (c.call.origin == kSeekSet) return {Ending::kRunStops, kIoError};
        // Moves forward are not tested: the data descriptor's failing shows
        // up as a record that is none.
        return {Ending::kRunStops, kInvalidHeader};
    case kHostCreate:
        return {Ending::kRunStops, "Can't create output file: " + c.call.text};
    case kHostWrite:
        return {Ending::kRunStops, "Error writing to " + c.member + ".  Possible cause: disk full."};
    case kHostCreateFolder:
        return {Ending::kRunStops, "Could not create \"" + c.call.text + "\" - unzip operation cancelled."};
    case kHostDriveType:
        return {Ending::kRunStops, "Drive C is not a valid drive, unzip operation cancelled."};
    case kHostVolumeLabel:
        // An unreadable label is asked about, and Retry reads it again.
        return {Ending::kGoesOn, "", disk_test::MissingText(DiskWanted(c, baseline))};
    case kHostMessageBox:
        // Only a Yes overwrites and only OK goes on to the next disk: a
        // question left unanswered ends the run without a message. The
        // notice and the report go on.
        if (c.call.text.find("already exists") != std::string::npos ||
            c.call.text.rfind("Please insert disk", 0) == 0)
            return {c.inRun ? Ending::kRunStops : Ending::kStartupStops, ""};
        return {Ending::kGoesOn, ""};
    case kHostClose:
    case kHostStamp:
        return {Ending::kGoesOn, ""};
    case kHostAlloc:
        return ForAllocation(c, baseline, image.archiveOffset);
    default:
        ADD_FAILURE() << "no expectation for " << HostOperationName(c.call.op);
        return {Ending::kGoesOn, ""};
    }
}

// A tree as its paths and sizes: small enough to read when it differs.
std::string Describe(const std::map<std::string, std::string>& tree) {
    std::string out;
    for (const auto& [path, content] : tree)
        out += path + (content == "d" ? "/" : "(" + std::to_string(content.size()) + ")") + " ";
    return out;
}

void ExpectSameTree(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
    EXPECT_EQ(Describe(got), Describe(want));
    EXPECT_TRUE(got == want);
}

void CheckRun(const Scenario& scenario, const FaultRun& run, const FaultRun& baseline, const Seen& fault,
              const Expected& want) {
    const RunOutcome& o = run.outcome;
    EXPECT_TRUE(run.faultHappened);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(run.outputClosed);
    // Only a program that ended without its teardown leaves its own file to
    // the process end; every other file is closed.
    const bool noTeardown = want.ending == Ending::kStartupStops || want.ending == Ending::kDialogStops;
    EXPECT_EQ(run.openFiles, noTeardown && run.archiveOpen ? 1u : 0u);
    if (!noTeardown) {
        EXPECT_EQ(o.liveBlocks, run.passwordStored ? 1u : 0u);
    }
    // An output file is open only inside a run: the run that stops closes
    // its file before anything else happens, and the teardown that follows
    // finds the archive alone open.
    for (const Seen& s : run.calls) {
        if (s.inRun) continue;
        EXPECT_FALSE(s.outputOpen) << HostOperationName(s.call.op) << " #" << s.call.number;
        if (s.seq > fault.seq && s.call.op == kHostClose && s.onArchive) {
            EXPECT_EQ(s.openFiles, 1u);
        }
    }

    // The boxes: those shown before the fault, then the fault's own.
    std::vector<std::string> boxes, expectedBoxes;
    for (const HostMessageBoxRecord& b : o.boxes) boxes.push_back(b.text);
    // A run that goes on shows every box of the baseline, with the one the
    // fault adds where the fault came.
    bool added = want.extraBox.empty();
    for (const Seen& s : baseline.calls) {
        if (s.call.op != kHostMessageBox) continue;
        if (s.seq > fault.seq) {
            if (want.ending != Ending::kGoesOn) break;
            if (!added) expectedBoxes.push_back(want.extraBox);
            added = true;
        }
        expectedBoxes.push_back(s.call.text);
    }
    if (!added) expectedBoxes.push_back(want.extraBox);
    if (!want.message.empty()) expectedBoxes.push_back(want.message);
    EXPECT_EQ(boxes, expectedBoxes);
    if (!want.message.empty() && !o.boxes.empty()) {
        const HostMessageBoxRecord& last = o.boxes.back();
        EXPECT_EQ(last.caption, "Marlup Self-Extractor");
        EXPECT_EQ(last.flags, uint32_t(Mb::Ok | Mb::IconError));
        // Owned by the main dialog once it exists.
        EXPECT_EQ(last.owner != nullptr, fault.dialogUp || fault.inRun);
    }

    switch (want.ending) {
    case Ending::kGoesOn:
        ExpectSameTree(run.target, baseline.target);
        EXPECT_EQ(o.statusTexts, baseline.outcome.statusTexts);
        return;
    case Ending::kStartupStops:
    case Ending::kNoDialog:
        EXPECT_EQ(o.dialogsRun, 0);
        break;
    case Ending::kRunStops:
        ASSERT_FALSE(o.statusTexts.empty());
        EXPECT_EQ(o.statusTexts.back(), "Unzip Aborted");
        break;
    case Ending::kNoRun:
    case Ending::kDialogStops:
        break;
    }
    if (want.ending != Ending::kRunStops) {
        ExpectSameTree(run.target, {{"old.txt", kOldContent}});
        return;
    }
    // Completed members whole, the one in progress a prefix of itself, the
    // existing file untouched unless its member had begun, nothing else.
    std::map<std::string, std::string> complete;
    for (const Seen& s : baseline.calls)
        // The close of the output file itself, not of a disk left behind.
        if (s.call.op == kHostClose && !s.writing.empty() && !s.onArchive && s.seq <= fault.seq)
            complete[s.writing] = scenario.ContentOf(s.writing);
    for (const auto& [path, content] : complete) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(run.target.count(path));
        EXPECT_TRUE(run.target.at(path) == content);
    }
    for (const auto& [path, content] : run.target) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(baseline.target.count(path)) << "not a member";
        if (content == "d") {
            EXPECT_EQ(baseline.target.at(path), "d");
        } else if (complete.count(path)) {
            continue;
        } else if (path == fault.writing) {
            EXPECT_EQ(scenario.ContentOf(path).compare(0, content.size(), content), 0) << "not a prefix";
        } else {
            EXPECT_EQ(path, "old.txt") << "a member after the fault";
            EXPECT_EQ(content, kOldContent);
        }
    }
}

// Runs the scenario once per call of the operations, failing (and, for
// reads and writes, coming short); the number of fault points.
int Sweep(const Scenario& scenario, const FaultRun& baseline, std::vector<HostOperation> ops,
          std::map<std::string, int>* points) {
    int total = 0;
    for (const Seen& c : baseline.calls) {
        if (std::find(ops.begin(), ops.end(), c.call.op) == ops.end()) continue;
        std::vector<HostFaultKind> kinds = {HostFaultKind::kFail};
        const bool transfer = c.call.op == kHostRead || c.call.op == kHostWrite;
        if (transfer && c.call.amount > 1) kinds.push_back(HostFaultKind::kShort);
        for (HostFaultKind kind : kinds) {
            const std::string what = std::string(HostOperationName(c.call.op)) +
                                     (kind == HostFaultKind::kShort ? " short" : "");
            SCOPED_TRACE(what + " #" + std::to_string(c.call.number) + " (" + c.call.text + ", " +
                         std::to_string(c.call.amount) + ")");
            Expected want = ForFault(c, baseline, scenario);
            FaultRun run = RunScenario(scenario, Plan{c.call.op, c.call.number, kind});
            CheckRun(scenario, run, baseline, c, want);
            ++(*points)[what];
            ++total;
        }
    }
    // Each operation swept was met at least once: a scenario that stops
    // making a call would otherwise leave it untried without a word.
    for (HostOperation op : ops) EXPECT_GT(points->count(HostOperationName(op)), 0u) << HostOperationName(op);
    return total;
}

void Report(const char* scenario, int total, const std::map<std::string, int>& points) {
    std::string summary;
    for (const auto& [what, n] : points) summary += " " + what + " " + std::to_string(n) + ",";
    std::printf("%s: %d fault points covered (%s )\n", scenario, total, summary.c_str());
}


}  // namespace

TEST(FaultInjection, EveryPlatformCallFailingOnceEndsAsTheTextsSay) {
    const Scenario& scenario = OneFile();
    const FaultRun baseline = RunScenario(scenario, std::nullopt);
    // The representative run itself: every member, one question, one report.
    ASSERT_EQ(baseline.outcome.boxes.size(), 3u);
    EXPECT_EQ(baseline.outcome.boxes[2].text, "5 file(s) unzipped successfully");
    for (const Member& m : scenario.members) {
        if (m.data.empty()) continue;
        ASSERT_TRUE(baseline.target.count(m.name)) << m.name;
        EXPECT_TRUE(baseline.target.at(m.name) == m.data) << m.name;
    }
    std::map<std::string, int> points;
    // Every operation but the volume label, which only a disk set reads.
    int total = Sweep(scenario, baseline,
                      {kHostOpen, kHostRead, kHostSeek, kHostCreate, kHostWrite, kHostClose, kHostCreateFolder,
                       kHostAlloc, kHostDriveType, kHostMessageBox, kHostStamp},
                      &points);
    Report("one file", total, points);
}

// A disk set adds the disk prompts, the volume labels and the disk files.
// Reads and moves are left out here: at the end of a disk a short read is
// the sign to ask for the next one.
TEST(FaultInjection, DiskSetCallsFailingOnceEndAsTheTextsSay) {
    const Scenario& scenario = TwoDisks();
    const FaultRun baseline = RunScenario(scenario, std::nullopt);
    ASSERT_EQ(baseline.outcome.boxes.size(), 2u);
    EXPECT_EQ(baseline.outcome.boxes[0].text, disk_test::InsertText(2));
    EXPECT_EQ(baseline.outcome.boxes[1].text, "2 file(s) unzipped successfully");
    for (const Member& m : scenario.members) {
        ASSERT_TRUE(baseline.target.count(m.name)) << m.name;
        EXPECT_TRUE(baseline.target.at(m.name) == m.data) << m.name;
    }
    std::map<std::string, int> points;
    int total = Sweep(scenario, baseline,
                      {kHostOpen, kHostCreate, kHostWrite, kHostClose, kHostCreateFolder, kHostAlloc,
                       kHostDriveType, kHostVolumeLabel, kHostMessageBox, kHostStamp},
                      &points);
    Report("disk set", total, points);
}

// The meter's timer is a nicety: when it cannot be started the meter shows
// at once, and the run is the same.
TEST(FaultInjection, AMeterTimerThatCannotStartChangesNothingElse) {
    const FaultRun baseline = RunScenario(OneFile(), std::nullopt);
    const FaultRun run = RunScenario(OneFile(), std::nullopt, [](HostMachine& m) { m.windows.timersFail = true; });
    ExpectSameTree(run.target, baseline.target);
    std::vector<std::string> boxes, expected;
    for (const HostMessageBoxRecord& b : run.outcome.boxes) boxes.push_back(b.text);
    for (const HostMessageBoxRecord& b : baseline.outcome.boxes) expected.push_back(b.text);
    EXPECT_EQ(boxes, expected);
    // The meter took the status line's place at once: no member was named
    // there, as the run without a meter named each.
    auto named = [](const FaultRun& r) {
        int n = 0;
        for (const std::string& text : r.outcome.statusTexts) n += text.rfind("Unzipping", 0) == 0;
        return n;
    };
    EXPECT_EQ(named(baseline), 5);
    EXPECT_EQ(named(run), 0);
    EXPECT_EQ(run.openFiles, 0u);
}

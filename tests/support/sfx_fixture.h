// Small self-extractor images made by hand for the start-up tests, and a
// harness that runs the self-extractor's logic on them in this process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"

// A hand-made image: DOS header, PE32 NT headers, a section table, the
// configuration block, then the configuration strings and an archive made
// of an end record alone (or the archive bytes given).
struct SfxImageRecipe {
    uint32_t flags = 0;
    bool withStrings = true;
    std::vector<std::string> strings = {"", "", "", "", ""};
    std::string rawStrings;          // when set, used instead of `strings`
    bool withCrc = true;
    uint16_t completeness = 0xFFFF;
    uint32_t entryPoint = 0x1234;    // written to the NT headers
    int32_t entryPointDelta = 0;     // added to the block's copy only
    int32_t endRecordDelta = 0;      // added to the end-record offset
    bool secondMarker = false;       // a decoy copy of the marker after the real block
    std::vector<uint8_t> archive;    // empty: an end record alone
};

struct SfxImage {
    std::vector<uint8_t> bytes;
    uint32_t blockOffset = 0;
    uint32_t archiveOffset = 0;
    uint32_t sectionTableOffset = 0;
};

SfxImage MakeSfxImage(const SfxImageRecipe& recipe);
// Recompute the header CRC after a change, as the builder would have.
void ResealHeaderCrc(SfxImage& image);

struct RunOutcome {
    std::vector<HostMessageBoxRecord> boxes;
    int exitCode = -1;
    int dialogsRun = 0;
    int unattended = 0;
    std::string targetFolder;
    int substituteFont = 0;
    std::vector<FontDescription> fonts;
    size_t liveBlocks = 0;  // blocks not released when the program ended
    HostWindow* dialog = nullptr;  // the main dialog as it was when it ended
    std::vector<std::string> statusTexts;
    std::string path;  // the self-extractor's host path
};

// Write the image to a temporary file and run it with the command tail;
// message boxes are answered by `answer` (default: the safe answer).
// The file is named fileName (default: a fresh "sfxN.exe"). Unless configure
// sets another, the idle hook closes every dialog that waits for the user.
RunOutcome RunImage(const std::vector<uint8_t>& image, const std::string& tail,
                    std::function<int(const HostMessageBoxRecord&)> answer = nullptr,
                    std::function<void(HostMachine&)> configure = nullptr,
                    const std::string& fileName = "");

std::string TempDir();

// For an image of a disk set, as RunImage's configure: the image runs from
// drive A:, a removable drive that is the folder it was written to, with
// the label of disk 1 of a set.
void StartFromDiskOne(HostMachine& m);

// The core ready for a routine to be called on its own: start-up's blocks
// allocated, the resource pack unpacked, message boxes answered by `answers`
// in turn (then by their safe answer) and recorded in Host().windows.boxes.
void PrepareCore(std::vector<int> answers = {});
// Call fn with a run's abort point in force; the unwind code, or 0 when fn
// returned normally.
int CallWithAbortPoint(void (*fn)());

// Start-up as a user meets it: command lines, the checks on the file, the
// refusals with their exact texts, the start-up notice, and the exit code.
#include <gtest/gtest.h>

#include <cstring>

#include "container/config_block.h"
#include "container/startup.h"
#include "support/sfx_fixture.h"

namespace {

// The refusal texts are compared byte for byte, double blanks and line break included.
const char kHeaderCorrupt[] =
    "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";
const char kIncomplete[] =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";

// The first config string is the default folder and the fifth the info text; the three between are
// left empty.
SfxImageRecipe WithFolder(const std::string& folder, uint32_t flags = 0) {
    SfxImageRecipe recipe;
    recipe.flags = flags;
    recipe.strings = {folder, "", "", "", "the info text"};
    return recipe;
}

// The one box a refused start-up shows: its text, icon and caption.
void ExpectSingleBox(const RunOutcome& run, const std::string& text, uint32_t flags) {
    // Every refusal shows exactly one box with no owner and the standard caption, exits with 0 and
    // never runs the dialog.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, text);
    EXPECT_EQ(run.boxes[0].caption, "Marlup Self-Extractor");
    EXPECT_EQ(run.boxes[0].flags, flags);
    EXPECT_EQ(run.boxes[0].owner, nullptr);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.dialogsRun, 0);
}

// A quoted name ends at its closing quote and the blank after it stays in the tail; an unquoted
// name ends at the first blank, which alone is consumed (two blanks leave one). An unclosed quote,
// or a tab in place of a blank, leaves an empty tail.
TEST(ProgramName, TailStartsAfterTheName) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"\"C:\\a b\\x.exe\" /auto", " /auto"},
        {"x.exe /noauto", "/noauto"},
        {"x.exe", ""},
        {"", ""},
        {"\"C:\\no closing quote /auto", ""},
        {"\"x.exe\"", ""},
        {"x.exe\t/auto", ""},  // a tab is no blank
        {"x.exe  two blanks", " two blanks"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        // SkipProgramName takes a writable zero-terminated buffer, hence the copy.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        EXPECT_STREQ(SkipProgramName(buffer.data()), c.tail) << c.line;
    }
}

// Only the first '/' or '-' in the tail is examined, and any letter case matches; "/au" is no
// switch, so the flag alone decides. A quoted folder ends at its quote, an unquoted one takes the
// rest of the line, and trailing blanks alone leave the configured folder. The text after "/auto"
// in "/automatic" is taken as the folder and comes out as "MATIC".
TEST(Switches, AutoAndNoAutoWithFolders) {
    const std::string cfg = "C:\\cfg";
    struct Case {
        const char* tail;
        uint32_t flags;
        int unattended;
        std::string folder;
    } cases[] = {
        {" /auto", 0, 1, cfg},
        {" /noauto", kSfxUnattended, 0, cfg},
        {" /Auto", 0, 1, cfg},
        {" -AUTO", 0, 1, cfg},
        {" /au", 0, 0, cfg},
        {" /au", kSfxUnattended, 1, cfg},
        {" /auto \"C:\\my dir\" /x", 0, 1, "C:\\my dir"},
        {" /auto C:\\my dir /x", 0, 1, "C:\\my dir /x"},
        {" /auto \"C:\\open", 0, 1, "C:\\open"},
        {" /x /auto", 0, 0, cfg},
        {" /automatic", 0, 1, "MATIC"},
        {" /auto    ", 0, 1, cfg},
        {" /noautomatic", 0, 0, cfg},
        {" folder-with-dash/auto", 0, 0, cfg},  // the first introducer is the dash
        {"", kSfxUnattended, 1, cfg},
    };
    // No switch refuses: each case reaches the dialog once and shows no box.
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(WithFolder(cfg, c.flags)).bytes, c.tail);
        EXPECT_EQ(run.unattended, c.unattended) << c.tail;
        EXPECT_EQ(run.targetFolder, c.folder) << c.tail;
        EXPECT_EQ(run.dialogsRun, 1) << c.tail;
        EXPECT_TRUE(run.boxes.empty()) << c.tail;
    }
}

// liveBlocks counts the blocks still held after the run; the custom caption and the notice add
// blocks, and all of them must be released.
TEST(Teardown, ReleasesEveryBlockAfterTheDialog) {
    SfxImageRecipe recipe = WithFolder("C:\\cfg", kSfxCustomCaption);
    recipe.strings[2] = "notice";
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, " /auto");
    EXPECT_EQ(run.dialogsRun, 1);
    EXPECT_EQ(run.liveBlocks, 0u);
}

// A 403-character folder from the command line comes back as its first 260 characters.
TEST(Switches, OverlongFolderArgumentIsCutTo260) {
    std::string longFolder = "C:\\" + std::string(400, 'd');
    RunOutcome run = RunImage(MakeSfxImage(WithFolder("C:\\cfg")).bytes, " /auto " + longFolder);
    EXPECT_EQ(run.targetFolder, longFolder.substr(0, 260));
}

// "-info" is found anywhere in the tail, even inside a word or a folder, but only in lower case;
// it shows the info text in a plain OK box and stops before the dialog.
TEST(Info, ShowsInfoTextWhereverTheFiveCharactersStand) {
    struct Case {
        const char* tail;
        bool shows;
    } cases[] = {
        {" -info", true},     {" x-infox", true}, {" /auto C:\\a-info", true},
        {" -INFO", false},    {" -inf", false},    {"", false},
    };
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(WithFolder("C:\\cfg")).bytes, c.tail);
        if (c.shows) {
            ExpectSingleBox(run, "the info text", Mb::Ok);
        } else {
            EXPECT_TRUE(run.boxes.empty()) << c.tail;
            EXPECT_EQ(run.dialogsRun, 1) << c.tail;
        }
    }
}

// Byte 10 is covered by the header CRC, so the corrupt-header refusal wins over -info;
// completeness is checked only after -info, so an incomplete file still shows its info text but
// refuses a normal run.
TEST(Info, InitialisationChecksComeFirstButCompletenessComesAfter) {
    SfxImage damaged = MakeSfxImage(WithFolder("C:\\cfg"));
    damaged.bytes[10] ^= 1;  // inside the DOS header, covered by the CRC
    ExpectSingleBox(RunImage(damaged.bytes, " -info"), kHeaderCorrupt, Mb::Ok | Mb::IconError);

    SfxImageRecipe incomplete = WithFolder("C:\\cfg");
    incomplete.completeness = 0;
    ExpectSingleBox(RunImage(MakeSfxImage(incomplete).bytes, " -info"), "the info text", Mb::Ok);
    ExpectSingleBox(RunImage(MakeSfxImage(incomplete).bytes, ""), kIncomplete, Mb::Ok | Mb::IconError);
}

// Without kSfxCrcFromSections the CRC starts at offset 0, so every changed byte fails; with it,
// the two header fields before the section table fall outside, while the table and the config
// strings stay covered.
TEST(HeaderCrc, CoversTheRegionFromItsStartPoint) {
    struct Case {
        const char* what;
        uint32_t flags;
        size_t offset;  // byte changed, relative to what `base` names
        int base;       // 0 file start, 1 section table, 2 strings
        bool passes;
    } cases[] = {
        {"time stamp, CRC from offset 0", 0, 0x80 + 8, 0, false},
        {"time stamp, CRC from the section table", kSfxCrcFromSections, 0x80 + 8, 0, true},
        {"checksum, CRC from the section table", kSfxCrcFromSections, 0x80 + 88, 0, true},
        {"section table byte", kSfxCrcFromSections, 0, 1, false},
        {"config string byte", kSfxCrcFromSections, 0, 2, false},
        {"DOS header byte", 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SfxImage image = MakeSfxImage(WithFolder("C:\\cfg", c.flags));
        // archiveOffset - 3 is a byte inside the config strings, which end just before the
        // archive.
        size_t at = c.offset + (c.base == 1 ? image.sectionTableOffset
                                : c.base == 2 ? image.archiveOffset - 3
                                              : 0);
        // XOR with 0x5A changes the byte whatever its value.
        image.bytes[at] ^= 0x5A;
        RunOutcome run = RunImage(image.bytes, "");
        if (c.passes) {
            EXPECT_TRUE(run.boxes.empty()) << c.what;
            EXPECT_EQ(run.dialogsRun, 1) << c.what;
        } else {
            ExpectSingleBox(run, kHeaderCorrupt, Mb::Ok | Mb::IconError);
        }
    }
}

// With withCrc false the CRC field is zero, and a zero field skips the check, so even a changed
// byte 5 runs.
TEST(HeaderCrc, ZeroFieldSkipsTheCheck) {
    SfxImageRecipe recipe = WithFolder("C:\\cfg");
    recipe.withCrc = false;
    SfxImage image = MakeSfxImage(recipe);
    image.bytes[5] ^= 0xFF;
    EXPECT_TRUE(RunImage(image.bytes, "").boxes.empty());
}

TEST(HeaderCrc, FirstMarkerCountsWhenItOccursTwice) {
    SfxImageRecipe recipe = WithFolder("C:\\cfg");
    recipe.secondMarker = true;
    SfxImage image = MakeSfxImage(recipe);
    // The decoy's next four bytes are not zeroed for the check: sealed with
    // them non-zero, the file passes only when the first marker counts and
    // only its field is taken as 0.
    WriteLe32(&image.bytes[0x380 + kCfgHeaderCrc], 0x11111111);
    // The CRC is recomputed after the decoy is written, so only the choice of marker decides the
    // outcome.
    ResealHeaderCrc(image);
    RunOutcome run = RunImage(image.bytes, "");
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.dialogsRun, 1);
}

// An archive offset of 7 makes the covered region shorter than the marker, and the non-zero CRC
// field keeps the check from being skipped, so the file is refused.
TEST(HeaderCrc, RegionShorterThanTheMarkerIsCorrupt) {
    SfxImage image = MakeSfxImage(WithFolder("C:\\cfg"));
    WriteLe32(&image.bytes[image.blockOffset + kCfgArchiveOffset], 7);
    WriteLe32(&image.bytes[image.blockOffset + kCfgHeaderCrc], 1);
    ExpectSingleBox(RunImage(image.bytes, ""), kHeaderCorrupt, Mb::Ok | Mb::IconError);
}

// The damaged text wins over -info, so the entry-point check runs before -info is looked at.
TEST(EntryPoint, MismatchRefusesWithTheDamagedText) {
    SfxImageRecipe recipe = WithFolder("C:\\cfg");
    recipe.entryPointDelta = 0x10;
    ExpectSingleBox(RunImage(MakeSfxImage(recipe).bytes, " -info"), kDamaged, Mb::Ok | Mb::IconError);
}

// A delta of 1 makes the probe read four other bytes and 100000 points past the file's end; both
// refuse. With kSfxDiskSet the probe is skipped, and the run gets StartFromDiskOne as its setup.
TEST(EndRecordProbe, RefusesAnythingButTheEndRecord) {
    struct Case {
        int32_t delta;
        uint32_t flags;
        bool passes;
    } cases[] = {
        {0, 0, true},
        {1, 0, false},          // other four bytes
        {100000, 0, false},     // past the end of the file
        {100000, kSfxDiskSet, true},  // disk sets skip the probe
    };
    for (const Case& c : cases) {
        SfxImageRecipe recipe = WithFolder("C:\\cfg", c.flags);
        recipe.endRecordDelta = c.delta;
        RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "", nullptr,
                                  (c.flags & kSfxDiskSet) ? StartFromDiskOne : nullptr);
        if (c.passes)
            EXPECT_TRUE(run.boxes.empty()) << c.delta;
        else
            ExpectSingleBox(run, kDamaged, Mb::Ok | Mb::IconError);
    }
}

// The strings go in order to the folder, nowhere, the notice, the caption (only with
// kSfxCustomCaption) and the info text; the notice box is task-modal.
TEST(ConfigStrings, DistributedToTheirPlaces) {
    SfxImageRecipe recipe;
    recipe.flags = kSfxCustomCaption;
    recipe.strings = {"C:\\out", "ignored", "Notice!", "My caption", "Info"};
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "");
    EXPECT_EQ(run.targetFolder, "C:\\out");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, "Notice!");
    EXPECT_EQ(run.boxes[0].caption, "My caption");
    EXPECT_EQ(run.boxes[0].flags, Mb::Ok | Mb::TaskModal);

    recipe.flags = 0;  // the caption string is ignored without its bit
    run = RunImage(MakeSfxImage(recipe).bytes, "");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Marlup Self-Extractor");
}

// An empty notice shows no box, and the dialog runs either way.
TEST(ConfigStrings, NoticeOnlyWhenNotEmpty) {
    for (const char* notice : {"", "x"}) {
        SfxImageRecipe recipe;
        recipe.strings = {"", "", notice, "", ""};
        RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "");
        EXPECT_EQ(run.boxes.size(), notice[0] ? 1u : 0u);
        EXPECT_EQ(run.dialogsRun, 1);
    }
}

// Without strings, -info shows an empty text and the target folder is empty.
TEST(ConfigStrings, NoStringsLeaveEverythingEmpty) {
    SfxImageRecipe recipe;
    recipe.withStrings = false;
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, " -info");
    ExpectSingleBox(run, "", Mb::Ok);
    EXPECT_EQ(run.targetFolder, "");
}

// The folder is cut to 260 characters, the notice to 513 and the caption to 64. The stretch is
// 300+600+80 characters plus five terminators: 985.
TEST(ConfigStrings, OverlongStringsAreCutToTheirDestinations) {
    SfxImageRecipe recipe;
    recipe.flags = kSfxCustomCaption;
    recipe.strings = {std::string(300, 'f'), "", std::string(600, 'n'), std::string(80, 'c'), ""};
    // The stretch is 985 bytes: within the read buffer.
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "");
    EXPECT_EQ(run.targetFolder, std::string(260, 'f'));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, std::string(513, 'n'));
    EXPECT_EQ(run.boxes[0].caption, std::string(64, 'c'));
}

TEST(ConfigStrings, StretchBeyondTheReadBufferIsCut) {
    SfxImageRecipe recipe;
    // Two strings, then an info text that runs past byte 1256 of the stretch.
    recipe.rawStrings = std::string("C:\\f") + '\0' + '\0' + '\0' + '\0' + std::string(2000, 'i') + '\0';
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, " -info");
    ASSERT_EQ(run.boxes.size(), 1u);
    // The info text is cut to 511 characters, while the folder before the cut is intact.
    EXPECT_EQ(run.boxes[0].text, std::string(511, 'i'));
    EXPECT_EQ(run.targetFolder, "C:\\f");
}

// The question bit gives Yes/No and, together with the OK/Cancel bit, OK/Cancel; the OK/Cancel bit
// alone keeps a plain OK. No or Cancel ends the run before the dialog, still with exit code 0.
TEST(Notice, ButtonsAndAnswers) {
    struct Case {
        uint32_t flags;
        uint32_t buttons;
        int answer;
        bool goesOn;
    } cases[] = {
        {0, Mb::Ok, Id::Ok, true},
        {kSfxNoticeQuestion, Mb::YesNo, Id::Yes, true},
        {kSfxNoticeQuestion, Mb::YesNo, Id::No, false},
        {kSfxNoticeQuestion | kSfxNoticeOkCancel, Mb::OkCancel, Id::Ok, true},
        {kSfxNoticeQuestion | kSfxNoticeOkCancel, Mb::OkCancel, Id::Cancel, false},
        {kSfxNoticeOkCancel, Mb::Ok, Id::Ok, true},  // OK/Cancel needs the question bit
    };
    for (const Case& c : cases) {
        SfxImageRecipe recipe;
        recipe.flags = c.flags;
        recipe.strings = {"", "", "Go on?", "", ""};
        RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "",
                                  [&](const HostMessageBoxRecord&) { return c.answer; });
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].flags, c.buttons | Mb::TaskModal);
        EXPECT_EQ(run.dialogsRun, c.goesOn ? 1 : 0);
        EXPECT_EQ(run.exitCode, 0);
    }
}

// Going by the case labels, the high bit marks the non-NT family and the low part is the major
// version; only a non-NT version below 4 is refused.
TEST(Platform, VersionChecks) {
    struct Case {
        uint32_t version;
        bool refused;
    } cases[] = {
        {0x80000003, true},   // non-NT family below 4
        {0x80000004, false},
        {0x00000003, false},  // an old NT goes on
        {0x00000006, false},
    };
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(WithFolder("C:\\cfg")).bytes, "", nullptr,
                                  [&](HostMachine& m) { m.process.versionWord = c.version; });
        if (c.refused)
            ExpectSingleBox(run, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
                            Mb::Ok);
        else
            EXPECT_EQ(run.dialogsRun, 1) << std::hex << c.version;
    }
}

// Code pages 874, 932, 936, 949 and 950 each get exactly one substitute font created with these
// fields; 1252 and 437 get none.
TEST(Platform, SubstituteFontOnEastAsianAndThaiCodePages) {
    for (uint32_t cp : {874u, 932u, 936u, 949u, 950u, 1252u, 437u}) {
        RunOutcome run = RunImage(MakeSfxImage(WithFolder("C:\\cfg")).bytes, "", nullptr,
                                  [&](HostMachine& m) { m.process.codePage = cp; });
        bool expected = cp != 1252 && cp != 437;
        EXPECT_EQ(run.substituteFont, expected ? 1 : 0) << cp;
        ASSERT_EQ(run.fonts.size(), expected ? 1u : 0u) << cp;
        if (expected) {
            EXPECT_EQ(run.fonts[0].charSet, 128);
            EXPECT_EQ(run.fonts[0].height, 14);
            EXPECT_EQ(run.fonts[0].clipPrecision, 18);
            EXPECT_EQ(run.fonts[0].quality, 2);
            EXPECT_EQ(run.fonts[0].pitchAndFamily, 2);
            EXPECT_STREQ(run.fonts[0].faceName, "Helv");
        }
    }
}

}  // namespace

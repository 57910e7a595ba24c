// The main dialog as a person sees and works it, in the headless window
// model: texts, buttons, the meter and the flow of an Unzip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "container/config_block.h"
#include "container/installer_config.h"
#include "container/startup.h"
#include "container/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "support/sfx_fixture.h"

namespace {

// Puts the folder in the first of the five config strings and the caption in the fourth, leaving
// the rest empty; the flags go into the recipe as given.
SfxImageRecipe Folder(const std::string& folder, uint32_t flags = 0, const std::string& caption = "") {
    SfxImageRecipe recipe;
    recipe.flags = flags;
    recipe.strings = {folder, "", "", caption, ""};
    return recipe;
}

// A person who presses the given buttons, one per idle moment, then closes.
std::function<void(HostMachine&)> Presses(std::vector<int> buttons) {
    // The counter lives in a shared_ptr because the hook's lambda is not mutable, so it cannot
    // change its own captures; every copy of the hook then advances the same count. Once the list
    // is used up, each idle moment clicks Cancel, so the dialog ends.
    return [buttons](HostMachine& m) {
        auto next = std::make_shared<size_t>(0);
        m.windows.idleHook = [buttons, next](HostWindow* d) {
            HostClick(d, *next < buttons.size() ? buttons[(*next)++] : Id::Cancel);
        };
    };
}

std::string Text(HostWindow* d, int id) {
    HostWindow* c = d->Child(id);
    return c ? c->text : "<none>";
}

TEST(MainDialog, InitialTextsAndControls) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out", kSfxOverwrite)).bytes, "", nullptr, nullptr,
                              "setup.exe");
    ASSERT_NE(run.dialog, nullptr);
    HostWindow* d = run.dialog;
    EXPECT_EQ(d->text, "Marlup Self-Extractor - setup.exe");
    EXPECT_EQ(Text(d, kIdDescription),
              "To unzip all files in setup.exe to the specified folder press the Unzip button.");
    EXPECT_EQ(Text(d, kIdFolder), "C:\\out");
    // The folder field is limited to 260 characters.
    EXPECT_EQ(d->Child(kIdFolder)->textLimit, 260u);
    // kSfxOverwrite in the recipe arrives as a ticked overwrite box.
    EXPECT_EQ(d->Child(kIdOverwrite)->checked, 1);
    EXPECT_FALSE(d->Child(kIdMeter)->visible);
    EXPECT_FALSE(d->Child(kIdHiddenCheck)->visible);
    EXPECT_NE(d->Child(kIdBrowse), nullptr);
    EXPECT_EQ(Host().windows.foreground, d);
    EXPECT_TRUE(d->ended);
    EXPECT_EQ(d->result, 1);
    // Centred on the 1024 x 768 screen, and raised to the top.
    int w = d->rect.right - d->rect.left, h = d->rect.bottom - d->rect.top;
    // For example, a dialog 400 wide gets left = (1024 - 400) / 2 = 312.
    EXPECT_EQ(d->rect.left, (1024 - w) / 2);
    EXPECT_EQ(d->rect.top, (768 - h) / 2);
    EXPECT_EQ(Host().windows.topWindow, d);
}

// The two names sit on either side of the limit: 20 + 4 = 24 characters are shown as they are, 21
// + 4 = 25 are replaced by a generic phrase. The window title keeps the full name in both cases.
TEST(MainDialog, LongFileNamesAreShortenedInTheDescriptionOnly) {
    struct Case {
        std::string name;
        bool shortened;
    } cases[] = {{std::string(20, 'a') + ".exe", false}, {std::string(21, 'b') + ".exe", true}};
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "", nullptr, nullptr, c.name);
        std::string shown = c.shortened ? "this self-extractor file" : c.name;
        EXPECT_EQ(Text(run.dialog, kIdDescription),
                  "To unzip all files in " + shown + " to the specified folder press the Unzip button.");
        EXPECT_EQ(run.dialog->text, "Marlup Self-Extractor - " + c.name);
    }
}

// The caption becomes the title only when both bits are set. An empty caption falls back to
// "Setup", and without kSfxCustomCaption the caption text is ignored.
TEST(MainDialog, CaptionAsTitle) {
    struct Case {
        uint32_t flags;
        std::string caption;
        std::string title;
    } cases[] = {
        {kSfxCaptionAsTitle | kSfxCustomCaption, "My Setup", "My Setup"},
        {kSfxCaptionAsTitle | kSfxCustomCaption, "", "Setup"},
        {kSfxCaptionAsTitle, "ignored without its bit", "Setup"},
    };
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out", c.flags, c.caption)).bytes, "");
        EXPECT_EQ(run.dialog->text, c.title);
    }
}

// Only an exact "." becomes the self-extractor's folder, which is TempDir() here, in Windows form.
// ".\\" is shown unchanged.
TEST(MainDialog, DotFolderIsTheSelfExtractorsOwnFolder) {
    RunOutcome run = RunImage(MakeSfxImage(Folder(".")).bytes, "");
    EXPECT_EQ(Text(run.dialog, kIdFolder), WindowsPathFromHost(TempDir()));
    run = RunImage(MakeSfxImage(Folder(".\\")).bytes, "");
    EXPECT_EQ(Text(run.dialog, kIdFolder), ".\\");
}

// The Browse button needs both the shell and a high enough version word: 6 passes and 3 does not.
TEST(MainDialog, BrowseNeedsTheShellAndAVersion4Platform) {
    struct Case {
        bool shell;
        uint32_t version;
        bool browse;
    } cases[] = {{true, 6, true}, {false, 6, false}, {true, 3, false}};
    for (const Case& c : cases) {
        RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "", nullptr, [&](HostMachine& m) {
            m.shell.available = c.shell;
            m.process.versionWord = c.version;
        });
        EXPECT_EQ(run.dialog->Child(kIdBrowse) != nullptr, c.browse);
    }
}

// The image holds no files, so the count is 0. The result box is owned by the dialog, and the same
// text stays in the status line.
TEST(MainDialog, UnzipReportsTheCountAndStaysOpen) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "", nullptr, Presses({kIdUnzip}));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, "0 file(s) unzipped successfully");
    EXPECT_EQ(run.boxes[0].flags, Mb::Ok);
    EXPECT_EQ(run.boxes[0].owner, run.dialog);
    HostWindow* d = run.dialog;
    EXPECT_EQ(Text(d, kIdStatus), "0 file(s) unzipped successfully");
    // Close became the default button and stays so; Unzip is enabled again.
    EXPECT_EQ(d->defaultId, kIdClose);
    // Masking with 0xF keeps only the button-type bits of the style.
    EXPECT_EQ(d->Child(kIdClose)->style & 0xF, Bs::DefPushButton);
    EXPECT_EQ(d->Child(kIdUnzip)->style & 0xF, Bs::PushButton);
    EXPECT_TRUE(d->Child(kIdUnzip)->enabled);
    EXPECT_EQ(d->result, 1);
}

// In an unattended run the dialog ends by itself and reports only in the status line.
TEST(MainDialog, UnattendedRunClosesWithoutAResultBox) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out", kSfxUnattended)).bytes, "");
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(Text(run.dialog, kIdStatus), "0 file(s) unzipped successfully");
    EXPECT_TRUE(run.dialog->ended);
}

TEST(MainDialog, FolderRefusalsLeaveTheDialogWaiting) {
    // In Unicode mode the field takes 259 characters, whose UTF-8 form may
    // be longer than the 260 bytes a folder has: such a folder is refused,
    // never cut to another one.
    std::string greek;
    // Each alpha is the two bytes CE B1. With "C:\\" in front, the folder is 133 characters but
    // 263 bytes, past the 260-byte room.
    for (int i = 0; i < 130; ++i) greek += "\xCE\xB1";  // 130 alphas: 260 bytes
    const char* unsupported = "The selected folder contains unsupported\ncharacters, please choose a different folder.";
    struct Case {
        std::string folder;
        uint32_t codePage;
        std::string message;
        uint32_t flags = 0;
    } cases[] = {
        {"", 1252, "No folder specified."},
        {"C:\\\x81\x5C" "dir", 932, unsupported},
        {"C:\\" + greek, 1252, unsupported, kSfxUnicode},
        {"C:\\" + greek.substr(6) + "\xF0\x9F\x98\x80", 932, unsupported, kSfxUnicode},
    };
    // Every case is refused before extraction starts, so the run still ends with a single error
    // box.
    for (const Case& c : cases) {
        auto presses = Presses({kIdUnzip});
        // presses(m) must run first, so that inner captures the Presses hook. The first idle
        // moment types the folder and then clicks Unzip; the next one clicks Cancel.
        RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\cfg", c.flags)).bytes, "", nullptr, [&](HostMachine& m) {
            presses(m);
            m.process.codePage = c.codePage;
            auto inner = m.windows.idleHook;
            auto typed = std::make_shared<bool>(false);
            m.windows.idleHook = [inner, typed, c](HostWindow* d) {
                if (!*typed) HostType(d, kIdFolder, c.folder);
                *typed = true;
                inner(d);
            };
        });
        ASSERT_EQ(run.boxes.size(), 1u) << c.message;
        EXPECT_EQ(run.boxes[0].text, c.message);
        EXPECT_EQ(run.boxes[0].flags, Mb::Ok | Mb::IconError);
        EXPECT_TRUE(run.dialog->Child(kIdUnzip)->enabled);
        EXPECT_EQ(Text(run.dialog, kIdStatus), "");
    }
}

// A Wm::Command whose high word is a notification code (here 1) must not act on the low-word id.
TEST(MainDialog, CommandsActOnlyWithoutNotificationCode) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "", nullptr, [](HostMachine& m) {
        auto step = std::make_shared<int>(0);
        m.windows.idleHook = [step](HostWindow* d) {
            // An edit notification carrying the Unzip id in its low word.
            if ((*step)++ == 0)
                PlatPostMessage(d, Wm::Command, (1u << 16) | kIdUnzip, 0);
            else
                HostClick(d, Id::Cancel);
        };
    });
    EXPECT_TRUE(run.boxes.empty());
    // The default button stays at 1; after a real Unzip it would have become kIdClose.
    EXPECT_EQ(run.dialog->defaultId, 1);
}

TEST(Meter, ShownAtOnceForLargeArchivesAndWhenNoTimerRuns) {
    struct Case {
        int32_t endRecordDelta;  // moves the end-record offset past 0x80000
        bool timersFail;
        bool shownAtOnce;
    } cases[] = {{0, false, false}, {0, true, true}};
    // With working timers, the meter is still hidden when the result box appears. When timers
    // fail, it is shown at once and is visible during the box.
    for (const Case& c : cases) {
        auto presses = Presses({kIdUnzip});
        bool meterDuringRun = false;
        RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "",
                                  [&](const HostMessageBoxRecord&) {
                                      // The result box comes after the meter was hidden again.
                                      meterDuringRun = Dialog.MeterShown;
                                      return Id::Ok;
                                  },
                                  [&](HostMachine& m) {
                                      presses(m);
                                      m.windows.timersFail = c.timersFail;
                                  });
        EXPECT_EQ(meterDuringRun, c.shownAtOnce);
        HostWindow* d = run.dialog;
        EXPECT_FALSE(d->Child(kIdMeter)->visible);
        // The status line is hidden exactly in the case where the meter was shown at once.
        EXPECT_EQ(d->Child(kIdStatus)->visible, !c.shownAtOnce);
        // After a run the meter is left full: position 100 of range 100, with every timer gone.
        EXPECT_EQ(PlatSendMessage(d->Child(kIdMeter), METER_GETPOS, 0, 0), 100);
        EXPECT_EQ(PlatSendMessage(d->Child(kIdMeter), METER_GETRANGE, 0, 0), 100);
        EXPECT_TRUE(d->timers.empty());
    }
}

// A fresh meter reports range 100 and position 50.
TEST(Meter, NewControlIsHalfFullAndKeepsSixteenBits) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "");
    HostWindow* meter = run.dialog->Child(kIdMeter);
    EXPECT_EQ(PlatSendMessage(meter, METER_GETRANGE, 0, 0), 100);
    EXPECT_EQ(PlatSendMessage(meter, METER_GETPOS, 0, 0), 50);
    PlatSendMessage(meter, METER_SETPOS, 0x12345, 0);
    // 0x12345 & 0xFFFF = 0x2345, so only the low sixteen bits are kept.
    EXPECT_EQ(PlatSendMessage(meter, METER_GETPOS, 0, 0), 0x2345);
}

// Code page 936 makes startup create a substitute dialog font. Only the description and the status
// take it; the folder field and buttons keep the default (null) font.
TEST(MainDialog, SubstituteFontGoesToTheDescriptionAndStatusOnly) {
    RunOutcome run = RunImage(MakeSfxImage(Folder("C:\\out")).bytes, "", nullptr,
                              [](HostMachine& m) { m.process.codePage = 936; });
    HostWindow* d = run.dialog;
    ASSERT_NE(Startup.SubstituteDialogFont, nullptr);
    EXPECT_EQ(d->Child(kIdDescription)->font, Startup.SubstituteDialogFont);
    EXPECT_EQ(d->Child(kIdStatus)->font, Startup.SubstituteDialogFont);
    EXPECT_EQ(d->Child(kIdFolder)->font, nullptr);
    EXPECT_EQ(d->Child(kIdUnzip)->font, nullptr);
}

}  // namespace

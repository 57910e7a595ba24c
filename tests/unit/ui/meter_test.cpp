// The progress meter as it is drawn (the host records every text a paint
// draws, with its rectangle, colours and font) and when the main dialog shows
// it during a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "common/text.h"
#include "container/config_block.h"
#include "container/archive_state.h"
#include "container/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

namespace {

constexpr PlatColor kHighlight = 0xD77800;
constexpr PlatColor kHighlightText = 0xFFFFFF;
// The meter is given this size, so that every expected rectangle is plain.
constexpr int32_t kWidth = 200, kHeight = 20;

SfxImageRecipe WithFolder(const std::string& folder) {
    SfxImageRecipe recipe;
    recipe.strings = {folder, "", "", "", ""};
    return recipe;
}

struct MeterPaints {
    std::vector<HostPaintRecord> paints;  // from the moment the meter appeared
    HostWindow* meter = nullptr;
};

// Runs the main dialog, shows its meter at kWidth x kHeight, then lets `act`
// work it; the paints that followed.
MeterPaints PaintMeter(const std::function<void(HostWindow* meter)>& act,
                       const std::function<void(HostMachine&)>& configure = nullptr) {
    MeterPaints result;
    RunImage(MakeSfxImage(WithFolder("C:\\out")).bytes, "", nullptr, [&](HostMachine& m) {
        if (configure) configure(m);
        m.windows.idleHook = [&](HostWindow* d) {
            HostWindow* meter = d->Child(kIdMeter);
            meter->rect = PlatRect{10, 150, 10 + kWidth, 150 + kHeight};
            size_t first = Host().painting.paintLog.size();
            PlatShowWindow(meter, 1);
            PlatUpdateWindow(meter);
            if (act) act(meter);
            result.paints.assign(Host().painting.paintLog.begin() + long(first), Host().painting.paintLog.end());
            result.meter = meter;
            PlatEndDialog(d, 1);
        };
    });
    return result;
}

void SetMemberName(const std::string& name) {
    CopyText(Archive.CurrentMemberName, name.c_str(), kMemberPathSize);
}

std::string Describe(const PlatRect& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + "}";
}

TEST(MeterPaint, TwoInvertedPartsSplitWhereTheFillEnds) {
    struct Case {
        int range, position;  // -1: as the control was created (100, 50)
        int32_t fillEnd;
    } cases[] = {
        {-1, -1, 100},  {100, 0, 0},    {100, 100, 200},  {3, 1, 66},       {3, 2, 133},
        {9, 7, 155},    {0, 30, 0},     {0, 0, 0},        {100, 150, 300},  {65535, 65535, 200},
        {65535, 1, 0},  {2, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.range));
        MeterPaints p = PaintMeter([&](HostWindow* meter) {
            if (c.range < 0) return;
            PlatSendMessage(meter, METER_SETRANGE, uintptr_t(c.range), 0);
            PlatSendMessage(meter, METER_SETPOS, uintptr_t(c.position), 0);
        });
        ASSERT_FALSE(p.paints.empty());
        const HostPaintRecord& last = p.paints.back();
        EXPECT_EQ(last.window, p.meter);
        EXPECT_TRUE(last.ended);
        ASSERT_EQ(last.draws.size(), 2u);
        const HostTextDraw& filled = last.draws[0];
        const HostTextDraw& rest = last.draws[1];
        EXPECT_EQ(Describe(filled.rect), Describe({0, 0, c.fillEnd, kHeight}));
        EXPECT_EQ(Describe(rest.rect), Describe({c.fillEnd, 0, kWidth, kHeight}));
        // The filled part in the highlight colours, the rest inverted.
        EXPECT_EQ(filled.backColor, kHighlight);
        EXPECT_EQ(filled.textColor, kHighlightText);
        EXPECT_EQ(rest.backColor, kHighlightText);
        EXPECT_EQ(rest.textColor, kHighlight);
        for (const HostTextDraw& d : last.draws) {
            EXPECT_EQ(d.options, Eto::Opaque | Eto::Clipped);
            EXPECT_EQ(d.align, Ta::Center);
            EXPECT_EQ(d.x, kWidth / 2);
            EXPECT_EQ(d.y, (kHeight - 13) / 4);
        }
    }
}

TEST(MeterPaint, TheTextNamesTheMembersFile) {
    std::string longName(200, 'n');
    struct Case {
        std::string member, text;
    } cases[] = {
        {"", "Unzipping "},
        {"readme.txt", "Unzipping readme.txt"},
        {"docs/guide/intro.txt", "Unzipping intro.txt"},
        {"C:\\out\\docs\\numbers.txt", "Unzipping numbers.txt"},
        {"\\top.txt", "Unzipping \\top.txt"},
        {"C:\\out\\" + longName, "Unzipping " + longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        MeterPaints p = PaintMeter([&](HostWindow* meter) {
            SetMemberName(c.member);
            PlatSendMessage(meter, METER_SETPOS, 20, 0);
        });
        ASSERT_FALSE(p.paints.empty());
        for (const HostTextDraw& d : p.paints.back().draws) EXPECT_EQ(d.text, c.text);
    }
}

// A font of 6 points at the display's resolution, as a character height,
// made for the paint and gone after it; the context gets its own font back.
TEST(MeterPaint, AFontOfSixPointsForEachPaint) {
    struct Case {
        int32_t dpi, height;
    } cases[] = {{96, -8}, {120, -10}, {72, -6}, {100, -8}, {144, -12}, {11, 0}, {13, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        MeterPaints p = PaintMeter(nullptr, [&](HostMachine& m) { m.painting.displayDpi = c.dpi; });
        ASSERT_EQ(p.paints.size(), 1u);
        const HostPaintRecord& paint = p.paints[0];
        ASSERT_EQ(paint.draws.size(), 2u);
        auto* font = static_cast<HostFont*>(paint.draws[0].font);
        ASSERT_NE(font, &Host().painting.systemFont);
        EXPECT_EQ(paint.draws[1].font, font);
        EXPECT_EQ(font->description.height, c.height);
        EXPECT_EQ(font->description.charSet, 128);
        EXPECT_EQ(font->face, "MS Sans Serif");
        EXPECT_EQ(font->description.weight, 0);
        EXPECT_EQ(font->description.quality, 0);
        EXPECT_EQ(font->description.pitchAndFamily, 0);
        EXPECT_TRUE(font->deleted);
        EXPECT_EQ(paint.fontAtEnd, &Host().painting.systemFont);
    }
    // Each paint has a font of its own.
    MeterPaints p = PaintMeter([](HostWindow* meter) { PlatSendMessage(meter, METER_SETPOS, 70, 0); });
    ASSERT_EQ(p.paints.size(), 2u);
    EXPECT_NE(p.paints[0].draws[0].font, p.paints[1].draws[0].font);
}

TEST(MeterPaint, WithoutItsFontTheContextsOwnDraws) {
    MeterPaints p = PaintMeter(nullptr, [](HostMachine& m) { m.painting.fontCreationFails = true; });
    ASSERT_EQ(p.paints.size(), 1u);
    ASSERT_EQ(p.paints[0].draws.size(), 2u);
    for (const HostTextDraw& d : p.paints[0].draws) EXPECT_EQ(d.font, &Host().painting.systemFont);
    EXPECT_EQ(p.paints[0].fontAtEnd, &Host().painting.systemFont);
}

// A quarter of the spare height, rounded down: an arithmetic shift, which
// differs from a division once the text is taller than the bar.
TEST(MeterPaint, TheTextSitsAQuarterOfTheSpareHeightDown) {
    struct Case {
        int32_t charHeight, y;
    } cases[] = {{13, 1}, {8, 3}, {20, 0}, {21, -1}, {28, -2}, {29, -3}, {0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charHeight);
        MeterPaints p = PaintMeter(nullptr, [&](HostMachine& m) { m.painting.charHeight = c.charHeight; });
        ASSERT_EQ(p.paints.size(), 1u);
        ASSERT_EQ(p.paints[0].draws.size(), 2u);
        EXPECT_EQ(p.paints[0].draws[0].y, c.y);
        EXPECT_EQ(p.paints[0].draws[1].y, c.y);
    }
}

// Without a height for the text the filled part is not drawn; the rest is,
// with its text a quarter of the whole height down.
TEST(MeterPaint, UnmeasurableTextLeavesOnlyTheRest) {
    MeterPaints p = PaintMeter(nullptr, [](HostMachine& m) { m.painting.textMeasureFails = true; });
    ASSERT_EQ(p.paints.size(), 1u);
    ASSERT_EQ(p.paints[0].draws.size(), 1u);
    const HostTextDraw& rest = p.paints[0].draws[0];
    EXPECT_EQ(Describe(rest.rect), Describe({kWidth / 2, 0, kWidth, kHeight}));
    EXPECT_EQ(rest.y, kHeight / 4);
    EXPECT_EQ(rest.backColor, kHighlightText);
    EXPECT_EQ(rest.textColor, kHighlight);
}

// Each set message repaints before it returns, while the meter is on the
// screen; a hidden meter keeps the values and paints them when it appears.
TEST(MeterPaint, SetMessagesRepaintAVisibleMeterAtOnce) {
    std::vector<size_t> paintsAfter;
    MeterPaints p = PaintMeter([&](HostWindow* meter) {
        PlatSendMessage(meter, METER_SETPOS, 10, 0);
        paintsAfter.push_back(Host().painting.paintLog.size());
        PlatSendMessage(meter, METER_SETRANGE, 40, 0);
        paintsAfter.push_back(Host().painting.paintLog.size());
        PlatSendMessage(meter, METER_GETPOS, 0, 0);
        paintsAfter.push_back(Host().painting.paintLog.size());
        PlatShowWindow(meter, 0);
        PlatSendMessage(meter, METER_SETPOS, 30, 0);
        paintsAfter.push_back(Host().painting.paintLog.size());
        PlatShowWindow(meter, 1);
        PlatUpdateWindow(meter);
    });
    ASSERT_EQ(paintsAfter.size(), 4u);
    EXPECT_EQ(paintsAfter[1], paintsAfter[0] + 1);
    EXPECT_EQ(paintsAfter[2], paintsAfter[1]);
    EXPECT_EQ(paintsAfter[3], paintsAfter[2]);
    ASSERT_EQ(p.paints.size(), 4u);  // appearing, two set messages, appearing again
    EXPECT_EQ(p.paints[1].draws[0].rect.right, 20);   // 10 of 100
    EXPECT_EQ(p.paints[2].draws[0].rect.right, 50);   // 10 of 40
    EXPECT_EQ(p.paints[3].draws[0].rect.right, 150);  // 30 of 40
}

// ------------------------------------------------------------ when the meter shows

using extract_test::FreshFolder;
using extract_test::MakeZip;
using extract_test::WriteFile;

// Ten full pieces of a.bin, then b.txt, which already exists: the overwrite
// question comes with 20480 bytes decoded, and the write after it is where
// the pump delivers a timer tick that fell due while the question was open.
std::vector<uint8_t> ArchiveWithAQuestion() {
    std::string data;
    for (int i = 0; data.size() < 20480; ++i) data += std::to_string(i * 7919) + ",";
    data.resize(20480);
    return MakeZip({{.name = "a.bin", .data = data, .method = 0}, {.name = "b.txt", .data = "new"}});
}

SfxImage ImageWithTotal(std::vector<uint8_t> archive, uint32_t total) {
    SfxImageRecipe recipe = WithFolder("C:\\out");
    recipe.archive = std::move(archive);
    SfxImage image = MakeSfxImage(recipe);
    WriteLe32(&image.bytes[image.blockOffset + kCfgTotalSize], total);
    ResealHeaderCrc(image);
    return image;
}

struct TimedRun {
    bool meterShownAfter = false;   // MeterShown when the result box came
    bool statusVisible = false;     // the status line at the end
    bool meterVisibleInQuestion = false;
    bool timerRunningInQuestion = false;
    std::vector<std::string> statusTexts;
    int meterPaints = 0;
};

// Presses Unzip once; while the overwrite question is open the clock moves
// by `inQuestion` milliseconds, and with pumpInQuestion the question's own
// message loop runs at that time, as a message box's does.
TimedRun RunWithClock(const SfxImage& image, uint64_t inQuestion, bool pumpInQuestion,
                      uint64_t afterPump = 0) {
    TimedRun result;
    std::string root = FreshFolder();
    std::filesystem::create_directories(root + "/out");
    WriteFile(root + "/out/b.txt", "old");
    auto pressed = std::make_shared<bool>(false);
    RunOutcome run = RunImage(
        image.bytes, "",
        [&](const HostMessageBoxRecord& box) {
            if (box.text.find("Overwrite") != std::string::npos) {
                HostMachine& m = Host();
                m.windows.virtualNow += inQuestion;
                if (pumpInQuestion) {
                    PlatMessage message;
                    while (PlatPeekMessage(&message)) PlatDispatchMessage(&message);
                }
                m.windows.virtualNow += afterPump;
                HostWindow* d = m.windows.mainWindow;
                result.meterVisibleInQuestion = d->Child(kIdMeter)->visible;
                result.timerRunningInQuestion = !d->timers.empty();
                return int(Id::Yes);
            }
            result.meterShownAfter = Dialog.MeterShown;
            return SafeAnswer(box.flags);
        },
        [&](HostMachine& m) {
            m.files.driveRoots['C'] = root;
            m.windows.idleHook = [pressed](HostWindow* d) {
                HostClick(d, *pressed ? int(Id::Cancel) : int(kIdUnzip));
                *pressed = true;
            };
        });
    result.statusVisible = run.dialog->Child(kIdStatus)->visible;
    result.statusTexts = run.statusTexts;
    for (const HostPaintRecord& p : Host().painting.paintLog)
        result.meterPaints += p.window == run.dialog->Child(kIdMeter);
    return result;
}

// Half a second after Unzip the meter appears when less than a third of the
// total has been decoded; otherwise the status line keeps naming members.
TEST(MeterTimer, ATickShowsTheMeterWhileLessThanAThirdIsDone) {
    struct Case {
        uint32_t total;  // 20480 bytes are decoded when the tick comes
        bool shown;
    } cases[] = {{61443, true}, {61442, false}, {61440, false}, {1000000, true}, {2, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        TimedRun run = RunWithClock(ImageWithTotal(ArchiveWithAQuestion(), c.total), 500, false);
        EXPECT_EQ(run.meterShownAfter, c.shown);
        EXPECT_EQ(run.statusVisible, !c.shown);
        EXPECT_EQ(run.meterPaints > 0, c.shown);
    }
}

// No tick before half a second: the meter stays hidden for a run that ends
// sooner.
TEST(MeterTimer, NoTickNoMeter) {
    TimedRun run = RunWithClock(ImageWithTotal(ArchiveWithAQuestion(), 1000000), 499, false);
    EXPECT_FALSE(run.meterShownAfter);
    EXPECT_TRUE(run.statusVisible);
}

// A tick while a box of the dialog is open is ignored and the timer keeps
// running: the next tick, once the box is closed, decides.
TEST(MeterTimer, TicksWaitWhileABoxIsOpen) {
    struct Case {
        uint64_t afterPump;
        bool shown;
    } cases[] = {{500, true}, {0, false}};
    for (const Case& c : cases) {
        TimedRun run = RunWithClock(ImageWithTotal(ArchiveWithAQuestion(), 1000000), 500, true, c.afterPump);
        EXPECT_FALSE(run.meterVisibleInQuestion);
        EXPECT_TRUE(run.timerRunningInQuestion);
        EXPECT_EQ(run.meterShownAfter, c.shown);
    }
}

// An archive whose end record lies at 0x80000 or beyond shows the meter from
// the start: no member is ever named in the status line.
TEST(MeterTimer, LargeArchivesShowTheMeterAtOnce) {
    struct Case {
        size_t size;
        bool atOnce;
    } cases[] = {{0x80000, true}, {0x7F000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data(c.size, 'x');
        auto archive = MakeZip({{.name = "big.bin", .data = data, .method = 0}, {.name = "b.txt", .data = "new"}});
        TimedRun run = RunWithClock(ImageWithTotal(archive, uint32_t(c.size)), 0, false);
        bool named = std::find(run.statusTexts.begin(), run.statusTexts.end(), "Unzipping big.bin") !=
                     run.statusTexts.end();
        EXPECT_EQ(named, !c.atOnce);
        EXPECT_EQ(run.meterShownAfter, c.atOnce);
    }
}

}  // namespace

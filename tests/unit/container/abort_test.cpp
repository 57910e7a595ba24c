// Fatal errors, the write check and the pump: what the user sees and where
// execution resumes.
#include <gtest/gtest.h>

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "container/dialog_state.h"
#include "support/sfx_fixture.h"

namespace {

HostWindow dialogWindow;
HostWindow childButton;
HostWindow otherWindow;

// Makes dialogWindow the running dialog, so boxes raised afterwards are owned by it, and
// childButton counts as inside it through its parent link.
void ShowDialog() {
    dialogWindow = HostWindow();
    childButton = HostWindow();
    childButton.parent = &dialogWindow;
    otherWindow = HostWindow();
    Dialog.window = &dialogWindow;
}

// Queues a message on the fake host, the queue PumpDuringRun drains; wParam is always 0.
void Post(PlatWindow w, uint32_t message, intptr_t lParam = 0) {
    Host().windows.queue.push_back(PlatMessage{w, message, 0, lParam});
}

// CallWithAbortPoint returns kUnwindFatal when the call unwinds through a fatal error; the text
// quotes the module path and ends with the code given to ReadError in angle brackets.
TEST(FatalError, ReadErrorNamesTheOwnFileAndTheCode) {
    PrepareCore();
    CopyText(Startup.ModulePath, "C:\\dl\\setup.exe", kModulePathSize);
    ShowDialog();
    EXPECT_EQ(CallWithAbortPoint([] { ReadError(4); }), kUnwindFatal);
    ASSERT_EQ(Host().windows.boxes.size(), 1u);
    EXPECT_EQ(Host().windows.boxes[0].text,
              "Error reading C:\\dl\\setup.exe.  Possible cause: bad disk or file transfer error. <4>");
    EXPECT_EQ(Host().windows.boxes[0].caption, "Marlup Self-Extractor");
    EXPECT_EQ(Host().windows.boxes[0].flags, Mb::Ok | Mb::IconError);
    EXPECT_EQ(Host().windows.boxes[0].owner, &dialogWindow);
}

// Without ShowDialog there is no dialog window, so the box has no owner.
TEST(FatalError, BeforeTheDialogTheBoxHasNoOwner) {
    PrepareCore();
    EXPECT_EQ(CallWithAbortPoint([] { HeaderCorruptError(); }), kUnwindFatal);
    ASSERT_EQ(Host().windows.boxes.size(), 1u);
    EXPECT_EQ(Host().windows.boxes[0].owner, nullptr);
    EXPECT_EQ(Host().windows.boxes[0].text,
              "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
}

// A failure (-1), nothing written (0) and one byte short of 2048 all count as failures; w is
// static because the lambda handed to CallWithAbortPoint captures nothing.
TEST(CheckWrite, FailedAndShortWritesGiveTheSameMessage) {
    for (int32_t written : {-1, 0, 2047}) {
        PrepareCore();
        ShowDialog();
        CopyText(Archive.CurrentMemberName, "C:\\out\\big.dat", kMemberPathSize);
        static int32_t w;
        w = written;
        EXPECT_EQ(CallWithAbortPoint([] { CheckWrite(w, 2048); }), kUnwindFatal) << written;
        ASSERT_EQ(Host().windows.boxes.size(), 1u);
        EXPECT_EQ(Host().windows.boxes[0].text, "Error writing to C:\\out\\big.dat.  Possible cause: disk full.");
        EXPECT_EQ(Host().windows.boxes[0].flags, Mb::Ok | Mb::IconError);
    }
}

// The path is 461 characters, and the message must quote it whole, so the message buffer holds the
// path plus the surrounding text.
TEST(CheckWrite, MessageQuotingAVeryLongPathStaysInItsBuffer) {
    PrepareCore();
    std::string path = "C:\\" + std::string(458, 'p');
    CopyText(Archive.CurrentMemberName, path.c_str(), kMemberPathSize);
    EXPECT_EQ(CallWithAbortPoint([] { CheckWrite(-1, 2048); }), kUnwindFatal);
    ASSERT_EQ(Host().windows.boxes.size(), 1u);
    EXPECT_EQ(Host().windows.boxes[0].text, "Error writing to " + path + ".  Possible cause: disk full.");
}

// Clicks, non-client clicks and keys aimed at the dialog or one of its children ask; a character
// message asks only with bit 31 of lParam set, and nothing aimed at another window asks. Each case
// runs once with each answer.
TEST(Pump, ClicksAndKeysOnTheDialogAskTheAbortQuestion) {
    struct Case {
        const char* what;
        int target;  // 0 dialog, 1 its child, 2 another window
        uint32_t message;
        intptr_t lParam;
        bool asks;
    } cases[] = {
        {"click on the dialog", 0, Wm::LButtonDown, 0, true},
        {"double click on a control", 1, Wm::LButtonDblClk, 0, true},
        {"click on the close box", 0, Wm::NcLButtonDown, 0, true},
        {"key on a control", 1, Wm::KeyDown, 0, true},
        {"char with bit 31", 0, Wm::Char, intptr_t(0x80000000u), true},
        {"plain char", 0, Wm::Char, 0, false},
        {"click elsewhere", 2, Wm::LButtonDown, 0, false},
        {"timer", 0, Wm::Timer, 0, false},
    };
    for (const Case& c : cases) {
        for (int answer : {Id::Yes, Id::No}) {
            PrepareCore({answer});
            ShowDialog();
            PlatWindow target = c.target == 0 ? &dialogWindow : c.target == 1 ? &childButton : &otherWindow;
            Post(target, c.message, c.lParam);
            // This timer message shows where the pump stops: it stays queued behind an asked
            // question and is consumed when nothing asks.
            Post(&dialogWindow, Wm::Timer);  // waits behind the question
            int result = PumpDuringRun();
            if (!c.asks) {
                EXPECT_EQ(result, 0) << c.what;
                EXPECT_TRUE(Host().windows.boxes.empty()) << c.what;
                EXPECT_TRUE(Host().windows.queue.empty()) << c.what;
                continue;
            }
            // Yes makes PumpDuringRun return 1; No returns 0, the same as when nothing asks.
            EXPECT_EQ(result, answer == Id::Yes ? 1 : 0) << c.what;
            ASSERT_EQ(Host().windows.boxes.size(), 1u) << c.what;
            EXPECT_EQ(Host().windows.boxes[0].text, "Abort unzip operation?");
            EXPECT_EQ(Host().windows.boxes[0].flags, Mb::YesNo | Mb::IconQuestion | Mb::DefButton2);
            EXPECT_EQ(Host().windows.boxes[0].owner, &dialogWindow);
            EXPECT_EQ(Host().windows.queue.size(), 1u) << c.what << ": later messages stay queued";
        }
    }
}

// A mouse move over the dialog asks nothing and shows the busy cursor stored in Startup.
TEST(Pump, MouseMovesShowTheBusyCursor) {
    PrepareCore();
    ShowDialog();
    Startup.BusyCursor = PlatLoadCursor(kCursorWait);
    Post(&dialogWindow, Wm::MouseMove);
    EXPECT_EQ(PumpDuringRun(), 0);
    EXPECT_EQ(Host().painting.currentCursor, Startup.BusyCursor);
}

// The answers are taken in order: the first click gets No, so a complete write returns normally;
// the second gets Yes, and the same complete write unwinds as fatal, so CheckWrite asks the
// question even after a good write.
TEST(CheckWrite, YesToTheQuestionUnwindsAndNoGoesOn) {
    PrepareCore({Id::No, Id::Yes});
    ShowDialog();
    Post(&dialogWindow, Wm::LButtonDown);
    EXPECT_EQ(CallWithAbortPoint([] { CheckWrite(2048, 2048); }), 0);
    Post(&dialogWindow, Wm::LButtonDown);
    EXPECT_EQ(CallWithAbortPoint([] { CheckWrite(2048, 2048); }), kUnwindFatal);
    EXPECT_EQ(Host().windows.boxes.size(), 2u);
}

}  // namespace

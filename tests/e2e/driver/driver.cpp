// wintest-driver: works a Windows program's windows as a person would, from
// a script, and says what it saw one line at a time.
//
//   wintest-driver [SCRIPT]        (no SCRIPT or "-": the script is read from standard input)
//
// Script commands, one a line (blank lines and lines starting with # are skipped):
//
//   timeout SECONDS        the longest any later wait may take (20, or E2E_WAIT_SECONDS, unless set)
//   setenv NAME TEXT       programs started from now on find NAME set to TEXT in their environment
//   unsetenv NAME          ... and NAME not set at all
//   start COMMAND LINE     start a program; the rest of the line is its command line, as it stands
//   wait-box [caption=T] [text=T] [icon=I] [buttons=B,B] [default=B] [owner=none|T]
//                          wait for a message box of the program, print it, check what is given;
//                          icon is none, error, warning, question, information (or other), the
//                          owner is none or the owning window's caption
//   wait-window [class=T] [caption=T] [behind-box]
//                          wait for a visible window of the program, not a message box, that
//                          matches; it becomes current. A message box meanwhile fails the wait,
//                          unless behind-box says the window is looked at while a box is open
//   controls               print the current window's controls
//   expect-control ID [class=T] [text=T] [visible=0|1] [enabled=0|1] [checked=0|1]
//                  [default=0|1] [range=N] [position=N] [filled=N|part|position]
//                          wait until a control of the current window shows all that is given;
//                          default is a push button's look as the default button;
//                          range, position and filled are a meter's: its two words, and the
//                          pixels of its top row drawn in the highlight colour from the left
//                          (part: some, but not all; position: width * position / range;
//                          full: every pixel of the row, to its right edge)
//   set-meter ID POSITION  set a meter's position as the program does (its METER_SETPOS
//                          message), for instance to the end, to look at a full bar
//   set-text ID T          set a control's text (an edit box's contents)
//   texts utf-8|ansi       how texts cross from now on: utf-8 reads and sets them with the wide
//                          calls and writes them here as UTF-8, and starts programs with a wide
//                          command line, so that any character shows as itself; ansi (the
//                          default) uses the narrow calls and the ANSI code page's bytes
//   press BUTTON           press a button of the current window (name such as ok, yes, no, or id)
//                          An ID may name the self-extractor's controls as the sources do:
//                          kIdFolder, kIdRunTool, kIdPasswordField, ...
//                          as the program would see a click of it (BM_CLICK)
//   click ID|close-box     a mouse click on a control, or on the current window's close box,
//                          through the program's message queue
//   key return|escape|tab|space
//                          a key press for the current window's focused control, through the queue
//   hold shift             the SHIFT key goes down, as a keyboard's would (the program sees it
//                          before anything sent after), and stays down until
//   release shift          it comes up again; it also comes up when the script ends
//   sync                   wait until the program has handled every click and key sent to it so
//                          far (and any box one of them opened is up)
//   screenshot FILE        save what the screen shows of the program's windows as a PNG file
//   set-registry KEY TEXT  set the default value of a key under HKEY_CLASSES_ROOT (made when
//                          missing), for programs started from now on
//   delete-registry KEY    delete that key and the keys under it
//   close                  close the current window as its system menu's Close does
//   wait-exit [CODE] [no-window]
//                          wait for the program to end, print its exit code, check CODE; any
//                          message box that appears meanwhile fails the wait at once, and with
//                          no-window so does any other new window
//
// More commands are defined in files of their own (extra_commands.h): insert-disk and
// wait-label for disk sets (disk_commands.cpp).
//
// Texts are written in double quotes with \n \r \t \\ \" \xHH escapes, and printed the same way.
// Output: "box ...", "window ...", "control ...", "exit N" lines, and on failure a last line
// "error: line N: why". Exit status 0 when every check held, 1 when one failed, 2 for a bad
// script. On failure, and when the script ends with the program still running, the program
// (and whatever it started) is ended. With MARLUP_DRIVER_DEBUG set, the pictures that decide
// a box's icon are drawn on standard error.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "extra_commands.h"
#include "png.h"
#include "script.h"
#include "windows_seen.h"

namespace {

constexpr DWORD kPollMs = 20;
// Long enough for the X server's answer to a change of focus to reach the
// program, on a busy machine too.
constexpr DWORD kSettleMs = 500;
// The longest a control may take to answer WM_SETTEXT: an emulated program
// on a machine busy with other work can take seconds.
constexpr DWORD kSetTextMs = 10000;

// The longest a wait may take unless the script says otherwise: 20 s, or
// E2E_WAIT_SECONDS from the environment (an emulated 32-bit program on a busy
// machine needs longer; a wait only takes that long when it fails).
DWORD DefaultTimeoutMs() {
    char value[16] = {};
    DWORD n = GetEnvironmentVariableA("E2E_WAIT_SECONDS", value, sizeof value);
    int seconds = n > 0 && n < sizeof value ? std::atoi(value) : 0;
    return DWORD(seconds > 0 ? seconds : 20) * 1000;
}

struct Failure {
    int status;  // 1 a check failed, 2 the script is wrong
    std::string why;
};

class Driver {
public:
    ~Driver() {
        if (shiftHeld_) SendShift(false);
        EndProgram();
    }

    // Runs one command; a Failure says why the scenario cannot go on.
    void Run(const ScriptLine& line);
    void Finish();
    void EndProgram();
    void DumpWindows();

private:
    void Start(const ScriptLine& line);
    void WaitBox(const ScriptLine& line);
    void WaitWindow(const ScriptLine& line);
    void Controls();
    void ExpectControl(const ScriptLine& line);
    void SetText(const ScriptLine& line);
    void Press(const ScriptLine& line);
    void Click(const ScriptLine& line);
    void Key(const ScriptLine& line);
    void Close(const ScriptLine& line);
    void Hold(const ScriptLine& line, bool down);
    void Screenshot(const ScriptLine& line);
    void Sync();
    void SetEnvironment(const ScriptLine& line, bool set);
    void SetRegistry(const ScriptLine& line, bool set);
    void Answered(HWND window);
    void WaitExit(const ScriptLine& line);

    bool Running() const;
    DWORD ExitCode() const;
    HWND CurrentWindow() const;
    HWND ControlById(const std::string& id) const;
    // A message box of the program that has not been answered yet, or nullptr.
    HWND UnansweredBox() const;

    HANDLE job_ = nullptr;
    PROCESS_INFORMATION process_ = {};
    HWND current_ = nullptr;
    std::set<HWND> answered_;   // boxes whose button was pressed: they may linger a moment
    std::set<HWND> shown_;      // every window already reported
    DWORD timeoutMs_ = DefaultTimeoutMs();
    bool shiftHeld_ = false;

    static void SendShift(bool down);
    void ReleaseJob();
};

[[noreturn]] void FailScenario(const std::string& why) { throw Failure{1, why}; }
[[noreturn]] void BadScript(const std::string& why) { throw Failure{2, why}; }

const std::string* Setting(const ScriptLine& line, const char* key) {
    for (const auto& setting : line.settings)
        if (setting.first == key) return &setting.second;
    return nullptr;
}

void AllowOnly(const ScriptLine& line, std::initializer_list<const char*> keys, size_t words) {
    for (const auto& setting : line.settings) {
        bool known = false;
        for (const char* key : keys) known = known || setting.first == key;
        if (!known) BadScript("unknown setting " + setting.first + "= for " + line.command);
    }
    if (line.words.size() > words) BadScript("too many words for " + line.command);
}

void Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Compares one observed property with what the script expects of it.
void Check(const char* what, const std::string& seen, const std::string* expected) {
    if (expected && seen != *expected)
        FailScenario(std::string(what) + " is " + Quote(seen) + ", expected " + Quote(*expected));
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
    return out.empty() ? "none" : out;
}

std::string DefaultOf(const BoxView& box) {
    return box.defaultButton.empty() ? "none" : box.defaultButton;
}

std::string OwnerOf(const BoxView& box) { return box.owner ? TextOf(box.owner) : "none"; }

std::string BoxLine(const BoxView& box) {
    return "box caption=" + Quote(box.caption) + " text=" + Quote(box.text) + " icon=" + box.icon +
           " buttons=" + Joined(box.buttons) + " default=" + DefaultOf(box) +
           " owner=" + (box.owner ? Quote(OwnerOf(box)) : "none");
}

std::string WindowLine(HWND window) {
    if (IsMessageBox(window)) return BoxLine(DescribeBox(window));
    return "window class=" + Quote(ClassOf(window)) + " caption=" + Quote(TextOf(window));
}

bool IsMeter(const ControlView& control) { return control.className == "Meter"; }

// A meter's filled part: the pixel count; "part" when the bar is neither
// empty nor full, which is what a check during a run can count on; and
// "position" when the bar ends where the meter's words say it should.
std::string FilledOf(const MeterView& meter, const std::string* expected) {
    std::string count = std::to_string(meter.filled);
    if (expected && *expected == "part")
        return meter.filled > 0 && meter.filled < meter.width ? "part" : count;
    if (expected && *expected == "position") {
        long long end = meter.range ? (long long)meter.width * meter.position / meter.range : 0;
        if (end > meter.width) end = meter.width;
        return meter.filled == end ? "position" : count + " (the words give " + std::to_string(end) + ")";
    }
    if (expected && *expected == "full")
        return meter.filled == meter.width ? "full" : count + " of " + std::to_string(meter.width);
    return count;
}

std::string ControlLine(const ControlView& control) {
    std::string line = "control id=" + std::to_string(control.id) +
                       " class=" + Quote(control.className) + " text=" + Quote(control.text);
    if (!control.visible) line += " hidden";
    if (!control.enabled) line += " disabled";
    if (control.checked) line += " checked";
    if (control.isDefault) line += " default";
    MeterView meter;
    if (IsMeter(control) && DescribeMeter(control.window, &meter))
        line += " range=" + std::to_string(meter.range) + " position=" + std::to_string(meter.position) +
                " filled=" + std::to_string(meter.filled) + " width=" + std::to_string(meter.width);
    return line;
}

const char* const kCommands[] = {"timeout", "setenv", "unsetenv", "set-registry", "delete-registry",
                                 "start", "wait-box", "wait-window", "controls", "expect-control",
                                 "set-text", "texts", "press", "click", "key", "hold", "release", "sync",
                                 "screenshot", "close", "wait-exit", "set-meter"};

bool IsCommand(const std::string& name) {
    for (const char* command : kCommands)
        if (name == command) return true;
    return FindExtraCommand(name) != nullptr;
}

void Driver::Run(const ScriptLine& line) {
    const std::string& c = line.command;
    if (c == "timeout") {
        AllowOnly(line, {}, 1);
        double seconds = line.words.empty() ? 0 : std::atof(line.words[0].c_str());
        if (seconds <= 0) BadScript("timeout takes a number of seconds");
        timeoutMs_ = DWORD(seconds * 1000);
    } else if (c == "start") {
        Start(line);
    } else if (c == "wait-box") {
        WaitBox(line);
    } else if (c == "wait-window") {
        WaitWindow(line);
    } else if (c == "controls") {
        AllowOnly(line, {}, 0);
        Controls();
    } else if (c == "expect-control") {
        ExpectControl(line);
    } else if (c == "set-text") {
        SetText(line);
    } else if (c == "texts") {
        AllowOnly(line, {}, 1);
        if (line.words.size() != 1 || (line.words[0] != "utf-8" && line.words[0] != "ansi"))
            BadScript("texts takes utf-8 or ansi");
        wideTexts = line.words[0] == "utf-8";
        Say("texts " + line.words[0]);
    } else if (c == "press") {
        Press(line);
    } else if (c == "click") {
        Click(line);
    } else if (c == "key") {
        Key(line);
    } else if (c == "close") {
        Close(line);
    } else if (c == "hold" || c == "release") {
        Hold(line, c == "hold");
    } else if (c == "screenshot") {
        Screenshot(line);
    } else if (c == "sync") {
        AllowOnly(line, {}, 0);
        Sync();
        Say("sync");
    } else if (c == "setenv" || c == "unsetenv") {
        SetEnvironment(line, c == "setenv");
    } else if (c == "set-registry" || c == "delete-registry") {
        SetRegistry(line, c == "set-registry");
    } else if (c == "wait-exit") {
        WaitExit(line);
    } else if (c == "set-meter") {
        AllowOnly(line, {}, 2);
        if (line.words.size() != 2) BadScript("set-meter needs an id and a position");
        constexpr UINT kSetPos = WM_USER + 2;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(ControlById(line.words[0]), kSetPos, WPARAM(std::atoi(line.words[1].c_str())), 0,
                                 SMTO_ABORTIFHUNG, timeoutMs_, &result))
            FailScenario("the meter did not take its position");
        Say("set-meter " + line.words[0] + " " + line.words[1]);
    } else if (const ExtraCommand* extra = FindExtraCommand(c)) {
        std::string why;
        if (int status = extra->run(line, timeoutMs_, &why)) throw Failure{status, why};
    } else {
        BadScript("unknown command " + Quote(c));
    }
}

void Driver::Start(const ScriptLine& line) {
    if (process_.hProcess) BadScript("a program is already running");
    if (line.rest.empty()) BadScript("start needs a command line");
    // A job holds the program and anything it starts, so that a failed
    // scenario can end them all.
    job_ = CreateJobObjectA(nullptr, nullptr);
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    std::string commandLine = line.rest;
    std::wstring wideLine = WideFromUtf8(line.rest);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // The wide call takes a record of the same layout.
    BOOL started = wideTexts ? CreateProcessW(nullptr, &wideLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                              nullptr, nullptr, reinterpret_cast<STARTUPINFOW*>(&startup), &process_)
                             : CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                              nullptr, nullptr, &startup, &process_);
    if (!started) {
        process_ = {};
        FailScenario("cannot start " + Quote(line.rest) + ": error " + std::to_string(GetLastError()));
    }
    if (job_ && !AssignProcessToJobObject(job_, process_.hProcess)) {
        CloseHandle(job_);
        job_ = nullptr;
    }
    ResumeThread(process_.hThread);
    Say("start " + line.rest);
}

bool Driver::Running() const {
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD Driver::ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

HWND Driver::UnansweredBox() const {
    for (HWND window : VisibleWindowsOf(process_.dwProcessId))
        if (!answered_.count(window) && IsMessageBox(window)) return window;
    return nullptr;
}

void Driver::WaitBox(const ScriptLine& line) {
    AllowOnly(line, {"caption", "text", "icon", "buttons", "default", "owner"}, 0);
    if (!process_.hProcess) BadScript("no program was started");
    DWORD start = GetTickCount();
    HWND box = nullptr;
    while (!(box = UnansweredBox())) {
        if (!Running())
            FailScenario("the program ended with exit code " + std::to_string(ExitCode()) +
                 " before a message box appeared");
        if (GetTickCount() - start > timeoutMs_)
            FailScenario("no message box within " + std::to_string(timeoutMs_ / 1000) + " s");
        Sleep(kPollMs);
    }
    current_ = box;
    shown_.insert(box);
    BoxView view = DescribeBox(box);
    Say(BoxLine(view));
    Check("caption", view.caption, Setting(line, "caption"));
    Check("text", view.text, Setting(line, "text"));
    Check("icon", view.icon, Setting(line, "icon"));
    Check("buttons", Joined(view.buttons), Setting(line, "buttons"));
    Check("default", DefaultOf(view), Setting(line, "default"));
    Check("owner", OwnerOf(view), Setting(line, "owner"));
}

void Driver::WaitWindow(const ScriptLine& line) {
    AllowOnly(line, {"class", "caption"}, 1);
    bool behindBox = !line.words.empty() && line.words[0] == "behind-box";
    if (!line.words.empty() && !behindBox) BadScript("wait-window takes behind-box, not " + Quote(line.words[0]));
    if (!process_.hProcess) BadScript("no program was started");
    const std::string* wantedClass = Setting(line, "class");
    const std::string* wantedCaption = Setting(line, "caption");
    DWORD start = GetTickCount();
    while (true) {
        // A message box is never the window waited for, and the program
        // waits for its answer: say what it asks rather than time out.
        if (HWND box = UnansweredBox(); box && !behindBox) FailScenario("unexpected " + WindowLine(box));
        for (HWND window : VisibleWindowsOf(process_.dwProcessId)) {
            if (answered_.count(window) || IsMessageBox(window)) continue;
            if (wantedClass && ClassOf(window) != *wantedClass) continue;
            if (wantedCaption && TextOf(window) != *wantedCaption) continue;
            current_ = window;
            shown_.insert(window);
            Say(WindowLine(window));
            return;
        }
        if (!Running())
            FailScenario("the program ended with exit code " + std::to_string(ExitCode()) +
                 " before the window appeared");
        if (GetTickCount() - start > timeoutMs_)
            FailScenario("no such window within " + std::to_string(timeoutMs_ / 1000) + " s");
        Sleep(kPollMs);
    }
}

HWND Driver::CurrentWindow() const {
    if (!current_) BadScript("no current window: wait for one first");
    if (!IsWindow(current_)) FailScenario("the current window has gone");
    return current_;
}

HWND Driver::ControlById(const std::string& id) const {
    HWND parent = CurrentWindow();
    int number = ButtonId(id);
    if (!number) BadScript("not a control id: " + Quote(id));
    for (const ControlView& control : ControlsOf(parent))
        if (control.id == number) return control.window;
    FailScenario("the current window has no control " + id);
}

void Driver::Controls() {
    for (const ControlView& control : ControlsOf(CurrentWindow())) Say(ControlLine(control));
}

// Clicks and keys reach the program through its queue a moment after they
// were sent, so the control is watched until it shows what is expected.
void Driver::ExpectControl(const ScriptLine& line) {
    AllowOnly(line, {"class", "text", "visible", "enabled", "checked", "default", "range", "position", "filled"},
              1);
    if (line.words.empty()) BadScript("expect-control needs an id");
    struct Expected {
        const char* key;
        std::string (*seen)(const ControlView&);
    };
    static const Expected kProperties[] = {
        {"class", [](const ControlView& c) { return c.className; }},
        {"text", [](const ControlView& c) { return c.text; }},
        {"visible", [](const ControlView& c) { return std::string(c.visible ? "1" : "0"); }},
        {"enabled", [](const ControlView& c) { return std::string(c.enabled ? "1" : "0"); }},
        {"checked", [](const ControlView& c) { return std::string(c.checked ? "1" : "0"); }},
        {"default", [](const ControlView& c) { return std::string(c.isDefault ? "1" : "0"); }},
    };
    for (const char* flag : {"visible", "enabled", "checked", "default"})
        if (const std::string* value = Setting(line, flag))
            if (*value != "0" && *value != "1") BadScript(std::string(flag) + "= takes 0 or 1");
    HWND window = ControlById(line.words[0]);
    DWORD start = GetTickCount();
    while (true) {
        std::string mismatch, seenLine;
        for (const ControlView& control : ControlsOf(CurrentWindow())) {
            if (control.window != window) continue;
            seenLine = ControlLine(control);
            for (const Expected& property : kProperties) {
                const std::string* expected = Setting(line, property.key);
                std::string seen = property.seen(control);
                if (expected && seen != *expected && mismatch.empty())
                    mismatch = std::string(property.key) + " is " + Quote(seen) + ", expected " +
                               Quote(*expected);
            }
            const std::string* range = Setting(line, "range");
            const std::string* position = Setting(line, "position");
            const std::string* filled = Setting(line, "filled");
            if (range || position || filled) {
                MeterView meter;
                if (!IsMeter(control) || !DescribeMeter(control.window, &meter)) {
                    if (mismatch.empty()) mismatch = "control " + line.words[0] + " is no meter";
                    continue;
                }
                std::pair<const char*, std::pair<const std::string*, std::string>> seen[] = {
                    {"range", {range, std::to_string(meter.range)}},
                    {"position", {position, std::to_string(meter.position)}},
                    {"filled", {filled, FilledOf(meter, filled)}},
                };
                for (const auto& [key, values] : seen)
                    if (values.first && values.second != *values.first && mismatch.empty())
                        mismatch = std::string(key) + " is " + Quote(values.second) + ", expected " +
                                   Quote(*values.first);
            }
        }
        if (seenLine.empty()) FailScenario("control " + line.words[0] + " has gone");
        if (mismatch.empty() || GetTickCount() - start > timeoutMs_) {
            Say(seenLine);
            if (!mismatch.empty()) FailScenario(mismatch);
            return;
        }
        Sleep(kPollMs);
    }
}

void Driver::SetText(const ScriptLine& line) {
    AllowOnly(line, {}, 2);
    if (line.words.size() != 2) BadScript("set-text needs an id and a text");
    HWND control = ControlById(line.words[0]);
    DWORD_PTR result = 0;
    // WM_SETTEXT is carried across processes with its text.
    std::wstring wide = WideFromUtf8(line.words[1]);
    if (!(wideTexts ? SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                                          SMTO_ABORTIFHUNG, kSetTextMs, &result)
                    : SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(line.words[1].c_str()),
                                          SMTO_ABORTIFHUNG, kSetTextMs, &result)))
        FailScenario("the control did not take its text");
    Say("set-text " + line.words[0] + " " + Quote(line.words[1]));
}

void Driver::Press(const ScriptLine& line) {
    AllowOnly(line, {}, 1);
    if (line.words.empty()) BadScript("press needs a button");
    HWND window = CurrentWindow();
    HWND button = ControlById(line.words[0]);
    if (!IsWindowVisible(button) || !IsWindowEnabled(button))
        FailScenario("button " + line.words[0] + " is hidden or disabled");
    // Posted, not sent: the click may open a modal box inside the program,
    // and a sent message would only return when that box is closed.
    if (!PostMessageA(button, BM_CLICK, 0, 0)) FailScenario("cannot click " + line.words[0]);
    Answered(window);
    Say("press " + line.words[0]);
}

// A box that has been answered may linger a moment; it is not waited for again.
void Driver::Answered(HWND window) {
    if (IsMessageBox(window)) answered_.insert(window);
}

// Unlike press, the button goes down and up as messages in the queue, where
// the program's own message loop sees them first.
void Driver::Click(const ScriptLine& line) {
    AllowOnly(line, {}, 1);
    if (line.words.empty()) BadScript("click needs a control id");
    HWND window = CurrentWindow();
    if (line.words[0] == "close-box") {
        // The mouse goes down on the title bar's close button: a click on
        // the window's frame, as the system reports it.
        RECT frame;
        GetWindowRect(window, &frame);
        LPARAM point = MAKELPARAM(frame.right - 10, frame.top + 10);
        if (!PostMessageA(window, WM_NCLBUTTONDOWN, HTCLOSE, point) ||
            !PostMessageA(window, WM_NCLBUTTONUP, HTCLOSE, point))
            FailScenario("cannot click the close box");
        Answered(window);
        Say("click close-box");
        return;
    }
    HWND control = ControlById(line.words[0]);
    RECT rect;
    GetClientRect(control, &rect);
    LPARAM middle = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    if (!PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, middle) ||
        !PostMessageA(control, WM_LBUTTONUP, 0, middle))
        FailScenario("cannot click " + line.words[0]);
    Answered(window);
    Say("click " + line.words[0]);
}

void Driver::Key(const ScriptLine& line) {
    AllowOnly(line, {}, 1);
    static const struct {
        const char* name;
        WPARAM key;
    } kKeys[] = {{"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"space", VK_SPACE}};
    WPARAM key = 0;
    for (const auto& known : kKeys)
        if (!line.words.empty() && line.words[0] == known.name) key = known.key;
    if (!key) BadScript("key takes return, escape, tab or space");
    HWND window = CurrentWindow();
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    HWND target = window;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) && gui.hwndFocus)
        target = gui.hwndFocus;
    UINT scan = MapVirtualKeyA(UINT(key), MAPVK_VK_TO_VSC);
    if (!PostMessageA(target, WM_KEYDOWN, key, 1 | (LPARAM(scan) << 16)) ||
        !PostMessageA(target, WM_KEYUP, key, 1 | (LPARAM(scan) << 16) | (LPARAM(3) << 30)))
        FailScenario("cannot send the key");
    Answered(window);
    Say("key " + line.words[0]);
}

// A message loop takes sent messages first, then posted ones, then input.
// The first message sent here is answered before what waits in the queue is
// taken; the second only once the loop has come round again, that is once
// the message taken in between has been handled, or has opened a box whose
// own loop answers.
void Driver::Sync() {
    if (!process_.hProcess) BadScript("no program was started");
    HWND window = current_ && IsWindow(current_) ? current_ : nullptr;
    if (!window) {
        std::vector<HWND> windows = VisibleWindowsOf(process_.dwProcessId);
        if (windows.empty()) return;
        window = windows[0];
    }
    for (int round = 0; round < 2; ++round) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) && IsWindow(window))
            FailScenario("the program does not take its messages");
    }
}

// SendInput puts the key into the same input stream as a keyboard's, and
// the program reads its key state from that stream: the sync makes sure the
// program's message loop has taken the key before the script goes on.
void Driver::SendShift(bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SHIFT;
    input.ki.wScan = WORD(MapVirtualKeyA(VK_SHIFT, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void Driver::Hold(const ScriptLine& line, bool down) {
    AllowOnly(line, {}, 1);
    if (line.words.size() != 1 || line.words[0] != "shift") BadScript(line.command + " takes shift");
    HWND window = CurrentWindow();
    // The key goes to the foreground window, as a keyboard's would. Wine
    // sets a program's key state anew from the X server's (where SHIFT is
    // up) when the focus events for its window arrive, and those may still
    // be on their way for a window just shown or just brought forward: the
    // program is let take them first, so that they cannot undo the key.
    SetForegroundWindow(window);
    for (DWORD start = GetTickCount(); GetForegroundWindow() != window && GetTickCount() - start < timeoutMs_;)
        Sleep(kPollMs);
    Sync();
    Sleep(kSettleMs);
    Sync();
    SendShift(down);
    shiftHeld_ = down;
    Sync();
    Say(line.command + " shift");
}

void Driver::Screenshot(const ScriptLine& line) {
    AllowOnly(line, {}, 1);
    if (line.words.size() != 1) BadScript("screenshot needs a file name");
    if (!process_.hProcess) BadScript("no program was started");
    RECT all = {};
    for (HWND window : VisibleWindowsOf(process_.dwProcessId)) {
        RECT r;
        GetWindowRect(window, &r);
        UnionRect(&all, &all, &r);
    }
    // Windows are painted a moment after they appear: the picture is taken
    // once two looks in a row agree.
    std::vector<uint32_t> pixels = ScreenPixels(all);
    for (int look = 0; look < 20; ++look) {
        Sleep(50);
        std::vector<uint32_t> again = ScreenPixels(all);
        if (again == pixels) break;
        pixels = again;
    }
    if (pixels.empty()) FailScenario("the program shows no window");
    if (!WritePng(line.words[0], all.right - all.left, all.bottom - all.top, pixels))
        FailScenario("cannot write " + Quote(line.words[0]));
    Say("screenshot " + Quote(line.words[0]));
}

void Driver::SetEnvironment(const ScriptLine& line, bool set) {
    AllowOnly(line, {}, set ? 2 : 1);
    if (line.words.size() != (set ? 2u : 1u)) BadScript(line.command + (set ? " needs a name and a text" : " needs a name"));
    if (!SetEnvironmentVariableA(line.words[0].c_str(), set ? line.words[1].c_str() : nullptr) && set)
        FailScenario("cannot set " + line.words[0]);
    Say(line.command + " " + line.words[0] + (set ? " " + Quote(line.words[1]) : std::string()));
}

void Driver::SetRegistry(const ScriptLine& line, bool set) {
    AllowOnly(line, {}, set ? 2 : 1);
    if (line.words.size() != (set ? 2u : 1u))
        BadScript(line.command + (set ? " needs a key and a text" : " needs a key"));
    const std::string& key = line.words[0];
    if (set) {
        if (RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, line.words[1].c_str(),
                         DWORD(line.words[1].size())) != ERROR_SUCCESS)
            FailScenario("cannot set " + Quote(key));
        Say("set-registry " + Quote(key) + " " + Quote(line.words[1]));
    } else {
        LONG result = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) FailScenario("cannot delete " + Quote(key));
        Say("delete-registry " + Quote(key));
    }
}

void Driver::Close(const ScriptLine& line) {
    AllowOnly(line, {}, 0);
    HWND window = CurrentWindow();
    if (!PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0)) FailScenario("cannot close the window");
    Answered(window);
    Say("close");
}

void Driver::WaitExit(const ScriptLine& line) {
    AllowOnly(line, {}, 2);
    if (!process_.hProcess) BadScript("no program was started");
    const std::string* expected = nullptr;
    bool noWindow = false;
    for (const std::string& word : line.words) {
        if (word == "no-window") noWindow = true;
        else if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) expected = &word;
        else BadScript("wait-exit takes an exit code and no-window, not " + Quote(word));
    }
    DWORD start = GetTickCount();
    while (Running()) {
        // A message box waits for an answer, so the program could never end:
        // say what it asks rather than time out.
        if (HWND box = UnansweredBox())
            FailScenario((shown_.count(box) ? "unanswered " : "unexpected ") + WindowLine(box));
        if (noWindow)
            for (HWND window : VisibleWindowsOf(process_.dwProcessId))
                if (!shown_.count(window)) FailScenario("unexpected " + WindowLine(window));
        if (GetTickCount() - start > timeoutMs_)
            FailScenario("the program is still running after " + std::to_string(timeoutMs_ / 1000) + " s");
        Sleep(kPollMs);
    }
    DWORD exitCode = ExitCode();
    std::string code = std::to_string(exitCode);
    char status[32] = "";
    if (exitCode >= 0x80000000u) std::snprintf(status, sizeof status, " (0x%08lX)", exitCode);
    Say("exit " + code + status);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
    current_ = nullptr;
    answered_.clear();
    shown_.clear();
    ReleaseJob();
    if (expected && code != *expected) FailScenario("exit code is " + code + ", expected " + *expected);
}

void Driver::Finish() {
    if (Running()) FailScenario("the program is still running at the end of the script");
}

void Driver::DumpWindows() {
    if (!Running()) return;
    for (HWND window : VisibleWindowsOf(process_.dwProcessId)) Say("seen: " + WindowLine(window));
}

// A program that ended by itself may have started another that must outlive
// it, as the archive tool a self-extractor hands itself to: the job lets go
// of them rather than end them when its handle closes.
void Driver::ReleaseJob() {
    if (!job_) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    CloseHandle(job_);
    job_ = nullptr;
}

void Driver::EndProgram() {
    if (process_.hProcess) {
        if (Running()) {
            if (job_) TerminateJobObject(job_, 1);
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        process_ = {};
    }
    if (job_) {
        CloseHandle(job_);
        job_ = nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Window places and screen pixels in the display's own units, whatever
    // its DPI: the program under test is DPI aware, and what the driver
    // measures of it must not be scaled to 96 DPI on the way.
    SetProcessDPIAware();
    // The shell compares these lines: no carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
    std::ifstream file;
    std::istream* source = &std::cin;
    if (argc > 1 && std::string(argv[1]) != "-") {
        file.open(argv[1], std::ios::binary);
        if (!file) {
            Say(std::string("error: cannot read ") + argv[1]);
            return 2;
        }
        source = &file;
    }

    // The whole script is read and checked before anything starts, so that a
    // mistake in it never leaves a program half driven.
    std::vector<ScriptLine> script;
    std::string text;
    for (int number = 1; std::getline(*source, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        ScriptLine line;
        std::string why;
        bool parsed = ParseScriptLine(text, number, &line, &why);
        if (parsed && !IsCommand(line.command)) why = "unknown command " + Quote(line.command);
        if (!why.empty()) {
            Say("error: line " + std::to_string(number) + ": " + why);
            return 2;
        }
        script.push_back(line);
    }

    Driver driver;
    int number = 0;
    try {
        for (const ScriptLine& line : script) {
            number = line.number;
            driver.Run(line);
        }
        number = 0;
        driver.Finish();
    } catch (const Failure& failure) {
        driver.DumpWindows();
        driver.EndProgram();
        Say("error: " + (number ? "line " + std::to_string(number) + ": " : std::string()) +
            failure.why);
        return failure.status;
    }
    return 0;
}

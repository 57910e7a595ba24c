// What a person sees of another process's windows: the visible top-level
// windows, their captions, a message box's text, icon and buttons, and a
// dialog's controls. Everything is read from outside the process.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The visible top-level windows of a process, in Z order.
std::vector<HWND> VisibleWindowsOf(DWORD processId);

std::string ClassOf(HWND window);
// Texts cross as UTF-8 through the wide calls (the script's "texts utf-8"),
// rather than as the ANSI code page's bytes.
extern bool wideTexts;
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// The window's text, asked of its own thread (WM_GETTEXT), so that it is the
// text the control shows; falls back to the text the system keeps.
std::string TextOf(HWND window);

// A dialog box as a message box builds it: class "#32770", a static text with
// id 0xFFFF, and nothing but statics and buttons with the message box ids.
bool IsMessageBox(HWND window);

struct BoxView {
    std::string caption;
    std::string text;
    std::string icon;                    // none, error, warning, question, information, or other
    std::vector<std::string> buttons;    // visible buttons left to right, by name: ok, cancel, ...
    std::string defaultButton;           // the default push button's name, or empty
    HWND owner;                          // the window the box belongs to, or nullptr
};
BoxView DescribeBox(HWND box);

// "ok" for 1, "cancel" for 2, ...; the number for any other id.
std::string ButtonName(int id);
// The id for a button name, a control of the self-extractor by its name in
// the sources (kIdFolder), or a number; 0 when it is none of these.
int ButtonId(const std::string& name);

struct ControlView {
    HWND window;
    int id;
    std::string className;
    std::string text;
    bool visible, enabled, checked;
    bool isDefault;  // a push button drawn as the default one
};
std::vector<ControlView> ControlsOf(HWND parent);

// What is on the screen in a rectangle, 0x00RRGGBB per pixel, top row first.
std::vector<uint32_t> ScreenPixels(const RECT& rect);

// A control of the program's "Meter" class: its range and position words,
// and the bar as it stands on the screen.
struct MeterView {
    int range, position;
    int width;   // of the client area
    int filled;  // pixels of the top client row, from the left, in the highlight colour
};
// False when the window does not answer the meter's messages.
bool DescribeMeter(HWND meter, MeterView* view);

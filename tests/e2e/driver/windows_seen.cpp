/*
 * Reads what another process shows: its visible top-level windows, message boxes (caption, text,
 * buttons left to right, default button, icon), a dialog's controls and a meter's progress. Texts
 * come by messages sent with a timeout so a hung window cannot stall the driver, with
 * GetWindowText as the fallback. An icon is judged by comparing its screen picture with the
 * system's standard icons drawn locally. The meter's fill is measured by counting
 * highlight-coloured pixels along its top row.
 */
#include "windows_seen.h"

// The driver is built apart from the stub's sources; the identifiers of
// the controls are theirs.
#include "../../../src/common/resource_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Another process's window procedure answers within this time or is hung.
constexpr UINT kAnswerTimeoutMs = 2000;

// Names by control id, with index 0 unused; ButtonName and ButtonId map through it in both
// directions.
const char* const kButtonNames[] = {nullptr, "ok", "cancel", "abort", "retry", "ignore", "yes",
                                    "no", "close", "help", "tryagain", "continue"};
constexpr int kLastButtonId = 11;

struct ProcessWindows {
    DWORD processId;
    std::vector<HWND> found;
};

// Keeps the visible top-level windows of one process; returning TRUE lets the enumeration go on.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto* wanted = reinterpret_cast<ProcessWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == wanted->processId && IsWindowVisible(window)) wanted->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// Direct children only: EnumChildWindows also walks grandchildren, which a
// dialog's own controls (a combo box's edit) would bring in.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> all, direct;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&all));
    for (HWND child : all)
        if (GetParent(child) == parent) direct.push_back(child);
    return direct;
}

// With SMTO_ABORTIFHUNG a hung window fails at once rather than after the timeout. The returned
// value means something only when *answered is true.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* answered) {
    DWORD_PTR result = 0;
    *answered = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                                    kAnswerTimeoutMs, &result) != 0;
    return LRESULT(result);
}

bool Debugging() { return std::getenv("MARLUP_DRIVER_DEBUG") != nullptr; }

// A picture of a window as it stands on the screen, 32 bits a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const Picture&) const = default;
};

// Runs draw on a memory picture of the given size; the picture's pixels come back.
template <class Draw>
Picture Paint(int width, int height, Draw draw) {
    Picture picture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so pixel row 0 is the top row, as PNG and
    // DumpPicture expect.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        draw(memory, screen);
        // GDI may batch drawing; flushing makes the bits complete before they are copied.
        GdiFlush();
        auto* first = static_cast<const uint32_t*>(bits);
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(first, first + size_t(width) * height);
        // The top byte is cleared so that pictures compare on colour alone.
        for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    // If the bitmap cannot be made, the picture stays 0 by 0 with no pixels.
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

Picture ScreenPicture(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A window with no area gives an empty picture, which JudgeIcon reports as "none".
    if (width <= 0 || height <= 0) return {};
    return Paint(width, height, [&](HDC memory, HDC screen) {
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    });
}

// A window being painted changes from one look to the next: look until two
// looks in a row agree.
Picture SteadyPicture(HWND window) {
    Picture last = ScreenPicture(window);
    // At most 20 more looks 50 ms apart, about a second; a picture that never settles is returned
    // as last seen.
    for (int look = 0; look < 20; ++look) {
        Sleep(50);
        Picture now = ScreenPicture(window);
        if (now == last) break;
        last = now;
    }
    return last;
}

void DumpPicture(const char* name, const Picture& picture) {
    std::fprintf(stderr, "%s %dx%d\n", name, picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t p = picture.pixels[size_t(y) * picture.width + x];
            int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // A rough text map for debugging: near-white becomes blank, reddish and yellowish
            // pixels r and y, bluish b, very dark #, anything else a dot.
            std::fputc(r + g + b > 690 ? ' ' : r > 150 && b < 110 ? (g > 150 ? 'y' : 'r')
                       : b > 120 && r < 110 ? 'b' : r + g + b < 150 ? '#' : '.', stderr);
        }
        std::fputc('\n', stderr);
    }
}

// The icon's handle belongs to the other process and cannot be read from
// here, so the icon is judged by its picture: the system's own icons, drawn
// here on the same background, are compared with it pixel by pixel.
std::string JudgeIcon(const Picture& seen) {
    static const struct {
        const char* name;
        LPCSTR icon;
    } kSystemIcons[] = {{"error", IDI_HAND}, {"warning", IDI_EXCLAMATION},
                        {"question", IDI_QUESTION}, {"information", IDI_ASTERISK}};
    if (seen.pixels.empty()) return "none";
    // The top-left pixel is taken as the background; each system icon is drawn on it, so only the
    // icon itself can differ.
    uint32_t background = seen.pixels[0];
    if (Debugging()) DumpPicture("seen", seen);

    std::string verdict = "other";
    // A 32 by 32 picture has 1024 pixels and allows fewer than 52 differing. Among icons under
    // that limit, the one with the fewest differences wins.
    size_t fewest = seen.pixels.size() / 20 + 1;  // a few pixels may differ by rounding
    for (const auto& system : kSystemIcons) {
        HICON icon = LoadIconA(nullptr, system.icon);
        Picture drawn = Paint(seen.width, seen.height, [&](HDC memory, HDC) {
            HBRUSH brush = CreateSolidBrush(RGB(background >> 16, (background >> 8) & 255,
                                                background & 255));
            RECT all = {0, 0, seen.width, seen.height};
            FillRect(memory, &all, brush);
            DeleteObject(brush);
            // Zero sizes with DI_DEFAULTSIZE draw the icon at the system's icon size in the
            // top-left corner.
            DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
        });
        size_t differing = 0;
        // Both pictures have the same size, so the bound on the shorter one only guards against a
        // failed Paint.
        for (size_t i = 0; i < seen.pixels.size() && i < drawn.pixels.size(); ++i)
            differing += seen.pixels[i] != drawn.pixels[i];
        if (Debugging()) {
            DumpPicture(system.name, drawn);
            std::fprintf(stderr, "%s: %u pixels differ\n", system.name, unsigned(differing));
        }
        if (differing < fewest) {
            fewest = differing;
            verdict = system.name;
        }
    }
    return verdict;
}

std::string IconOf(HWND box) {
    for (HWND child : ChildrenOf(box)) {
        if (ClassOf(child) != "Static") continue;
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) != SS_ICON) continue;
        bool answered = false;
        LRESULT handle = Ask(child, STM_GETICON, 0, 0, &answered);
        // An icon control with no icon, no answer or no WS_VISIBLE style reads as "none".
        if (!answered || !handle || !(style & WS_VISIBLE)) return "none";
        // Until the box has painted, the picture is only its background.
        std::string verdict;
        // Up to five steady pictures are judged while the verdict is still "other"; the last
        // verdict is returned either way.
        for (int look = 0; look < 5; ++look) {
            verdict = JudgeIcon(SteadyPicture(child));
            if (verdict != "other") break;
        }
        return verdict;
    }
    return "none";
}

}  // namespace

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
    ProcessWindows wanted{processId, {}};
    // Windows come in the order EnumWindows gives them, which the caller receives unchanged.
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    // Names longer than 255 characters are cut; a failed call leaves the name empty.
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Makes TextOf use the Unicode calls and return UTF-8 when set.
bool wideTexts = false;

std::wstring WideFromUtf8(const std::string& text) {
    // One UTF-16 unit per byte is always enough for UTF-8 input. The -1 length counts the
    // terminator, which is dropped afterwards; a failed conversion gives 0 and so an empty text.
    std::wstring wide(text.size() + 1, L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], int(wide.size()))));
    if (!wide.empty()) wide.pop_back();  // the terminator
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    // Three bytes per UTF-16 unit cover the longest case, with one byte for the terminator.
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], int(utf8.size()), nullptr,
                                           nullptr)));
    if (!utf8.empty()) utf8.pop_back();
    return utf8;
}

namespace {

// The text through the wide calls, as TextOf asks for it.
std::string WideTextOf(HWND window) {
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length)) {
        // One extra unit for the terminator. A copy that fills the whole buffer falls through to
        // GetWindowTextW.
        std::wstring text(size_t(length) + 1, L'\0');
        DWORD_PTR copied = 0;
        if (SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                                SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied) &&
            size_t(copied) < text.size()) {
            text.resize(size_t(copied));
            return Utf8FromWide(text);
        }
    }
    // The fallback reads at most 4095 characters.
    wchar_t buffer[4096] = {};
    GetWindowTextW(window, buffer, 4096);
    return Utf8FromWide(buffer);
}

}  // namespace

std::string TextOf(HWND window) {
    if (wideTexts) return WideTextOf(window);
    bool answered = false;
    // Same steps as WideTextOf, with ANSI messages through Ask; a negative length or copy count
    // falls back to GetWindowTextA.
    LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0, &answered);
    if (answered && length >= 0) {
        std::string text(size_t(length) + 1, '\0');
        LRESULT copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                             &answered);
        if (answered && copied >= 0 && size_t(copied) < text.size()) {
            text.resize(size_t(copied));
            return text;
        }
    }
    char buffer[4096] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

bool IsMessageBox(HWND window) {
    // "#32770" is the dialog class. Statics of any id may appear, and a static with id 0xFFFF
    // counts as the text. A button without a name in kButtonNames, or any other class, rules the
    // window out.
    if (ClassOf(window) != "#32770") return false;
    bool hasText = false;
    for (HWND child : ChildrenOf(window)) {
        std::string kind = ClassOf(child);
        int id = GetDlgCtrlID(child) & 0xFFFF;
        if (kind == "Static") {
            if (id == 0xFFFF) hasText = true;
        } else if (kind != "Button" || id < 1 || id > kLastButtonId) {
            return false;
        }
    }
    return hasText;
}

BoxView DescribeBox(HWND box) {
    BoxView view;
    view.caption = TextOf(box);
    view.owner = GetWindow(box, GW_OWNER);
    // Pairs sort by left edge first, so buttons come out in screen order from left to right.
    std::vector<std::pair<LONG, int>> buttons;  // left edge, id
    for (HWND child : ChildrenOf(box)) {
        int id = GetDlgCtrlID(child) & 0xFFFF;
        std::string kind = ClassOf(child);
        // If several statics carry id 0xFFFF, the last one's text is kept.
        if (kind == "Static" && id == 0xFFFF) view.text = TextOf(child);
        if (kind == "Button" && IsWindowVisible(child)) {
            RECT rect;
            GetWindowRect(child, &rect);
            buttons.emplace_back(rect.left, id);
            LONG type = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
            // defaultButton stays empty when no visible button has the default style.
            if (type == BS_DEFPUSHBUTTON) view.defaultButton = ButtonName(id);
        }
    }
    std::sort(buttons.begin(), buttons.end());
    for (const auto& button : buttons) view.buttons.push_back(ButtonName(button.second));
    view.icon = IconOf(box);
    return view;
}

std::string ButtonName(int id) {
    // Other ids come back as decimal text, which ButtonId reads back as a number.
    if (id >= 1 && id <= kLastButtonId) return kButtonNames[id];
    return std::to_string(id);
}

namespace {

// The self-extractor's own controls, by the names the sources give them.
struct NamedControl {
    const char* name;
    int id;
};
// #id turns each constant's name into text, so a script can name a control as it is named in
// resource_ids.h.
#define MARLUP_CONTROL(id) {#id, id}
const NamedControl kProductControls[] = {
    MARLUP_CONTROL(kIdUnzip),          MARLUP_CONTROL(kIdClose),          MARLUP_CONTROL(kIdDescription),
    MARLUP_CONTROL(kIdOverwrite),      MARLUP_CONTROL(kIdBlankLine),      MARLUP_CONTROL(kIdHelp),
    MARLUP_CONTROL(kIdFolderLabel),    MARLUP_CONTROL(kIdFolder),         MARLUP_CONTROL(kIdStatus),
    MARLUP_CONTROL(kIdHiddenCheck),    MARLUP_CONTROL(kIdAbout),          MARLUP_CONTROL(kIdRunTool),
    MARLUP_CONTROL(kIdBrowse),         MARLUP_CONTROL(kIdMeter),          MARLUP_CONTROL(kIdPasswordOk),
    MARLUP_CONTROL(kIdPasswordCancel), MARLUP_CONTROL(kIdPasswordPrompt), MARLUP_CONTROL(kIdPasswordField),
};
#undef MARLUP_CONTROL

}  // namespace

int ButtonId(const std::string& name) {
    // Standard names come first, then product control names, then a number in any base strtol
    // takes with base 0: "0x10" gives 16. The result 0 means unknown.
    for (int id = 1; id <= kLastButtonId; ++id)
        if (name == kButtonNames[id]) return id;
    for (const NamedControl& control : kProductControls)
        if (name == control.name) return control.id;
    char* end = nullptr;
    long number = std::strtol(name.c_str(), &end, 0);
    // The *end check rejects trailing text such as "12a"; the range matches ids masked to 16 bits.
    if (!name.empty() && *end == '\0' && number > 0 && number <= 0xFFFF) return int(number);
    return 0;
}

std::vector<ControlView> ControlsOf(HWND parent) {
    std::vector<ControlView> controls;
    for (HWND child : ChildrenOf(parent)) {
        ControlView view{child, GetDlgCtrlID(child) & 0xFFFF, ClassOf(child), TextOf(child),
                         IsWindowVisible(child) != FALSE, IsWindowEnabled(child) != FALSE, false, false};
        if (view.className == "Button") {
            bool answered = false;
            // checked is true only when the button answered with BST_CHECKED.
            view.checked = Ask(child, BM_GETCHECK, 0, 0, &answered) == BST_CHECKED && answered;
            view.isDefault = (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        }
        controls.push_back(view);
    }
    return controls;
}

std::vector<uint32_t> ScreenPixels(const RECT& rect) {
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    return Paint(width, height, [&](HDC memory, HDC screen) {
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    }).pixels;
}

bool DescribeMeter(HWND meter, MeterView* view) {
    // The meter answers these two messages with its range and position; if either goes unanswered,
    // the call returns false.
    constexpr UINT kGetRange = WM_USER + 1, kGetPos = WM_USER + 3;
    bool answered = false;
    view->range = int(Ask(meter, kGetRange, 0, 0, &answered));
    if (!answered) return false;
    view->position = int(Ask(meter, kGetPos, 0, 0, &answered));
    if (!answered) return false;
    RECT client;
    GetClientRect(meter, &client);
    view->width = client.right;
    view->filled = 0;
    POINT origin = {0, 0};
    ClientToScreen(meter, &origin);
    // A one-pixel row along the top of the client area, in screen coordinates.
    RECT topRow = {origin.x, origin.y, origin.x + client.right, origin.y + 1};
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    uint32_t wanted = uint32_t(GetRValue(highlight)) << 16 | uint32_t(GetGValue(highlight)) << 8 |
                      GetBValue(highlight);
    // Counts highlight-coloured pixels from the left edge and stops at the first other colour. For
    // a 200-pixel meter filled halfway, filled becomes 100.
    for (uint32_t pixel : ScreenPixels(topRow)) {
        if (pixel != wanted) break;
        ++view->filled;
    }
    return true;
}

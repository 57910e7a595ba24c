// The terminal front-end of the window model (marlup-sfx run): message
// boxes, dialogs and the folder browser shown as text and answered with
// lines typed on standard input.
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "common/resource_ids.h"
#include "common/terminal_text.h"
#include "platform/host/host_internal.h"

namespace {
constexpr uint32_t ES_PASSWORD = 0x20;
}  // namespace

std::string DescribeMessageBox(const char* text, const char* caption, uint32_t flags) {
    static const char* const kButtons[] = {"[OK]", "[OK] [Cancel]", "[Abort] [Retry] [Ignore]",
                                           "[Yes] [No] [Cancel]", "[Yes] [No]", "[Retry] [Cancel]"};
    std::string icon;
    switch (flags & 0xF0) {
    case Mb::IconError: icon = " (error)"; break;
    case Mb::IconQuestion: icon = " (question)"; break;
    case Mb::IconExclamation: icon = " (warning)"; break;
    case 0x40: icon = " (information)"; break;
    }
    uint32_t kind = flags & 0xF;
    std::string out = "--- " + std::string(caption) + icon + " ---\n" + text + "\n" +
                      (kind < 6 ? kButtons[kind] : "[OK]");
    if (flags & Mb::DefButton2) out += " (default: second)";
    return out + "\n";
}

int AnswerFromWord(const std::string& typed, uint32_t flags) {
    std::string w = HostLower(typed);
    struct Button { const char* name; char letter; int id; };
    static const Button kAll[] = {{"ok", 'o', Id::Ok},         {"cancel", 'c', Id::Cancel},
                                  {"abort", 'a', Id::Abort},   {"retry", 'r', Id::Retry},
                                  {"ignore", 'i', Id::Ignore}, {"yes", 'y', Id::Yes},
                                  {"no", 'n', Id::No}};
    static const std::vector<int> kPerKind[] = {{Id::Ok},
                                                {Id::Ok, Id::Cancel},
                                                {Id::Abort, Id::Retry, Id::Ignore},
                                                {Id::Yes, Id::No, Id::Cancel},
                                                {Id::Yes, Id::No},
                                                {Id::Retry, Id::Cancel}};
    uint32_t kind = flags & 0xF;
    const std::vector<int>& allowed = kPerKind[kind < 6 ? kind : 0];
    for (const Button& b : kAll) {
        bool match = w == b.name || (w.size() == 1 && w[0] == b.letter);
        if (!match) continue;
        for (int id : allowed)
            if (id == b.id) return id;
    }
    return 0;
}

// The answer that changes nothing: Cancel, No, or OK where OK is all there is.
int SafeAnswer(uint32_t flags) {
    switch (flags & 0xF) {
    case Mb::OkCancel: return Id::Cancel;
    case Mb::AbortRetryIgnore: return Id::Abort;
    case Mb::YesNoCancel: return Id::Cancel;
    case Mb::YesNo: return Id::No;
    case 5: return Id::Cancel;
    default: return Id::Ok;
    }
}

namespace {

int DefaultButton(uint32_t flags) {
    static const int kFirst[] = {Id::Ok, Id::Ok, Id::Abort, Id::Yes, Id::Yes, Id::Retry};
    static const int kSecond[] = {Id::Ok, Id::Cancel, Id::Retry, Id::No, Id::No, Id::Cancel};
    uint32_t kind = (flags & 0xF) < 6 ? flags & 0xF : 0;
    return (flags & Mb::DefButton2) ? kSecond[kind] : kFirst[kind];
}

}  // namespace

// On a terminal: print the box, read a word (an empty line takes the default
// button). Otherwise one answer per line; OK-only boxes read nothing, since
// there is nothing to decide; at the end of input the safe answer.
int HostAskOnTerminal(const char* text, const char* caption, uint32_t flags) {
    // Shown as the names on disk are: the code page's text in UTF-8.
    std::fputs(terminal_text::Escape(HostNameFromWindows(DescribeMessageBox(text, caption, flags)), {.keepLineFeeds = true})
                   .c_str(),
               stdout);
    bool interactive = isatty(0);
    if ((flags & 0xF) == Mb::Ok) {
        if (interactive) {
            std::fputs("Press Enter> ", stdout);
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
        std::fflush(stdout);
        return Id::Ok;
    }
    for (;;) {
        if (interactive) std::fputs("> ", stdout);
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) return SafeAnswer(flags);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (line.empty() && interactive) return DefaultButton(flags);
        if (int answer = AnswerFromWord(line, flags)) return answer;
        std::fputs("(answer with one of the buttons)\n", stdout);
    }
}

namespace {

std::string ReadPassword(bool* ok) {
    bool interactive = isatty(0);
    termios saved{};
    if (interactive) {
        tcgetattr(0, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    std::string line;
    *ok = bool(std::getline(std::cin, line));
    if (interactive) {
        tcsetattr(0, TCSANOW, &saved);
        std::fputs("\n", stdout);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void PrintDialog(HostWindow* d) {
    std::string out = "=== " + d->text + " ===\n";
    std::string commands;
    for (auto& c : d->children) {
        if (c->destroyed || !c->visible) continue;
        // Statics that show text as it is (no mnemonic), such as the
        // description line; labels of fields are left to the field's line.
        if (c->className == "static" && !c->text.empty() && c->id != kIdStatus && (c->style & 0x80))
            out += c->text + "\n";
        else if (c->className == "edit")
            out += "Folder: " + c->text + "\n";
        else if (HostIsCheckBox(c.get()))
            out += std::string(c->checked ? "[x] " : "[ ] ") + HostButtonLabel(c->text) + "\n";
    }
    for (auto& c : d->children)
        if (!c->destroyed && c->visible && c->enabled && HostIsPushButton(c.get()))
            commands += (commands.empty() ? "" : ", ") + HostLower(HostButtonLabel(c->text));
    out += "Commands: " + commands + ", folder TEXT, overwrite\n";
    std::fputs(terminal_text::Escape(HostNameFromWindows(out), {.keepLineFeeds = true}).c_str(), stdout);
}

// Act on one typed line; false when the line meant nothing.
bool ActOnLine(HostWindow* d, const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    word = HostLower(word);
    if (word == "folder") {
        for (auto& c : d->children)
            if (c->className == "edit" && !c->destroyed) {
                HostType(d, c->id, WindowsNameFromHost(rest));
                return true;
            }
        return false;
    }
    if (word == "overwrite") {
        for (auto& c : d->children)
            if (HostIsCheckBox(c.get()) && c->visible && !c->destroyed) {
                HostClick(d, c->id);
                return true;
            }
        return false;
    }
    for (auto& c : d->children)
        if (!c->destroyed && c->visible && HostIsPushButton(c.get())) {
            std::string label = HostLower(HostButtonLabel(c->text));
            if (!word.empty() && (label == HostLower(line) || label.rfind(word, 0) == 0)) {
                HostClick(d, c->id);
                return true;
            }
        }
    return false;
}

}  // namespace

void HostTerminalFrontEnd(HostWindow* d) {
    HostWindow* secret = nullptr;
    for (auto& c : d->children)
        if (c->className == "edit" && (c->style & ES_PASSWORD) && !c->destroyed) secret = c.get();
    if (secret) {
        std::string prompt = "=== " + d->text + " ===\n";
        for (auto& c : d->children)
            if (c->className == "static" && !c->destroyed) prompt += HostButtonLabel(c->text) + " ";
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        bool ok;
        std::string password = ReadPassword(&ok);
        if (!ok) {
            HostClick(d, Id::Cancel);
            return;
        }
        // Typed here in UTF-8; on Windows the field holds the code page's
        // text (or, in Unicode mode, UTF-8 once the wide text is converted).
        HostType(d, secret->id, WindowsNameFromHost(password));
        HostClick(d, Id::Ok);
        return;
    }
    PrintDialog(d);
    for (;;) {
        if (isatty(0)) std::fputs("> ", stdout);
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) {
            // The end of input closes the dialog, as Esc would.
            PlatPostMessage(d, Wm::Command, Id::Cancel, 0);
            return;
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty()) continue;
        if (ActOnLine(d, line)) return;
        std::fputs("(type one of the commands)\n", stdout);
    }
}


// The terminal's folder browser: one line, a folder; an empty line cancels.
std::optional<std::string> HostAskFolderOnTerminal(const ShellBrowseRequest& request) {
    std::printf("--- %s ---\n", terminal_text::Escape(HostNameFromWindows(request.title)).c_str());
    if (isatty(0)) std::fputs("Folder (empty to cancel)> ", stdout);
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}


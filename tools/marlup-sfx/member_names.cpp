/*
 * Checks member names against what Windows will do with them when unpacked. Steps splits a name at
 * either separator. MemberNameProblem applies the format's shared name rules and then Windows'
 * rules to each step. LandingPath joins the steps with backslashes, and FoldCase uppercases the
 * result for case-blind comparison. MemberNameSet::Add keys every file, folder and implied parent
 * folder by the folded landing path, so one set serves one archive, and its verdicts depend on the
 * order in which members are added.
 */
#include "marlup-sfx/member_names.h"

#include <locale.h>
#include <wctype.h>

#include "format/member_names.h"
#include "marlup-sfx/folder_scan.h"

namespace sfxtool {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The steps of a name, split at either separator; empty steps (a doubled
// separator) name nothing and are dropped.
std::vector<std::string> Steps(const std::string& name) {
    // Example: "a//b/" gives {"a", "b"}. The empty step between the two slashes and the one after
    // the final slash are dropped.
    std::vector<std::string> steps;
    std::string step;
    for (char c : name) {
        if (IsSeparator(c)) {
            if (!step.empty()) steps.push_back(step);
            step.clear();
        } else {
            step += c;
        }
    }
    if (!step.empty()) steps.push_back(step);
    return steps;
}

// Encodes one code point in 1 to 4 bytes by range; for example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string MemberNameProblem(const std::string& bytes) {
    // The length limit is checked first, on the raw bytes, before any other rule.
    if (bytes.size() > kMaxMemberNameBytes)
        return "the name takes " + std::to_string(bytes.size()) + " bytes; the self-extractor takes at most " +
               std::to_string(kMaxMemberNameBytes);
    // First the rules the self-extractor itself applies, then what only
    // Windows refuses (which also says which character it is).
    switch (CheckMemberName(bytes.data(), uint32_t(bytes.size()))) {
        case kNameZeroByte: return "the name holds a zero byte; the self-extractor would take only what stands before it";
        case kNameDevice: return "the name is a device name on Windows (CON, NUL, COM1, CONIN$, ...)";
        case kNameColon: return "the name holds ':', which names a drive or a stream on Windows";
        case kNameDotDot: return "the name has a '..' step, which would leave the target folder";
        // kNameNoFile covers two cases: an empty name, and a name whose last step Windows reduces
        // to the folder it stands in.
        case kNameNoFile:
            return bytes.empty() ? "the name is empty: it names no file, and its bytes would go nowhere"
                                 : "the name ends in a step of a dot or blanks, which Windows takes for the folder it "
                                   "stands in: it names no file";
        default: break;
    }
    // Each step goes through Windows' own naming rules, and the first problem found is returned.
    for (const std::string& step : Steps(bytes)) {
        if (step == ".") continue;  // Windows takes it as the folder it stands in
        const std::string problem = WindowsNameProblem(step);
        if (!problem.empty()) return problem;
    }
    return "";
}

// Example: "./a//b/" gives "a\\b". "." steps and empty steps are dropped, and the trailing
// separator leaves no step.
std::string LandingPath(const std::string& name) {
    std::string path;
    for (const std::string& step : Steps(name)) {
        if (step == ".") continue;
        if (!path.empty()) path += '\\';
        path += step;
    }
    return path;
}

std::string FoldCase(const std::string& utf8) {
    // The locale is created once. If "C.UTF-8" cannot be made, non-ASCII characters pass through
    // unfolded.
    static locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the sequence length; continuation bytes, C0, C1 and F5 to FF give 0,
        // which marks them invalid.
        const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool valid = n && at + n <= utf8.size();
        for (size_t i = 1; valid && i < n; ++i) valid = (static_cast<unsigned char>(utf8[at + i]) & 0xC0) == 0x80;
        // An invalid byte is copied through unchanged, one byte at a time.
        if (!valid) {
            out += char(b);
            ++at;
            continue;
        }
        uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (size_t i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        // ASCII is uppercased by arithmetic without the locale: 'a' (0x61) becomes 'A' (0x41).
        if (n == 1) cp = uint32_t(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
        else if (utf8Locale) cp = uint32_t(towupper_l(wint_t(cp), utf8Locale));
        AppendUtf8(out, cp);
        at += n;
    }
    return out;
}

// A trailing separator marks a folder. The parents in the landing path are recorded as implied
// folders before the member itself is looked up.
std::string MemberNameSet::Add(const std::string& name) {
    const bool folder = !name.empty() && IsSeparator(name.back());
    const std::string landing = LandingPath(name);
    // A name that lands nowhere, such as "/" or "./", is accepted and not recorded.
    if (landing.empty()) return "";

    // The folders above it, each as its path and first spelling.
    size_t cut = 0;
    // Each backslash ends a parent. For "A\\B\\c.txt" the parents are "A" and "A\\B"; cut++ moves
    // the search past each backslash.
    while ((cut = landing.find('\\', cut)) != std::string::npos) {
        const std::string above = landing.substr(0, cut++);
        const std::string key = FoldCase(above);
        auto found = seen_.find(key);
        if (found == seen_.end()) {
            seen_[key] = Seen{above, true, true};
            continue;
        }
        const std::string earlierLanding = LandingPath(found->second.name);
        // A parent that an earlier member made a file cannot also be a folder.
        if (!found->second.folder)
            return "it needs a folder '" + above + "' where the member '" + found->second.name + "' is a file";
        // A parent that matches once folded but is spelled differently is a case-only clash.
        if (earlierLanding != above)
            return "its folder '" + above + "' differs only in case from '" + earlierLanding +
                   "', which Windows takes for the same folder";
    }

    const std::string key = FoldCase(landing);
    auto found = seen_.find(key);
    if (found == seen_.end()) {
        seen_[key] = Seen{name, folder, false};
        return "";
    }
    Seen& earlier = found->second;
    const std::string earlierLanding = LandingPath(earlier.name);
    // An explicit folder entry may follow its implied one; it takes over the record, so a second
    // explicit entry for that folder is then reported as a repeat.
    if (folder && earlier.folder && earlier.implied) {
        if (earlierLanding != landing)
            return "it differs only in case from the folder '" + earlierLanding +
                   "', which Windows takes for the same folder";
        earlier = Seen{name, true, false};
        return "";
    }
    // With identical landing paths, either the same kind came twice or a file and a folder
    // collide.
    if (earlierLanding == landing)
        return folder == earlier.folder ? "it comes twice (as '" + earlier.name + "' before)"
               : folder                 ? "it is a folder where the member '" + earlier.name + "' is a file"
                                        : "it is a file where '" + earlier.name + "' makes a folder";
    // Anything else here matches only after folding, so it is a case-only clash.
    return "it differs only in case from '" + earlier.name + "', which Windows takes for the same " +
           (earlier.folder ? "folder" : "file");
}

}  // namespace sfxtool

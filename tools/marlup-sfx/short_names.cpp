#include "marlup-sfx/short_names.h"

#include <algorithm>
#include <cctype>

#include "format/member_names.h"

namespace sfxtool {

namespace {

struct Parts {
    std::string folder;  // folded, without a leading separator
    std::string step;    // the last step as stored
};

char FoldByte(char c) { return c == '/' ? '\\' : char(std::toupper(uint8_t(c))); }

Parts Split(std::string name) {
    while (!name.empty() && IsNameSeparator(name.back())) name.pop_back();
    while (!name.empty() && IsNameSeparator(name.front())) name.erase(0, 1);
    const size_t cut = name.find_last_of("/\\");
    Parts p;
    p.step = cut == std::string::npos ? name : name.substr(cut + 1);
    if (cut != std::string::npos)
        for (char c : name.substr(0, cut)) p.folder += FoldByte(c);
    return p;
}

// The base and the extension of a step as a short name would take them:
// base before the last dot, extension after it.
void BaseAndExtension(const std::string& step, std::string* base, std::string* extension) {
    const size_t dot = step.rfind('.');
    *base = dot == std::string::npos ? step : step.substr(0, dot);
    *extension = dot == std::string::npos ? "" : step.substr(dot + 1);
}

// A name that is no valid short name of its own: Windows gives it one.
bool GetsShortName(const std::string& step) {
    std::string base, extension;
    BaseAndExtension(step, &base, &extension);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return true;
    if (step.find('.') != step.rfind('.')) return true;
    for (char c : step)
        if (c == ' ' || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']') return true;
    return false;
}

// Upper case, with what a short name leaves out (blanks, dots) dropped.
std::string ShortNameCharacters(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '.') out += FoldByte(c);
    return out;
}

}  // namespace

bool HasShortNameForm(const std::string& step) {
    std::string base, extension;
    BaseAndExtension(step, &base, &extension);
    if (base.empty() || base.size() > 8 || step.find('.') != step.rfind('.')) return false;
    if (step.find('.') != std::string::npos && (extension.empty() || extension.size() > 3)) return false;
    const size_t tilde = base.find('~');
    return tilde != std::string::npos && tilde + 1 < base.size() && std::isalnum(uint8_t(base[tilde + 1]));
}

std::vector<ShortNameAlias> FindShortNameAliases(const std::vector<std::string>& names) {
    std::vector<ShortNameAlias> found;
    std::vector<Parts> parts;
    for (const std::string& name : names) parts.push_back(Split(name));
    for (size_t i = 0; i < names.size(); ++i) {
        if (!HasShortNameForm(parts[i].step)) continue;
        std::string base, extension;
        BaseAndExtension(parts[i].step, &base, &extension);
        // Windows makes the part before the '~' from the long name's first
        // characters: all of them (INSTAL~1) or the first two and a hash
        // (IN3F2A~1).
        const std::string prefix = ShortNameCharacters(base.substr(0, std::min<size_t>(base.find('~'), 2)));
        const std::string ext = ShortNameCharacters(extension);
        for (size_t j = 0; j < names.size(); ++j) {
            if (j == i || parts[j].folder != parts[i].folder || !GetsShortName(parts[j].step)) continue;
            std::string otherBase, otherExtension;
            BaseAndExtension(parts[j].step, &otherBase, &otherExtension);
            if (ShortNameCharacters(otherExtension).substr(0, 3) != ext) continue;
            if (ShortNameCharacters(otherBase).compare(0, prefix.size(), prefix) != 0) continue;
            found.push_back({i, j});
            break;
        }
    }
    return found;
}

std::string ShortNameAliasNote(const std::string& alias, const std::string& owner) {
    return "note: '" + alias + "' has the form of a short (8.3) name that Windows may give '" + owner +
           "'; on a volume with short names both can land on one file";
}

}  // namespace sfxtool

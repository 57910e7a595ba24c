/*
 * Reads back an application manifest with a plain string scan rather than an XML parser. Elements
 * are matched by local name whatever their namespace prefix, attributes are taken from a tag's raw
 * text, and element text is trimmed; entities are not decoded. ReadManifestSettings fills a
 * ManifestSettings, DpiAware judges its two DPI fields, and DescribeManifest renders it as one
 * line that calls DpiAware.
 */
#include "marlup-sfx/manifest.h"

#include <cctype>
#include <cstring>

namespace sfxtool {

const char kDefaultExecutionLevel[] = "asInvoker";

namespace {

struct KnownOs {
    const char* id;
    const char* name;
};
// Pairs supportedOS Id strings, in lowercase and without braces, with short Windows names. An Id
// not found here is reported as written.
const KnownOs kKnownOs[] = {
    {"e2011457-1546-43c5-a5fe-008deee3d3f0", "Vista"}, {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "7"},
    {"4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "8"},     {"1f676c76-80e1-4239-95bb-83d0f6d0da78", "8.1"},
    {"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a", "10/11"},
};

// Lowercases byte by byte. The cast to uint8_t keeps bytes above 0x7F from reaching tolower as
// negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// The element that starts at `at` (just after its '<'), up to its '>'.
std::string TagAt(const std::string& text, size_t at) {
    // A tag with no '>' runs to the end of the text.
    const size_t end = text.find('>', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// An attribute's value in a tag's text, in either kind of quotes.
std::string Attribute(const std::string& tag, const char* name) {
    // The key is matched only as name=, so spaces around '=' make the attribute go unseen.
    const std::string key = std::string(name) + "=";
    for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        // The key must start the tag text or follow whitespace. A search for level= therefore
        // skips xlevel=.
        if (at > 0 && !std::isspace(uint8_t(tag[at - 1]))) continue;
        const size_t open = at + key.size();
        // An unquoted value is passed over, and the search goes on with the next occurrence.
        if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) continue;
        const size_t close = tag.find(tag[open], open + 1);
        // A value whose closing quote is missing gives "".
        if (close == std::string::npos) return "";
        return tag.substr(open + 1, close - open - 1);
    }
    return "";
}

// Each start of an element of that local name, with or without a namespace
// prefix: the offsets just after the name.
std::vector<size_t> Elements(const std::string& text, const char* name) {
    std::vector<size_t> found;
    const size_t length = std::strlen(name);
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t p = at + 1;
        // Closing tags, processing instructions and <! constructs such as comments are skipped.
        if (p < text.size() && (text[p] == '/' || text[p] == '?' || text[p] == '!')) continue;
        size_t nameEnd = p;
        while (nameEnd < text.size() && !std::isspace(uint8_t(text[nameEnd])) && text[nameEnd] != '>' &&
               text[nameEnd] != '/')
            ++nameEnd;
        const std::string qualified = text.substr(p, nameEnd - p);
        const size_t colon = qualified.rfind(':');
        const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        // The whole local name must match. "asmv3:dpiAware" counts as dpiAware, but "dpiAwareness"
        // does not count as dpiAware.
        if (local.size() == length && local == name) found.push_back(nameEnd);
    }
    return found;
}

// The text inside an element that starts at `after` (after its name).
std::string ElementText(const std::string& text, size_t after) {
    const size_t open = text.find('>', after);
    // A self-closing element such as <dpiAware/> has no text.
    if (open == std::string::npos || text[open - 1] == '/') return "";
    // The text ends at the next '<', so only what comes before a nested element is taken.
    const size_t close = text.find('<', open + 1);
    std::string value = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    while (!value.empty() && std::isspace(uint8_t(value.back()))) value.pop_back();
    size_t first = 0;
    while (first < value.size() && std::isspace(uint8_t(value[first]))) ++first;
    return value.substr(first);
}

}  // namespace

ManifestSettings ReadManifestSettings(const std::string& text) {
    ManifestSettings m;
    // Only the first requestedExecutionLevel counts; the break ends the loop after it.
    for (size_t at : Elements(text, "requestedExecutionLevel")) {
        const std::string tag = TagAt(text, at);
        m.level = Attribute(tag, "level");
        m.uiAccess = Attribute(tag, "uiAccess");
        break;
    }
    // When dpiAware or dpiAwareness appears more than once, the last one wins.
    for (size_t at : Elements(text, "dpiAware")) m.dpiAware = ElementText(text, at);
    for (size_t at : Elements(text, "dpiAwareness")) m.dpiAwareness = ElementText(text, at);
    for (size_t at : Elements(text, "supportedOS")) {
        std::string id = Lower(Attribute(TagAt(text, at), "Id"));
        // An Id in braces is 38 characters; it is cut to the 36 inside the braces so that it
        // matches the table.
        if (id.size() == 38 && id.front() == '{' && id.back() == '}') id = id.substr(1, 36);
        std::string name = id;
        for (const KnownOs& os : kKnownOs)
            if (id == os.id) name = os.name;
        m.supportedOs.push_back(name);
    }
    for (size_t at : Elements(text, "assemblyIdentity")) {
        const std::string tag = TagAt(text, at);
        // The version counts only when it starts with "6."; rfind with position 0 is a prefix
        // test.
        if (Lower(Attribute(tag, "name")) == "microsoft.windows.common-controls" &&
            Attribute(tag, "version").rfind("6.", 0) == 0)
            m.commonControls6 = true;
    }
    return m;
}

bool DpiAware(const ManifestSettings& m) {
    // Windows 10 reads dpiAwareness first, and ignores dpiAware when it is
    // there; "unaware" in either is no awareness.
    if (!m.dpiAwareness.empty()) {
        // Only the first comma-separated value counts: "PerMonitorV2, PerMonitor" gives
        // "permonitorv2", which is aware.
        const std::string first = Lower(m.dpiAwareness.substr(0, m.dpiAwareness.find(',')));
        return first == "system" || first == "permonitor" || first == "permonitorv2";
    }
    const std::string aware = Lower(m.dpiAware);
    // Only these three spellings, with case ignored, count as aware; any other value, "false"
    // included, does not.
    return aware == "true" || aware == "true/pm" || aware == "per monitor";
}

std::string DescribeManifest(const ManifestSettings& m) {
    std::string out = m.level.empty() ? std::string("no execution level") : m.level;
    if (!m.uiAccess.empty()) out += ", uiAccess " + m.uiAccess;
    out += "; ";
    if (!m.dpiAwareness.empty()) out += "dpiAwareness " + m.dpiAwareness;
    else if (!m.dpiAware.empty()) out += "dpiAware " + m.dpiAware;
    else out += "not DPI aware";
    // The awareness verdict is added only when one of the two DPI fields was given.
    if (!m.dpiAwareness.empty() || !m.dpiAware.empty()) out += DpiAware(m) ? " (sharp at any scaling)" : " (not aware)";
    out += "; ";
    if (m.supportedOs.empty()) {
        // An empty supportedOs list gets its own wording.
        out += "no supportedOS (Windows treats it as a Vista program)";
    } else {
        out += "supportedOS ";
        for (size_t i = 0; i < m.supportedOs.size(); ++i) out += (i ? ", " : "") + m.supportedOs[i];
    }
    if (m.commonControls6) out += "; Common Controls 6";
    return out;
}

}  // namespace sfxtool

// The platform's in-memory dialog template (DLGTEMPLATE and its items, with
// the texts in UTF-16), read into plain values. The host's window model
// builds its dialogs from it, and the tests read the built-in templates with
// it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostTemplateItem {
    uint32_t style = 0;
    uint32_t extendedStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint16_t id = 0;
    // A predefined class by its atom ("button", "edit", "static", ... or
    // "#N" for another atom), else the class name as the template gives it.
    std::string className;
    bool classByAtom = false;
    std::string text;
    uint16_t textOrdinal = 0;      // a resource by its ordinal in place of the text, which is then empty
    uint16_t creationDataSize = 0;
};

struct HostDialogTemplate {
    uint32_t style = 0;
    uint32_t extendedStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string menu;         // empty: no menu; an ordinal reads as "#N"
    std::string windowClass;  // empty: the standard dialog class
    std::string title;
    bool hasFont = false;     // DS_SETFONT: a point size and a face follow the title
    uint16_t pointSize = 0;
    std::string font;
    std::vector<HostTemplateItem> items;
    size_t size = 0;          // bytes up to the end of the last item
};

constexpr uint32_t kDsSetFont = 0x40;

// Reads a template; characters beyond the first 256 read as '?'.
HostDialogTemplate ReadDialogTemplate(const void* bytes);

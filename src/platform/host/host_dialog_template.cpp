// Reading the platform's in-memory dialog template format.
#include "platform/host/host_dialog_template.h"

namespace {

// Reads from a byte offset, at, that starts at 0. Each value is little-endian, so the bytes 0x34
// 0x12 read as the word 0x1234.
struct TemplateReader {
    const uint8_t* p;
    size_t at = 0;
    uint16_t Word() {
        uint16_t w = uint16_t(p[at] | p[at + 1] << 8);
        at += 2;
        return w;
    }
    uint32_t Dword() {
        uint32_t lo = Word();
        return lo | uint32_t(Word()) << 16;
    }
    // Coordinates are signed 16-bit values, so the word 0xFFFE reads as -2.
    int Signed() { return int16_t(Word()); }
    // Takes UTF-16 units up to a zero unit, which is consumed too. Each unit of 256 or more
    // becomes a single '?'.
    std::string Text() {
        std::string s;
        while (uint16_t w = Word()) s += char(w < 256 ? w : '?');
        return s;
    }
    // A text, or 0xFFFF and an ordinal ("#N").
    std::string TextOrOrdinal() {
        if (p[at] == 0xFF && p[at + 1] == 0xFF) {
            at += 2;
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    // Rounds the offset up to a multiple of 4 from the template's start: 13 becomes 16, and 16
    // stays 16.
    void Align() { at = (at + 3) & ~size_t(3); }
};

// Atoms 0x80 to 0x85 name the predefined classes. Any other atom gives "#" and its decimal value,
// so 0x86 reads as "#134".
std::string AtomClass(uint16_t atom) {
    switch (atom) {
    case 0x80: return "button";
    case 0x81: return "edit";
    case 0x82: return "static";
    case 0x83: return "listbox";
    case 0x84: return "scrollbar";
    case 0x85: return "combobox";
    }
    return "#" + std::to_string(atom);
}

}  // namespace

HostDialogTemplate ReadDialogTemplate(const void* bytes) {
    TemplateReader r{static_cast<const uint8_t*>(bytes)};
    HostDialogTemplate d;
    d.style = r.Dword();
    d.extendedStyle = r.Dword();
    uint16_t count = r.Word();
    d.x = r.Signed();
    d.y = r.Signed();
    d.cx = r.Signed();
    d.cy = r.Signed();
    d.menu = r.TextOrOrdinal();
    d.windowClass = r.TextOrOrdinal();
    d.title = r.Text();
    if (d.style & kDsSetFont) {
        d.hasFont = true;
        d.pointSize = r.Word();
        d.font = r.Text();
    }
    for (int i = 0; i < count; ++i) {
        // Each item starts on a 4-byte boundary, which skips the padding after the header or after
        // the last item's creation data.
        r.Align();
        HostTemplateItem item;
        item.style = r.Dword();
        item.extendedStyle = r.Dword();
        item.x = r.Signed();
        item.y = r.Signed();
        item.cx = r.Signed();
        item.cy = r.Signed();
        item.id = r.Word();
        if (r.p[r.at] == 0xFF && r.p[r.at + 1] == 0xFF) {
            r.at += 2;
            item.className = AtomClass(r.Word());
            item.classByAtom = true;
        } else {
            item.className = r.Text();
        }
        if (r.p[r.at] == 0xFF && r.p[r.at + 1] == 0xFF) {
            r.at += 2;
            item.textOrdinal = r.Word();
        } else {
            item.text = r.Text();
        }
        item.creationDataSize = r.Word();
        // The creation data is skipped, not kept; the word read just before it gives its length in
        // bytes.
        r.at += item.creationDataSize;
        d.items.push_back(item);
    }
    // Ends at the last item's creation data, with no padding after it.
    d.size = r.at;
    return d;
}

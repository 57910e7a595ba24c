/*
 * Builds the resource data that ApplyResourceEdits writes into a stub. ApplyResourceEdits reads
 * the stub's tree with ReadResources, keeps each leaf that no edit replaces, adds the new icon,
 * version and manifest leaves and lays them out with MakeResourceSection. It writes the result
 * either over the stub's last section or into a new section after it, and patches the section
 * table and optional header to match. ReadIconFile turns an .ico file into IconFile images for the
 * icon edit. MakeVersionResource and MakeManifest give the bytes for the other two edits.
 */
#include "marlup-sfx/pe_resources.h"

#include <algorithm>
#include <cstring>

#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

// Characteristics of a resource section: initialised data, readable.
constexpr uint32_t kResourceCharacteristics = kScnInitializedData | kScnMemRead;
// Exactly kShNameSize bytes, zero-padded, because the section header's name field has no
// terminator.
const char kResourceSectionName[kShNameSize] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};

// Little-endian writers: Put32 writes the low half first.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}
// Pads with zeros until the size is a multiple of to; a size already aligned stays unchanged.
void Align(std::vector<uint8_t>& out, size_t to) {
    while (out.size() % to) out.push_back(0);
}

// UTF-8 to UTF-16 code units; bytes that are no UTF-8 pass as Latin-1.
std::u16string Utf16(const std::string& text) {
    // Continuation bytes are not validated. A lead byte without enough bytes after it counts as
    // one Latin-1 character. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = (c & 0x07u) << 18 | (uint8_t(text[i + 1]) & 0x3Fu) << 12 | (uint8_t(text[i + 2]) & 0x3Fu) << 6 |
                 (uint8_t(text[i + 3]) & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = (c & 0x0Fu) << 12 | (uint8_t(text[i + 1]) & 0x3Fu) << 6 | (uint8_t(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = (c & 0x1Fu) << 6 | (uint8_t(text[i + 1]) & 0x3Fu);
            n = 2;
        }
        // Code points above the Basic Multilingual Plane become surrogate pairs: U+1F600 minus
        // 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return out;
}

void PutUtf16z(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) Put16(out, uint16_t(c));
    Put16(out, 0);
}

// One name under one type, with its languages. The pointers point into MakeResourceSection's
// leaves, which stay unchanged while the pointers are used.
struct NameNode {
    bool named = false;
    std::string text;
    uint32_t id = 0;
    std::vector<const ResourceLeaf*> languages;
};

// Upper-cases byte by byte, so names are compared without regard to ASCII case. Bytes of
// multi-byte UTF-8 characters pass through as the C locale's toupper leaves them.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

}  // namespace

std::vector<uint8_t> MakeResourceSection(std::vector<ResourceLeaf> leaves, uint32_t rva) {
    // The tree: types by number; in each, named entries first (by name, as
    // Windows compares them), then numbered ones; in each, languages.
    std::map<uint32_t, std::vector<NameNode>> types;
    for (const ResourceLeaf& leaf : leaves) {
        std::vector<NameNode>& names = types[leaf.type];
        // A leaf counts as named only when it carries a name string; otherwise its numeric name is
        // compared.
        const bool named = !leaf.nameString.empty();
        auto it = std::find_if(names.begin(), names.end(), [&](const NameNode& n) {
            // Named entries match without regard to case, so "Foo" and "FOO" fall into one node,
            // which then holds both leaves' languages.
            return n.named == named && (named ? Upper(n.text) == Upper(leaf.nameString) : n.id == leaf.name);
        });
        if (it == names.end()) {
            names.push_back(NameNode{named, leaf.nameString, leaf.name, {}});
            it = names.end() - 1;
        }
        it->languages.push_back(&leaf);
    }
    for (auto& [type, names] : types) {
        std::sort(names.begin(), names.end(), [](const NameNode& a, const NameNode& b) {
            // Named entries come before numbered ones, and each group is then sorted as Windows
            // looks it up.
            if (a.named != b.named) return a.named;
            return a.named ? Upper(a.text) < Upper(b.text) : a.id < b.id;
        });
        for (NameNode& n : names)
            std::sort(n.languages.begin(), n.languages.end(),
                      [](const ResourceLeaf* a, const ResourceLeaf* b) { return a->language < b->language; });
    }

    // Offsets: directories breadth first, then name strings, data entries, data.
    auto dirSize = [](size_t entries) { return ResDirectoryBytes(uint32_t(entries)); };
    // This pass assigns the offsets in exactly the order that the writing below emits the bytes.
    // Any change to one pass must be made to the other. Layout: the root with one entry per type,
    // then each type's directory, then each name's language directory.
    uint32_t at = dirSize(types.size());
    std::map<uint32_t, uint32_t> typeDir;
    for (auto& [type, names] : types) {
        typeDir[type] = at;
        at += dirSize(names.size());
    }
    std::map<const NameNode*, uint32_t> nameDir;
    for (auto& [type, names] : types)
        for (const NameNode& n : names) {
            nameDir[&n] = at;
            at += dirSize(n.languages.size());
        }
    std::map<const NameNode*, uint32_t> nameText;
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            if (n.named) {
                nameText[&n] = at;
                // Each name takes a 2-byte count plus 2 bytes per UTF-16 unit, with no terminator.
                at += uint32_t(2 + 2 * Utf16(n.text).size());
            }
    // Data entries are four 32-bit fields, so they start on a 4-byte boundary, matching Align(out,
    // 4) below.
    at = (at + 3) & ~3u;
    std::map<const ResourceLeaf*, uint32_t> dataEntry;
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            for (const ResourceLeaf* leaf : n.languages) {
                dataEntry[leaf] = at;
                at += kResDataEntrySize;
            }
    std::map<const ResourceLeaf*, uint32_t> dataAt;
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            for (const ResourceLeaf* leaf : n.languages) {
                // Kept leaves point at data outside this section, so they take no room here.
                if (leaf->keptRva) continue;
                // Each new blob starts on an 8-byte boundary. Because out's size equals at at each
                // step, Align(out, 8) below lands on the same offset.
                at = (at + 7) & ~7u;
                dataAt[leaf] = at;
                at += uint32_t(leaf->data.size());
            }

    std::vector<uint8_t> out;
    auto directory = [&](size_t named, size_t numbered) {
        Put32(out, 0);  // characteristics
        Put32(out, 0);  // time stamp: none, so that a build is repeatable
        Put32(out, 0);  // version
        Put16(out, uint16_t(named));
        Put16(out, uint16_t(numbered));
    };
    // Every type is numbered; ApplyResourceEdits refuses any type named by a string before
    // building.
    directory(0, types.size());
    for (auto& [type, names] : types) {
        Put32(out, type);
        Put32(out, kResTargetIsDirectory | typeDir[type]);
    }
    for (auto& [type, names] : types) {
        const size_t named = size_t(std::count_if(names.begin(), names.end(), [](const NameNode& n) { return n.named; }));
        directory(named, names.size() - named);
        for (const NameNode& n : names) {
            // A named entry holds the high bit plus the offset of its string; a numbered one holds
            // its id.
            Put32(out, n.named ? kResNameIsString | nameText[&n] : n.id);
            Put32(out, kResTargetIsDirectory | nameDir[&n]);
        }
    }
    for (auto& [type, names] : types)
        for (const NameNode& n : names) {
            directory(0, n.languages.size());
            for (const ResourceLeaf* leaf : n.languages) {
                Put32(out, leaf->language);
                // Language entries point at data entries without the directory bit, which is how a
                // reader tells a leaf apart.
                Put32(out, dataEntry[leaf]);
            }
        }
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            if (n.named) {
                const std::u16string text = Utf16(n.text);
                Put16(out, uint16_t(text.size()));
                for (char16_t c : text) Put16(out, uint16_t(c));
            }
    Align(out, 4);
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            for (const ResourceLeaf* leaf : n.languages) {
                // Data entries hold RVAs. The rva argument must therefore be the RVA the section
                // will finally have, or every new entry points at the wrong place.
                Put32(out, leaf->keptRva ? leaf->keptRva : rva + dataAt[leaf]);
                Put32(out, leaf->keptRva ? leaf->keptSize : uint32_t(leaf->data.size()));
                Put32(out, 0);  // code page
                Put32(out, 0);
            }
    for (auto& [type, names] : types)
        for (const NameNode& n : names)
            for (const ResourceLeaf* leaf : n.languages) {
                if (leaf->keptRva) continue;
                Align(out, 8);
                out.insert(out.end(), leaf->data.begin(), leaf->data.end());
            }
    return out;
}

bool ReadIconFile(const std::vector<uint8_t>& bytes, IconFile* icon, std::string* why) {
    icon->images.clear();
    // The size check comes first, so the two header fields read next are always inside the vector.
    if (bytes.size() < kIconDirSize || ReadLe16(&bytes[kIconDirReserved]) != 0 || ReadLe16(&bytes[kIconDirType]) != kIconDirTypeIcon) {
        *why = bytes.size() >= kIconDirCount && ReadLe16(&bytes[kIconDirReserved]) == 0 &&
                       ReadLe16(&bytes[kIconDirType]) == kIconDirTypeCursor
                   ? "a cursor file, not an icon"
                   : "not an icon file (an .ico starts with the bytes 00 00 01 00)";
        return false;
    }
    const uint16_t count = ReadLe16(&bytes[kIconDirCount]);
    if (count == 0) {
        *why = "an icon file that holds no image";
        return false;
    }
    // The whole directory of count entries must fit before any entry is read.
    if (kIconDirSize + kFileIconEntrySize * count > bytes.size()) {
        *why = "icon file cut short: its directory of " + std::to_string(count) + " images does not fit";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[kIconDirSize + kFileIconEntrySize * i];
        const uint32_t size = ReadLe32(e + kIconEntryBytes), offset = ReadLe32(e + kFileIconEntryOffset);
        const std::string which = "image " + std::to_string(i + 1);
        // The image's size must be at least 8 so that the PNG signature comparison stays inside
        // the image. The end offset is computed in 64 bits.
        if (size < 8 || uint64_t(offset) + size > bytes.size()) {
            *why = "icon file damaged: " + which + " lies outside the file";
            return false;
        }
        const uint8_t* data = &bytes[offset];
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        const bool png = std::memcmp(data, kPng, 8) == 0;
        // The first 32-bit field of a bitmap header is its own size, which must equal
        // kBitmapHeaderSize.
        if (!png && (size < kBitmapHeaderSize || ReadLe32(data) != kBitmapHeaderSize)) {
            *why = "icon file damaged: " + which + " is neither a bitmap nor a PNG image";
            return false;
        }
        IconFile::Image image;
        // The raw width and height bytes are kept, 0 meaning 256, because they are copied
        // unchanged into the group entry.
        image.width = e[kIconEntryWidth];
        image.height = e[kIconEntryHeight];
        image.colorCount = e[kIconEntryColorCount];
        image.planes = ReadLe16(e + kIconEntryPlanes);
        image.bitCount = ReadLe16(e + kIconEntryBitCount);
        // Some writers leave these 0; the bitmap knows them.
        if (!png) {
            if (!image.planes) image.planes = ReadLe16(data + kBmpPlanes);
            if (!image.bitCount) image.bitCount = ReadLe16(data + kBmpBitCount);
        }
        image.bytes.assign(data, data + size);
        icon->images.push_back(std::move(image));
    }
    return true;
}

namespace {

// One node of a version resource: length, value length, type, key, value,
// children, each part aligned to 32 bits.
struct VersionNode {
    std::string key;
    bool text = false;             // the value is text (its length counts 16-bit words)
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;
    std::vector<VersionNode> children;
};

// Writes a placeholder length, the value length, the type, the key as zero-terminated UTF-16
// padded to 4, the value and each child padded to 4. The length is patched in at the end and
// covers the whole node, children included.
std::vector<uint8_t> Encode(const VersionNode& node) {
    std::vector<uint8_t> out;
    Put16(out, 0);  // length, below
    Put16(out, node.valueLength);
    Put16(out, node.text ? kVerNodeText : 0);
    PutUtf16z(out, Utf16(node.key));
    Align(out, 4);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        Align(out, 4);
        const std::vector<uint8_t> bytes = Encode(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Every node's length is a 16-bit field: a longer node would wrap it
    // and Windows would read another tree.
    if (out.size() > 0xFFFF)
        ThrowToolError("--version-info: the values are too long: the version resource's '" + node.key + "' node would take " +
             std::to_string(out.size()) + " bytes, more than its 16-bit length holds (65535)");
    // The node's own length, patched now that its size is known.
    WriteLe16(&out[kVerNodeLength], uint16_t(out.size()));
    return out;
}

}  // namespace

// Builds a version resource tree: a fixed binary part, a StringFileInfo table and a VarFileInfo
// Translation.
std::vector<uint8_t> MakeVersionResource(const std::map<std::string, std::string>& strings,
                                         const uint16_t fileVersion[4], const uint16_t productVersion[4]) {
    VersionNode root;
    root.key = "VS_VERSION_INFO";
    std::vector<uint8_t>& fixed = root.value;
    Put32(fixed, kVerFixedSignatureValue);
    Put32(fixed, 0x00010000);  // structure version 1.0
    Put32(fixed, uint32_t(fileVersion[0]) << 16 | fileVersion[1]);
    Put32(fixed, uint32_t(fileVersion[2]) << 16 | fileVersion[3]);
    Put32(fixed, uint32_t(productVersion[0]) << 16 | productVersion[1]);
    Put32(fixed, uint32_t(productVersion[2]) << 16 | productVersion[3]);
    Put32(fixed, 0x3F);        // flags mask
    Put32(fixed, 0);           // flags
    Put32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
    Put32(fixed, 1);           // VFT_APP
    Put32(fixed, 0);           // subtype
    Put32(fixed, 0);           // date
    Put32(fixed, 0);
    // For this binary value, the value length counts bytes.
    root.valueLength = uint16_t(fixed.size());

    // U.S. English, Unicode: the table Explorer reads when nothing closer fits.
    VersionNode table;
    // The table's key spells out the language and code page in hex. It must agree with the
    // Translation value written below (0x0409, 0x04B0).
    table.key = "040904B0";
    table.text = true;
    for (const auto& [key, value] : strings) {
        VersionNode s;
        s.key = key;
        s.text = true;
        const std::u16string text = Utf16(value);
        PutUtf16z(s.value, text);
        // Counted in 16-bit words; a value this long also makes its node
        // too long, which Encode refuses.
        s.valueLength = uint16_t(std::min<size_t>(text.size() + 1, 0xFFFF));
        table.children.push_back(std::move(s));
    }
    VersionNode stringInfo;
    stringInfo.key = "StringFileInfo";
    stringInfo.text = true;
    stringInfo.children.push_back(std::move(table));
    VersionNode translation;
    translation.key = "Translation";
    Put16(translation.value, 0x0409);
    Put16(translation.value, 0x04B0);
    // Four bytes of binary value: one language and code page pair.
    translation.valueLength = 4;
    VersionNode varInfo;
    varInfo.key = "VarFileInfo";
    varInfo.text = true;
    varInfo.children.push_back(std::move(translation));
    root.children.push_back(std::move(stringInfo));
    root.children.push_back(std::move(varInfo));
    return Encode(root);
}

// level goes into the attribute as it is, so the caller must give a value with no quotes or
// markup.
std::string MakeManifest(const std::string& level, bool commonControls6) {
    // System DPI awareness: Windows then draws the dialogs at the display's
    // resolution (their templates are in dialog units, the meter's font in
    // points) rather than stretching a 96-DPI bitmap of them.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
        "    <security>\r\n"
        "      <requestedPrivileges>\r\n"
        "        <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\r\n"
        "      </requestedPrivileges>\r\n"
        "    </security>\r\n"
        "  </trustInfo>\r\n"
        "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
        "    <application>\r\n"
        "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"  // Vista
        "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"  // 7
        "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"  // 8
        "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"  // 8.1
        "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"  // 10 and 11
        "    </application>\r\n"
        "  </compatibility>\r\n"
        "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
        "    <windowsSettings>\r\n"
        "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\r\n"
        "    </windowsSettings>\r\n"
        "  </application>\r\n";
    // Requests version 6 of the common controls, which draw with the system's visual style.
    if (commonControls6)
        text +=
            "  <dependency>\r\n"
            "    <dependentAssembly>\r\n"
            "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
            " processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
            "    </dependentAssembly>\r\n"
            "  </dependency>\r\n";
    return text + "</assembly>\r\n";
}

std::vector<uint8_t> ApplyResourceEdits(const std::vector<uint8_t>& stub, const std::string& stubPath,
                                        const ResourceEdits& edits) {
    PeImage image;
    std::string error;
    if (!ReadPeImage(stub, &image, &error)) ThrowToolError(stubPath + ": " + error);
    std::vector<PeResource> old;
    if (!ReadResources(stub, image, &old, &error)) ThrowToolError(stubPath + ": its resources: " + error);

    // The leaves the stub has, with their bytes, less the ones replaced.
    uint32_t groupName = 1, groupLanguage = 0;
    std::string groupNameString;
    std::vector<uint16_t> oldIcons;
    // Only the first group icon found counts. Its icon ids are collected so that an icon edit
    // drops exactly those icons. A group that cannot be read leaves the list empty, and its error
    // is not reported.
    for (const PeResource& r : old)
        if (!r.typeIsString && r.type == kRtGroupIcon) {
            groupName = r.name;
            groupNameString = r.nameIsString ? r.nameString : "";
            groupLanguage = r.language;
            std::vector<IconGroupEntry> entries;
            if (ReadIconGroup(stub, image, r, &entries, &error))
                for (const IconGroupEntry& e : entries) oldIcons.push_back(e.iconId);
            break;
        }
    const PeDirectory dir = image.Directory(kDirResource);
    std::vector<ResourceLeaf> leaves;
    for (const PeResource& r : old) {
        if (r.typeIsString) ThrowToolError(stubPath + ": a resource type named by a string; the builder keeps numbered types only");
        // A leaf is dropped when an edit supplies its kind. Icons belonging to other groups stay.
        const bool replaced =
            (edits.icon && r.type == kRtGroupIcon) ||
            (edits.icon && r.type == kRtIcon && !r.nameIsString &&
             std::find(oldIcons.begin(), oldIcons.end(), uint16_t(r.name)) != oldIcons.end()) ||
            (!edits.version.empty() && r.type == kRtVersion) || (!edits.manifest.empty() && r.type == kRtManifest);
        if (replaced) continue;
        const auto at = image.RvaToOffset(r.dataRva, r.size);
        if (!at) ThrowToolError(stubPath + ": a resource's data lies outside the sections");
        // Data outside the resource section, which a tree written in place
        // replaces, stays where it is (the stub's icons lie in its .text):
        // the new tree only points at it, and every self-extractor is spared
        // a second copy.
        const PeSection* home = image.SectionAtOffset(*at, r.size);
        // Non-empty data in a section other than the resource section is kept by RVA. Data in the
        // headers or in the resource section itself is copied, because the new tree may overwrite
        // it.
        if (home && home->virtualAddress != dir.rva && r.size) {
            ResourceLeaf kept{r.type, r.name, r.nameIsString ? r.nameString : "", r.language, {}};
            kept.keptRva = r.dataRva;
            kept.keptSize = r.size;
            leaves.push_back(kept);
            continue;
        }
        leaves.push_back(ResourceLeaf{r.type, r.name, r.nameIsString ? r.nameString : "", r.language,
                                      std::vector<uint8_t>(stub.begin() + *at, stub.begin() + *at + r.size)});
    }
    if (edits.icon) {
        // Icon numbers not taken by icons that stay.
        std::vector<uint8_t> group;
        Put16(group, 0);
        Put16(group, kIconDirTypeIcon);
        Put16(group, uint16_t(edits.icon->images.size()));
        // Each new icon takes the lowest id not used by a remaining icon leaf. If the stub keeps
        // icons 1 and 2, the new ones get 3, 4 and so on.
        uint16_t id = 1;
        for (const IconFile::Image& img : edits.icon->images) {
            while (std::any_of(leaves.begin(), leaves.end(), [&](const ResourceLeaf& l) {
                return l.type == kRtIcon && l.nameString.empty() && l.name == id;
            }))
                ++id;
            // A group entry has width, height, color count, a reserved byte, planes, bit count,
            // the image's size and the icon id.
            group.push_back(img.width);
            group.push_back(img.height);
            group.push_back(img.colorCount);
            group.push_back(0);
            Put16(group, img.planes);
            Put16(group, img.bitCount);
            Put32(group, uint32_t(img.bytes.size()));
            Put16(group, id);
            leaves.push_back(ResourceLeaf{kRtIcon, id, "", groupLanguage, img.bytes});
            ++id;
        }
        // The new group takes the old group's name and language.
        leaves.push_back(ResourceLeaf{kRtGroupIcon, groupName, groupNameString, groupLanguage, group});
    }
    constexpr uint32_t kEnglishUs = 0x0409;
    if (!edits.version.empty()) leaves.push_back(ResourceLeaf{kRtVersion, 1, "", kEnglishUs, edits.version});
    if (!edits.manifest.empty())
        leaves.push_back(ResourceLeaf{kRtManifest, 1, "", kEnglishUs,
                                      std::vector<uint8_t>(edits.manifest.begin(), edits.manifest.end())});

    // Where the tree goes: over the stub's resource section when nothing
    // follows it in the file or in memory, else into a section of its own
    // after the last one (the old tree then lies unused).
    const PeSection* last = nullptr;
    // The last section is the one at the highest virtual address, whatever its place in the table.
    for (const PeSection& s : image.sections)
        if (!last || s.virtualAddress > last->virtualAddress) last = &s;
    // The tree is written in place only when the resource directory starts at that last section,
    // that section's raw data ends the sections' data in the file and it has raw data at all.
    const bool inPlace = last && dir.rva == last->virtualAddress && last->rawOffset + last->rawSize == image.RawDataEnd() &&
                         last->rawSize;
    // A file alignment past the largest a PE image may have would pad the
    // file by up to 4 GiB.
    constexpr uint32_t kMaxFileAlignment = 0x10000;
    if (image.fileAlignment > kMaxFileAlignment)
        ThrowToolError(stubPath + ": its file alignment (" + std::to_string(image.fileAlignment) + ") is larger than 64 KiB");
    // A new section starts past the highest section in memory and past the last raw data in the
    // file, each rounded to its alignment.
    const uint32_t rva = inPlace ? last->virtualAddress : AlignUp(image.VirtualEnd(), image.sectionAlignment);
    const uint32_t rawOffset = inPlace ? last->rawOffset : AlignUp(image.RawDataEnd(), image.fileAlignment);
    // The headers written below (the section table with room for this
    // section's header and the archive's) must lie before the tree's data,
    // in the bytes kept from the stub.
    if (rawOffset < image.SectionTableEnd() + 2 * kSectionHeaderSize || rawOffset > stub.size() + kMaxFileAlignment)
        ThrowToolError(stubPath + ": its sections' data does not follow its headers; no place for a resource section");
    const std::vector<uint8_t> tree = MakeResourceSection(leaves, rva);
    const uint32_t rawSize = AlignUp(uint32_t(tree.size()), image.fileAlignment);

    // out takes the stub's bytes up to rawOffset, zero padding when rawOffset lies past the stub's
    // end, and then the tree padded to the file alignment. Anything the stub had from rawOffset on
    // is dropped.
    std::vector<uint8_t> out(stub.begin(), stub.begin() + std::min<size_t>(rawOffset, stub.size()));
    out.resize(rawOffset, 0);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(size_t(rawOffset) + rawSize, 0);

    // These pointers into out stay valid only because out is not resized from here on.
    uint8_t* fh = &out[image.FileHeaderOffset()];
    uint8_t* oh = &out[image.OptionalHeaderOffset()];
    uint32_t headerAt;
    uint32_t oldRaw = 0;
    // In place, the last section's header is reused. Its old raw size is taken off
    // SizeOfInitializedData below.
    if (inPlace) {
        headerAt = last->headerOffset;
        oldRaw = last->rawSize;
    } else {
        headerAt = image.SectionTableEnd();
        // Room for this header and the one the archive's section needs.
        const uint32_t end = headerAt + 2 * kSectionHeaderSize;
        // Both header slots must end before the first section's data and be all zeros in the stub,
        // so that nothing is overwritten.
        bool room = end <= image.FirstRawData(uint32_t(stub.size()));
        for (uint32_t i = headerAt; room && i < end; ++i) room = stub[i] == 0;
        if (!room) ThrowToolError(stubPath + ": no room for a resource section's header before the first section's data");
        std::memcpy(&out[headerAt + kShName], kResourceSectionName, kShNameSize);
        // One section is called .rsrc: the one the directory names.
        for (const PeSection& s : image.sections)
            if (s.name == ".rsrc") std::memcpy(&out[s.headerOffset + kShName], ".oldrsrc", kShNameSize);
        WriteLe32(&out[headerAt + kShCharacteristics], kResourceCharacteristics);
        WriteLe16(fh + kFhNumberOfSections, uint16_t(image.sections.size() + 1));
        // SizeOfHeaders grows, rounded to the file alignment, when the new header runs past it.
        if (headerAt + kSectionHeaderSize > image.sizeOfHeaders)
            WriteLe32(oh + kOhSizeOfHeaders, AlignUp(headerAt + kSectionHeaderSize, image.fileAlignment));
    }
    WriteLe32(&out[headerAt + kShVirtualSize], uint32_t(tree.size()));
    WriteLe32(&out[headerAt + kShVirtualAddress], rva);
    WriteLe32(&out[headerAt + kShSizeOfRawData], rawSize);
    WriteLe32(&out[headerAt + kShPointerToRawData], rawOffset);
    // The tree's section is the highest in memory in both cases, so its end gives SizeOfImage.
    WriteLe32(oh + kOhSizeOfImage, AlignUp(rva + uint32_t(tree.size()), image.sectionAlignment));
    // SizeOfInitializedData changes by the difference between the new and old raw sizes; a new
    // section has an old raw size of 0.
    WriteLe32(oh + kOhSizeOfInitializedData, ReadLe32(oh + kOhSizeOfInitializedData) - oldRaw + rawSize);
    const uint32_t dirAt = image.DirectoryEntryOffset(kDirResource);
    // The directory entry's offset can be computed for any index, but it is only part of the
    // header when the image declares that many entries.
    if (image.directories.size() <= kDirResource) ThrowToolError(stubPath + ": the image has no resource directory entry");
    WriteLe32(&out[dirAt + kDirectoryRva], rva);
    WriteLe32(&out[dirAt + kDirectorySize], uint32_t(tree.size()));
    // What followed the sections' data in the stub (a symbol table, a
    // signature) was left out: no header may point at it any more.
    ForgetTablesPast(out, image, image.RawDataEnd());
    return out;
}

}  // namespace sfxtool

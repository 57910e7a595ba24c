// marlup-sfx info: what a self-extractor's configuration block says, and
// whether the file agrees with it. Works on a bare stub too, which shows an
// empty block with completeness 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marlup-sfx/commands.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/signature.h"
#include "marlup-sfx/zip_archive.h"

using namespace sfxtool;

namespace {

const char kInfoUsage[] =
    "usage: marlup-sfx info FILE\n"
    "\n"
    "Shows every field of FILE's configuration block and whether the file agrees\n"
    "with it: the header CRC (and where it starts, which decides whether the file\n"
    "may be signed), a signature, the end record, the entry point, the option bits\n"
    "by name and the five strings. Works on a bare stub too.\n"
    "\n"
    "Example:\n"
    "  marlup-sfx info setup.exe\n";

std::string Offset(uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu (0x%llX)", (unsigned long long)value, (unsigned long long)value);
    return text;
}

// A string as a C literal: quotes, backslashes and control characters
// escaped; other bytes (the ANSI code page's) as they are.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", bytes[i]);
        out += hex;
    }
    return out;
}

void PrintHeaderCrc(const std::vector<uint8_t>& file, const ConfigBlock& c) {
    if (c.headerCrc == 0) {
        std::printf("header CRC      0 (no header check)\n");
        return;
    }
    const auto start = HeaderCrcStart(file, c.flags);
    const auto crc = ComputeHeaderCrc(file, c.archiveOffset, c.flags);
    std::string where = !start ? "?" : *start == 0 ? "from offset 0" : "from offset " + Offset(*start) + ", after the NT headers";
    if (!crc) {
        std::printf("header CRC      0x%08X: cannot be checked, the header region is not in the file (%s)\n", c.headerCrc,
                    where.c_str());
    } else if (*crc == c.headerCrc) {
        std::printf("header CRC      0x%08X: matches, %s\n", c.headerCrc, where.c_str());
    } else {
        std::printf("header CRC      0x%08X: DOES NOT MATCH (computed 0x%08X), %s\n", c.headerCrc, *crc, where.c_str());
    }
}

// Whether a signature added after building keeps the file valid, and
// whether it has one.
void PrintSigning(const std::vector<uint8_t>& file, const ConfigBlock& c, const PeImage* image) {
    if (c.headerCrc == 0)
        std::printf("signing         no header CRC: a signature does not disturb the checks\n");
    else if (c.flags & kSfxCrcFromSections)
        std::printf("signing         possible: the header CRC starts after the NT headers (flag 0x800)\n");
    else
        std::printf("signing         BREAKS IT: the header CRC covers the NT headers from offset 0 "
                    "(built with --crc-from-start)\n");
    const SignatureInfo signature = image ? FindSignature(file, *image) : SignatureInfo{};
    if (!signature.present)
        std::printf("signature       none\n");
    else
        std::printf("signature       certificate table at %s, %u bytes%s\n", Offset(signature.offset).c_str(),
                    signature.size,
                    !signature.inFile ? ": PAST THE END OF THE FILE"
                    : signature.afterSections ? ", after the archive"
                                              : ": NOT AFTER THE LAST SECTION");
}

void PrintFlags(uint32_t flags) {
    std::printf("flags           0x%08X\n", flags);
    uint32_t known = 0;
    for (const FlagName& f : SfxFlagNames()) {
        known |= f.bit;
        if (flags & f.bit) std::printf("                  0x%-8X %-18s %s\n", f.bit, f.name, f.meaning);
    }
    for (uint32_t bit = 1; bit; bit <<= 1)
        if (flags & bit & ~known) std::printf("                  0x%-8X %-18s %s\n", bit, "-", "not read by the self-extractor");
}

void PrintStrings(const std::vector<uint8_t>& file, const ConfigBlock& c) {
    if (c.stringsOffset == 0) {
        std::printf("strings         none\n");
        return;
    }
    if (c.stringsOffset > c.archiveOffset || c.archiveOffset > file.size()) {
        std::printf("strings         cannot be read: they would run from %u to %u, outside the header region\n",
                    c.stringsOffset, c.archiveOffset);
        return;
    }
    const std::span<const uint8_t> stretch(&file[c.stringsOffset], c.archiveOffset - c.stringsOffset);
    std::printf("strings         %zu bytes\n", stretch.size());
    if (stretch.size() > kConfigStringsMax)
        std::printf("                longer than the %u bytes the self-extractor reads\n", kConfigStringsMax);
    const ConfigStrings strings = SplitConfigStrings(stretch.first(std::min<size_t>(stretch.size(), kConfigStringsMax)));
    for (int i = 0; i < kConfigStringCount; ++i) {
        std::string notes;
        const uint32_t room = kConfigStringDestination[i];
        if (!strings.terminated[i]) notes += "  (not terminated)";
        if (room && strings.text[i].size() >= room)
            notes += "  (" + std::to_string(strings.text[i].size()) + " bytes; cut to " + std::to_string(room - 1) + ")";
        if (i == kStrCaption && !strings.text[i].empty() && !(c.flags & kSfxCustomCaption))
            notes += "  (ignored: flag caption not set)";
        std::printf("  #%d %-9s %s%s\n", i + 1, kConfigStringNames[i], Quoted(strings.text[i]).c_str(), notes.c_str());
    }
}

}  // namespace

int CommandInfo(int argc, char** argv) {
    if (argc == 1 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
        std::fputs(kInfoUsage, stdout);
        return 0;
    }
    if (argc != 1) {
        std::fputs(kInfoUsage, stderr);
        return 1;
    }
    const std::string path = argv[0];
    std::vector<uint8_t> file;
    std::string error;
    if (!ReadWholeFile(path, &file, &error)) {
        std::fprintf(stderr, "marlup-sfx: %s: cannot read: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto at = FindFirstMarker(file);
    if (!at || *at + kConfigBlockSize > file.size()) {
        std::fprintf(stderr, "marlup-sfx: %s: no configuration block (marker not found)\n", path.c_str());
        return 1;
    }
    const ConfigBlock c = DecodeConfigBlock(&file[*at]);
    PeImage image;
    std::string peError;
    const bool pe = ReadPeImage(file, &image, &peError);

    std::printf("file            %s, %zu bytes\n", path.c_str(), file.size());
    std::printf("block           at %s\n", Offset(*at).c_str());
    PrintHeaderCrc(file, c);
    PrintSigning(file, c, pe ? &image : nullptr);
    std::printf("archive offset  %s\n", Offset(c.archiveOffset).c_str());
    if (c.stringsOffset)
        std::printf("strings offset  %s\n", Offset(c.stringsOffset).c_str());
    else
        std::printf("strings offset  0 (no ConfigStrings)\n");
    if (c.endRecordOffset == 0) {
        std::printf("end record      0 (no probe)\n");
    } else {
        const bool there = c.endRecordOffset > 0 && uint64_t(c.endRecordOffset) + 4 <= file.size() &&
                           ReadLe32(&file[c.endRecordOffset]) == kEndRecordSignature;
        std::printf("end record      %s: %s\n", c.endRecordOffset < 0 ? std::to_string(c.endRecordOffset).c_str()
                                                                      : Offset(uint32_t(c.endRecordOffset)).c_str(),
                    there ? "end-of-central-directory record found" : "NO end-of-central-directory record there");
    }
    std::printf("total size      %u bytes\n", c.totalSize);
    PrintFlags(c.flags);
    std::printf("completeness    0x%04X (%s)\n", c.completeness,
                c.completeness ? "complete" : "incomplete: the builder did not finish the file");
    if (!pe)
        std::printf("entry point     0x%X: cannot compare, %s\n", c.entryPoint, peError.c_str());
    else if (c.entryPoint == 0 && c.completeness == 0)
        std::printf("entry point     0x0: not filled in (AddressOfEntryPoint is 0x%X)\n", image.entryPoint);
    else if (image.entryPoint == c.entryPoint)
        std::printf("entry point     0x%X: matches AddressOfEntryPoint\n", c.entryPoint);
    else
        std::printf("entry point     0x%X: DIFFERS from AddressOfEntryPoint 0x%X\n", c.entryPoint, image.entryPoint);
    std::printf("reserved        %s | %s | %s\n", HexBytes(c.reserved1, sizeof c.reserved1).c_str(),
                HexBytes(c.reserved2, sizeof c.reserved2).c_str(), HexBytes(c.reserved3, sizeof c.reserved3).c_str());
    PrintStrings(file, c);
    PrintInstallerSettings(file, c);
    return 0;
}

// marlup-sfx info: what a self-extractor's configuration block says, and
// whether the file agrees with it. Works on a bare stub too, which shows an
// empty block with completeness 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/installer_config.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/signature.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

// The body of `info --help`. CODEPAGE_LIST_TEXT is joined into it as an adjacent string literal.
const char kInfoHelp[] =
    "\n"
    "Shows every field of FILE's configuration block and whether the file agrees\n"
    "with it: the header CRC (and where it starts, which decides whether the file\n"
    "may be signed), a signature, the end record, the entry point, the option bits\n"
    "by name, the five strings, and the resources Windows reads: icon, version\n"
    "and manifest (its execution level, DPI awareness and supported versions of\n"
    "Windows, or that it has none). Works on a bare stub too. Exit status 1, with\n"
    "a line on standard error naming what, when the file does not agree with\n"
    "itself (a header CRC, entry point or end record that does not match, strings\n"
    "outside the header region, a misplaced signature, a program to start that is\n"
    "not in the archive).\n"
    "\n"
    "The line 'names' says how its names and texts are kept: Unicode mode (UTF-8),\n"
    "or the code page the file records, in which the strings are shown.\n"
    "\n"
    "  --codepage N   show the strings from code page N (one of " CODEPAGE_LIST_TEXT ")\n"
    "                 rather than the one the file records; MARLUP_CODEPAGE=N does\n"
    "                 the same; a file in Unicode mode is shown in UTF-8 whatever\n"
    "                 is asked\n"
    "\n"
    "Example:\n"
    "  marlup-sfx info setup.exe\n";

// Prints decimal, then hex: 4096 prints as "4096 (0x1000)".
std::string Offset(uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu (0x%llX)", (unsigned long long)value, (unsigned long long)value);
    return text;
}

// A string as a C literal: quotes, backslashes and control characters
// escaped, by the routine every command prints file texts with.
std::string Quoted(const std::string& text) {
    return "\"" + terminal_text::Escape(text, {.quoteMarks = true}) + "\"";
}

// Upper-case hex bytes with single blanks between them: {0x4D, 0x5A} gives "4D 5A", and no bytes
// give "".
std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", bytes[i]);
        out += hex;
    }
    return out;
}

// Each Print... below returns the disagreement it showed ("" when none),
// for the verdict at the end.
std::string PrintHeaderCrc(const InputFile& file, const LoadedBlock& block) {
    const ConfigBlock& c = block.config;
    // A zero CRC turns the check off, so it is never a disagreement.
    if (c.headerCrc == 0) {
        std::printf("header CRC      0 (no header check)\n");
        return "";
    }
    // The start comes from the DOS header's bytes and the flags. When it cannot be found it is
    // shown as "?", but the CRC is still computed and compared.
    const auto start = HeaderCrcStart(file.ReadUpTo(0, kDosHeaderSize), c.flags);
    const auto crc = ComputeHeaderCrc(file, block);
    std::string where = !start ? "?" : *start == 0 ? "from offset 0" : "from offset " + Offset(*start) + ", after the NT headers";
    if (!crc) {
        std::printf("header CRC      0x%08X: cannot be checked, the header region is not in the file (%s)\n", c.headerCrc,
                    where.c_str());
        return "header CRC cannot be checked";
    }
    // A mismatch prints both values: the one recorded in the block and the one computed over the
    // file.
    if (*crc == c.headerCrc) {
        std::printf("header CRC      0x%08X: matches, %s\n", c.headerCrc, where.c_str());
        return "";
    }
    std::printf("header CRC      0x%08X: DOES NOT MATCH (computed 0x%08X), %s\n", c.headerCrc, *crc, where.c_str());
    return "header CRC does not match";
}

// Whether a signature added after building keeps the file valid, and
// whether it has one.
std::string PrintSigning(const InputFile& file, const ConfigBlock& c, const PeImage* image) {
    // The signing verdict depends only on the CRC and the flag, and it is never a disagreement.
    // Only the placement of a present certificate table can be one.
    if (c.headerCrc == 0)
        std::printf("signing         no header CRC: a signature does not disturb the checks\n");
    else if (c.flags & kSfxCrcFromSections)
        std::printf("signing         possible: the header CRC starts after the NT headers (flag 0x800)\n");
    else
        std::printf("signing         BREAKS IT: the header CRC covers the NT headers from offset 0 "
                    "(built with --crc-from-start)\n");
    // Without a PE image, the file is treated as unsigned.
    const SignatureInfo signature = image ? FindSignature(file.Size(), *image) : SignatureInfo{};
    if (!signature.present) {
        std::printf("signature       none\n");
        return "";
    }
    std::printf("signature       certificate table at %s, %u bytes%s\n", Offset(signature.offset).c_str(),
                signature.size,
                !signature.inFile ? ": PAST THE END OF THE FILE"
                : signature.afterSections ? ", after the archive"
                                          : ": NOT AFTER THE LAST SECTION");
    // The first failing placement is returned: past the end of the file is reported before not
    // after the last section.
    return !signature.inFile ? "certificate table past the end of the file"
           : !signature.afterSections ? "certificate table not after the last section"
                                      : "";
}

void PrintFlags(uint32_t flags) {
    std::printf("flags           0x%08X\n", flags);
    // known gathers every named bit, so the second loop lists only bits that no name covers. The
    // loop ends when shifting past 0x80000000 makes bit 0.
    uint32_t known = 0;
    for (const FlagName& f : SfxFlagNames()) {
        known |= f.bit;
        if (flags & f.bit) std::printf("                  0x%-8X %-18s %s\n", f.bit, f.name, f.meaning);
    }
    for (uint32_t bit = 1; bit; bit <<= 1)
        if (flags & bit & ~known) std::printf("                  0x%-8X %-18s %s\n", bit, "-", "not read by the self-extractor");
}

std::string PrintStrings(const SelfExtractor& sfx, const CodePage& page) {
    const ConfigBlock& c = sfx.Config();
    // A stringsOffset of 0 means the block has no strings, which is not a disagreement.
    if (c.stringsOffset == 0) {
        std::printf("strings         none\n");
        return "";
    }
    const std::optional<ConfigStrings> read = sfx.Strings();
    if (!read) {
        std::printf("strings         cannot be read: they would run from %u to %u, outside the header region\n",
                    c.stringsOffset, c.archiveOffset);
        return "strings outside the header region";
    }
    // The strings fill the bytes from stringsOffset up to archiveOffset, where the archive starts.
    const uint32_t length = c.archiveOffset - c.stringsOffset;
    std::printf("strings         %u bytes\n", length);
    if (length > kConfigStringsMax)
        std::printf("                longer than the %u bytes the self-extractor reads\n", kConfigStringsMax);
    const ConfigStrings& strings = *read;
    for (int i = 0; i < kConfigStringCount; ++i) {
        std::string notes;
        // A room of 0 sets no limit. Otherwise a text of room bytes or more is cut to room - 1,
        // leaving one byte for the terminator. Example: room 64 and a 70-byte text give the note
        // "(70 bytes; cut to 63)".
        const uint32_t room = kConfigStringDestination[i];
        if (!strings.terminated[i]) notes += "  (not terminated)";
        if (room && strings.text[i].size() >= room)
            notes += "  (" + std::to_string(strings.text[i].size()) + " bytes; cut to " + std::to_string(room - 1) + ")";
        // A caption text counts only when flag caption is set; otherwise it is noted as ignored.
        if (i == kStrCaption && !strings.text[i].empty() && !(c.flags & kSfxCustomCaption))
            notes += "  (ignored: flag caption not set)";
        // The second string is the command of --run when the flag says so;
        // without it nothing reads the string.
        const bool run = i == kStrUnused && (c.flags & kSfxRunProgram);
        if (i == kStrUnused && !run && !strings.text[i].empty()) notes += "  (ignored: flag run not set)";
        // The second string is labelled run, not with its table name, when flag run is set. Each
        // text is shown in UTF-8 through the chosen page and escaped.
        std::printf("  #%d %-9s %s%s\n", i + 1, run ? "run" : kConfigStringNames[i], Quoted(page.ToUtf8(strings.text[i])).c_str(),
                    notes.c_str());
    }
    return "";
}

// Where the files go when the user only presses Unzip, as Windows resolves
// the folder text: the self-extractor makes its own folder current at
// start-up, so a relative folder lies beside it.
std::string ResolvedFolder(const std::string& folder) {
    // An empty folder text means the temporary folder. The same line shows when the strings cannot
    // be read, because the folder text then stays empty.
    if (folder.empty())
        return "the user's temporary folder (%TMP%, else %TEMP%, else TEMP in the Windows folder)";
    const bool separator0 = folder[0] == '\\' || folder[0] == '/';
    // Two leading separators of either kind make a network share.
    if (folder.size() >= 2 && separator0 && (folder[1] == '\\' || folder[1] == '/')) return folder + " (a network share)";
    // A drive letter followed by a separator is absolute ("C:\Setup"). Without the separator
    // ("C:Setup") the folder is relative to that drive's current folder.
    if (folder.size() >= 2 && folder[1] == ':') {
        if (folder.size() >= 3 && (folder[2] == '\\' || folder[2] == '/')) return folder;
        return folder + " (relative to the current folder of drive " + folder.substr(0, 2) + ")";
    }
    // A single leading separator means the root of the self-extractor's drive.
    if (separator0) return folder + " on the drive the self-extractor is on";
    if (folder == ".") return "the folder the self-extractor itself is in";
    // Any other text is a plain relative folder, joined to the self-extractor's own folder with a
    // backslash.
    return "<the self-extractor's own folder>\\" + folder;
}

void PrintWhatItDoes(const SelfExtractor& sfx, const CodePage& page) {
    const ConfigBlock& c = sfx.Config();
    std::string folder;
    // The text is cut to kTargetFolderSize - 1 bytes before conversion to UTF-8, so a longer text
    // is resolved only up to that length.
    if (const auto strings = sfx.Strings()) folder = page.ToUtf8(strings->text[kStrFolder].substr(0, kTargetFolderSize - 1));
    // A temporary folder replaces the folder text, and the run is
    // unattended whatever the option bit or the command line says.
    if (c.flags & kSfxTemporary) {
        std::printf("unpacks into    a new folder under the user's temporary folder (its folder text is not used)\n");
        // This case returns early, so neither the folder text nor the overwrite note is ever shown
        // for it.
        std::string how = "YES: opening it unpacks every file at once, without asking";
        if (c.flags & kSfxNoticeQuestion) how += " (after its start-up question)";
        std::printf("unattended      %s; /NOAUTO does not stop that (temporary folder)\n", how.c_str());
        return;
    }
    std::printf("unpacks into    %s\n", terminal_text::Escape(ResolvedFolder(folder)).c_str());
    // Without a temporary folder, whether the run is unattended depends on the option bit, and
    // overwrite is mentioned only in this branch.
    if (c.flags & kSfxUnattended) {
        std::string how = "YES: opening it unpacks every file at once, without asking";
        if (c.flags & kSfxNoticeQuestion) how += " (after its start-up question)";
        if (c.flags & kSfxOverwrite) how += ", and replaces existing files without asking";
        std::printf("unattended      %s; only /NOAUTO on its command line stops that\n", how.c_str());
    } else {
        std::printf("unattended      no: it shows its dialog and waits for Unzip (or /AUTO on its command line)\n");
    }
}

}  // namespace

std::string InfoHelp() { return kInfoHelp; }

int CommandInfo(Arguments& args) {
    std::string path, codePageOption;
    // Takes one positional path and --codepage. A second path or any other option goes to
    // Unexpected. The --codepage value is kept and passed to CodePageOption as it is read.
    while (args.Next()) {
        if (args.Is("--codepage")) CodePageOption(codePageOption = args.Value());
        else if (args.IsOption() || !path.empty()) args.Unexpected();
        else path = args.Current();
    }
    if (path.empty()) FailUsage("which file?");
    // Everything below reads through the SelfExtractor made from the path: its input file, and the
    // loaded block with its config and PE image.
    const SelfExtractor sfx(path);
    const InputFile& file = sfx.File();
    const LoadedBlock& block = sfx.Block();
    const ConfigBlock& c = block.config;
    // The image supplies AddressOfEntryPoint and the signature lookup.
    const PeImage& image = block.image;
    std::vector<std::string> disagreements;
    // note keeps only non-empty results, so a Print... that returns "" adds nothing to the
    // verdict.
    auto note = [&](const std::string& problem) {
        if (!problem.empty()) disagreements.push_back(problem);
    };

    // Names and paths from the file or the command line go through terminal_text::Escape before
    // printing.
    std::printf("file            %s, %llu bytes\n", terminal_text::Escape(path).c_str(), (unsigned long long)file.Size());
    std::printf("block           at %s, in section %s\n", Offset(block.offset).c_str(),
                terminal_text::Escape(block.section).c_str());
    note(PrintHeaderCrc(file, block));
    note(PrintSigning(file, c, &image));
    std::printf("archive offset  %s\n", Offset(c.archiveOffset).c_str());
    if (c.stringsOffset)
        std::printf("strings offset  %s\n", Offset(c.stringsOffset).c_str());
    else
        std::printf("strings offset  0 (no ConfigStrings)\n");
    if (c.endRecordOffset == 0) {
        std::printf("end record      0 (no probe)\n");
    } else {
        uint8_t signature[4];
        // Only a positive offset is read. A negative one is printed as a signed number and counts
        // as no record there.
        const bool there = c.endRecordOffset > 0 && file.ReadAt(uint32_t(c.endRecordOffset), signature, 4) &&
                           ReadLe32(signature) == kEndRecordSignature;
        std::printf("end record      %s: %s\n", c.endRecordOffset < 0 ? std::to_string(c.endRecordOffset).c_str()
                                                                      : Offset(uint32_t(c.endRecordOffset)).c_str(),
                    there ? "end-of-central-directory record found" : "NO end-of-central-directory record there");
        // A disk set's end record is on its last disk: the stub never probes for it.
        if (!there && !(c.flags & kSfxDiskSet)) note("no end record where the block says");
    }
    std::printf("total size      %u bytes\n", c.totalSize);
    PrintFlags(c.flags);
    // The form comes from the Unicode flag, the recorded code page and --codepage. page opens the
    // form's names part, which is used for every string printed below.
    const ReadingForm form = ChooseReadingForm(c.flags & kSfxUnicode, c.codePage, codePageOption);
    CodePage page;
    page.OpenOption(form.names);
    std::printf("names           %s\n", DescribeReadingForm(form).c_str());
    std::printf("completeness    0x%04X (%s)\n", c.completeness,
                c.completeness ? "complete" : "incomplete: the builder did not finish the file");
    // A zero entry point on an incomplete file marks an unfinished build and is shown without
    // counting as a disagreement; any other mismatch does count.
    if (c.entryPoint == 0 && c.completeness == 0) {
        std::printf("entry point     0x0: not filled in (AddressOfEntryPoint is 0x%X)\n", image.entryPoint);
    } else if (image.entryPoint == c.entryPoint) {
        std::printf("entry point     0x%X: matches AddressOfEntryPoint\n", c.entryPoint);
    } else {
        std::printf("entry point     0x%X: DIFFERS from AddressOfEntryPoint 0x%X\n", c.entryPoint, image.entryPoint);
        note("entry point differs");
    }
    // The code page's two bytes lead the first reserved stretch, as they lie
    // in the block: the stub reads none of these ten bytes.
    const uint8_t codePage[2] = {uint8_t(c.codePage), uint8_t(c.codePage >> 8)};
    // The code page's two bytes are printed low byte first, as the block holds them, followed by
    // each reserved stretch after a bar.
    std::printf("reserved        %s %s | %s | %s\n", HexBytes(codePage, sizeof codePage).c_str(),
                HexBytes(c.reserved1, sizeof c.reserved1).c_str(),
                HexBytes(c.reserved2, sizeof c.reserved2).c_str(), HexBytes(c.reserved3, sizeof c.reserved3).c_str());
    note(PrintStrings(sfx, page));
    PrintWhatItDoes(sfx, page);
    note(PrintInstallerSettings(sfx));
    if (!disagreements.empty()) {
        std::string list;
        // The disagreements are joined in the order found, giving for example "setup.exe: does not
        // agree with itself: header CRC does not match; entry point differs".
        for (const std::string& d : disagreements) list += (list.empty() ? "" : "; ") + d;
        Fail(path + ": does not agree with itself: " + list);
    }
    return 0;
}

}  // namespace sfxtool

// marlup-sfx list: the members of a self-extractor as it will meet them,
// from its local headers in file order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/installer_config.h"
#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/central_check.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

// The help text; CODEPAGE_LIST_TEXT is a string literal macro joined into the text at compile
// time, so the list of code pages is written in one place only.
const char kListHelp[] =
    "\n"
    "Lists the members of the self-extractor FILE as it will meet them: its local\n"
    "headers, in file order from the archive offset (the central directory is not\n"
    "used), with the sizes, method, date and time of each header. Only the headers\n"
    "are read; marlup-sfx verify decodes the members.\n"
    "\n"
    "  --codepage N   show the names from code page N (one of " CODEPAGE_LIST_TEXT ")\n"
    "                 rather than the one the file records; MARLUP_CODEPAGE=N does\n"
    "                 the same. A file built in Unicode mode has UTF-8 names, shown\n"
    "                 as they are whatever is asked; a file that records no code page\n"
    "                 (ASCII names, or built by an older marlup-sfx) is read as 1252\n"
    "\n"
    "Columns: size, packed size (with the encryption header), method, date and\n"
    "time as stored, E for an encrypted member, the name ('/' ends a folder). For a\n"
    "file that records its form, a last line says how the names are read.\n"
    "\n"
    "Example:\n"
    "  marlup-sfx list setup.exe\n";

// Only method numbers 0 and 8 get a word. Any other number is printed as it stands; for example,
// 14 shows as "method 14".
std::string MethodName(uint16_t method) {
    if (method == 0) return "stored";
    if (method == 8) return "deflate";
    return "method " + std::to_string(method);
}

}  // namespace

std::string ListHelp() { return kListHelp; }

// Parses one path and an optional --codepage. It refuses a disk set and an archive offset outside
// the file, then walks the local headers from that offset and prints one row per member and a
// totals line. After that it compares the walk with the central directory. A walk that stops early
// still prints everything it found and only then throws.
int CommandList(Arguments& args) {
    std::string path;
    std::string codePage;
    // A second path, or any option other than --codepage, goes to Unexpected.
    while (args.Next()) {
        if (args.Is("--codepage")) codePage = args.Value();
        else if (args.IsOption() || !path.empty()) args.Unexpected();
        else path = args.Current();
    }
    if (path.empty()) ThrowUsageError("which file?");
    // The code page option is checked only when it is given; an empty value means the form the
    // file records decides.
    if (!codePage.empty()) CodePageOption(codePage);
    const SelfExtractor sfx(path);
    const InputFile& file = sfx.File();
    const ConfigBlock& config = sfx.Config();
    // The reading form comes from the Unicode flag, the recorded code page and the option
    // together; form.names is the code page that opens below.
    const ReadingForm form = ChooseReadingForm(config.flags & kSfxUnicode, config.codePage, codePage);
    CodePage page;
    page.OpenOption(form.names);
    if (config.flags & kSfxDiskSet) ThrowToolError(path + ": a disk set; its members lie on several disks");
    // An offset of 0, or one at or past the end, leaves no room for a local header. With a
    // 1000-byte file, offsets 1 to 999 pass.
    if (config.archiveOffset == 0 || config.archiveOffset >= file.Size())
        ThrowToolError(path + ": its configuration block places the archive at " + std::to_string(config.archiveOffset) +
             ", outside the file (" + Count(file.Size(), "byte", "bytes") + ")");

    // The walk reads names with the code page's own step, so it reads a double-byte character the
    // way the self-extractor reads it.
    const WalkResult walk = sfx.Walk(page.Step());
    // Each name is converted to UTF-8 and escaped for the terminal; the disagreement report below
    // uses the same function.
    auto show = [&page](const std::string& name) { return terminal_text::Escape(page.ToUtf8(name)); };
    std::printf("%10s %10s %-8s %-16s %1s %s\n", "Size", "Packed", "Method", "Date       Time", "E", "Name");
    // The totals are 64-bit because many 32-bit member sizes can add up past 32 bits.
    uint64_t size = 0, packed = 0;
    for (const WalkedMember& m : walk.members) {
        // Only the first 16 characters are kept, which is the width of the "Date       Time"
        // column.
        const std::string when = FormatDosTime(DosTime{m.date, m.time}).substr(0, 16);
        std::printf("%10u %10u %-8s %-16s %1s %s\n", m.size, m.packedSize, MethodName(m.method).c_str(), when.c_str(),
                    m.Encrypted() ? "E" : "", show(m.name).c_str());
        size += m.size;
        packed += m.packedSize;
    }
    std::printf("%10llu %10llu %s\n", (unsigned long long)size, (unsigned long long)packed,
                Count(walk.members.size(), "member", "members").c_str());
    // How the names were read, when the file or the user says: a file of
    // ASCII names reads the same in every code page.
    if (form.stored || form.overridden || form.recorded) std::printf("names: %s\n", DescribeReadingForm(form).c_str());
    // Where ZIP tools, which list the central directory, would show
    // something else than the self-extractor unpacks.
    std::vector<CentralEntry> central;
    std::string why;
    // A central directory that cannot be read is only a note: the listing above comes from the
    // local headers alone.
    if (!ReadCentralDirectory(file, config, &central, &why)) {
        std::printf("note: ZIP tools cannot list it as the self-extractor walks it: %s\n", why.c_str());
    } else {
        for (const std::string& line : WalkDisagreements(walk, central, show, file.Size()))
            std::printf("differs from ZIP tools: %s\n", line.c_str());
    }
    // This is thrown last, so the rows, the totals and the notes are printed before the error says
    // where the walk stopped.
    if (!walk.reachedEnd) ThrowToolError(path + ": the walk stops at offset " + std::to_string(walk.stoppedAt) + ": " + walk.problem);
    return 0;
}

}  // namespace sfxtool

// marlup-sfx list: the members of a self-extractor as it will meet them,
// from its local headers in file order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/central_check.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"

using namespace sfxtool;

namespace {

const char kListUsage[] =
    "usage: marlup-sfx list [--codepage N] FILE\n"
    "\n"
    "Lists the members of the self-extractor FILE as it will meet them: its local\n"
    "headers, in file order from the archive offset (the central directory is not\n"
    "used), with the sizes, method, date and time of each header. Only the headers\n"
    "are read; marlup-sfx verify decodes the members.\n"
    "\n"
    "  --codepage N   the code page the names are shown from (default 1252)\n"
    "\n"
    "Columns: size, packed size (with the encryption header), method, date and\n"
    "time as stored, E for an encrypted member, the name ('/' ends a folder).\n"
    "\n"
    "Example:\n"
    "  marlup-sfx list setup.exe\n";

std::string MethodName(uint16_t method) {
    if (method == 0) return "stored";
    if (method == 8) return "deflate";
    return "method " + std::to_string(method);
}

int Usage() {
    std::fputs(kListUsage, stderr);
    return 1;
}

}  // namespace

int CommandList(int argc, char** argv) {
    std::string path;
    int codePage = 1252;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kListUsage, stdout);
            return 0;
        }
        if (arg == "--codepage") {
            if (i + 1 >= argc) return Usage();
            char* end = nullptr;
            codePage = int(std::strtol(argv[++i], &end, 10));
            if (*end || codePage <= 0) {
                std::fprintf(stderr, "marlup-sfx: list: --codepage takes a number, not '%s'\n", argv[i]);
                return 1;
            }
        } else if (path.empty() && (arg.empty() || arg[0] != '-')) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty()) return Usage();
    CodePage page;
    std::string error;
    if (!page.Open(codePage, &error)) {
        std::fprintf(stderr, "marlup-sfx: list: --codepage: %s\n", error.c_str());
        return 1;
    }
    InputFile file;
    LoadedBlock block;
    if (!file.Open(path, &error) || !FindLoadedBlock(file, &block, &error)) {
        std::fprintf(stderr, "marlup-sfx: %s\n", terminal_text::Escape(error).c_str());
        return 1;
    }
    const std::string shownPath = terminal_text::Escape(path);
    const ConfigBlock& config = block.config;
    if (config.flags & kSfxDiskSet) {
        std::fprintf(stderr, "marlup-sfx: %s: a disk set; its members lie on several disks\n", shownPath.c_str());
        return 1;
    }
    if (config.archiveOffset == 0 || config.archiveOffset >= file.Size()) {
        std::fprintf(stderr, "marlup-sfx: %s: the archive offset %u lies outside the file\n", shownPath.c_str(),
                     config.archiveOffset);
        return 1;
    }

    const WalkResult walk = WalkArchive(
        [&file](uint64_t offset, void* into, size_t length) { return file.ReadAt(offset, into, length); }, file.Size(),
        config.archiveOffset);
    auto show = [&page](const std::string& name) { return terminal_text::Escape(page.ToUtf8(name)); };
    std::printf("%10s %10s %-8s %-16s %1s %s\n", "Size", "Packed", "Method", "Date       Time", "E", "Name");
    uint64_t size = 0, packed = 0;
    for (const WalkedMember& m : walk.members) {
        const std::string when = FormatDosTime(DosTime{m.date, m.time}).substr(0, 16);
        std::printf("%10u %10u %-8s %-16s %1s %s\n", m.size, m.packedSize, MethodName(m.method).c_str(), when.c_str(),
                    m.Encrypted() ? "E" : "", show(m.name).c_str());
        size += m.size;
        packed += m.packedSize;
    }
    std::printf("%10llu %10llu %zu member%s\n", (unsigned long long)size, (unsigned long long)packed,
                walk.members.size(), walk.members.size() == 1 ? "" : "s");
    // Where ZIP tools, which list the central directory, would show
    // something else than the self-extractor unpacks.
    std::vector<CentralEntry> central;
    std::string why;
    if (!ReadCentralDirectory(file, config, &central, &why)) {
        std::printf("note: ZIP tools cannot list it as the self-extractor walks it: %s\n", why.c_str());
    } else {
        for (const std::string& line : WalkDisagreements(walk, central, show))
            std::printf("differs from ZIP tools: %s\n", line.c_str());
    }
    if (!walk.reachedEnd) {
        std::fflush(stdout);
        std::fprintf(stderr, "marlup-sfx: %s: the walk stops at offset %llu: %s\n", shownPath.c_str(),
                     (unsigned long long)walk.stoppedAt, walk.problem.c_str());
        return 1;
    }
    return 0;
}

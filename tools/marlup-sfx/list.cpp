// marlup-sfx list: the members of a self-extractor as it will meet them,
// from its local headers in file order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/sfx_file.h"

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
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, &error)) {
        std::fprintf(stderr, "marlup-sfx: %s: cannot read: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto at = FindFirstMarker(file);
    if (!at || *at + kConfigBlockSize > file.size()) {
        std::fprintf(stderr, "marlup-sfx: %s: not a self-extractor (no configuration block)\n", path.c_str());
        return 1;
    }
    const ConfigBlock config = DecodeConfigBlock(&file[*at]);
    if (config.flags & kSfxDiskSet) {
        std::fprintf(stderr, "marlup-sfx: %s: a disk set; its members lie on several disks\n", path.c_str());
        return 1;
    }
    if (config.archiveOffset == 0 || config.archiveOffset >= file.size()) {
        std::fprintf(stderr, "marlup-sfx: %s: the archive offset %u lies outside the file\n", path.c_str(),
                     config.archiveOffset);
        return 1;
    }

    const WalkResult walk = WalkArchive(file, config.archiveOffset);
    std::printf("%10s %10s %-8s %-16s %1s %s\n", "Size", "Packed", "Method", "Date       Time", "E", "Name");
    uint64_t size = 0, packed = 0;
    for (const WalkedMember& m : walk.members) {
        const std::string when = FormatDosTime(DosTime{m.date, m.time}).substr(0, 16);
        std::printf("%10u %10u %-8s %-16s %1s %s\n", m.size, m.packedSize, MethodName(m.method).c_str(), when.c_str(),
                    m.Encrypted() ? "E" : "", page.ToUtf8(m.name).c_str());
        size += m.size;
        packed += m.packedSize;
    }
    std::printf("%10llu %10llu %zu member%s\n", (unsigned long long)size, (unsigned long long)packed,
                walk.members.size(), walk.members.size() == 1 ? "" : "s");
    if (!walk.reachedEnd) {
        std::fflush(stdout);
        std::fprintf(stderr, "marlup-sfx: %s: the walk stops at offset %llu: %s\n", path.c_str(),
                     (unsigned long long)walk.stoppedAt, walk.problem.c_str());
        return 1;
    }
    return 0;
}

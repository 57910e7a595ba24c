// marlup-sfx run FILE [ARGS...]: the self-extractor's own logic on this
// machine, through the host platform layer, with FILE as its own path and
// ARGS as its command tail.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/startup.h"
#include "marlup-sfx/commands.h"
#include "platform/host/host_platform.h"

namespace {

const char kRunUsage[] =
    "usage: marlup-sfx run FILE [ARGS...]\n"
    "Runs the self-extractor FILE as Windows would, through this machine's files and terminal.\n"
    "ARGS are its command tail: -info, /AUTO [FOLDER], /NOAUTO. Message boxes are printed and\n"
    "answered on standard input (see the README).\n";

// The configuration block "as loaded": the first copy of the marker in the
// file, as the system's loader would map the stub's data.
bool LoadConfigBlock(const std::vector<char>& file, uint8_t* block) {
    static const char kMarker[] = "VQD\x01sfx\x02";
    for (size_t i = 0; i + kConfigBlockSize <= file.size(); ++i)
        if (std::memcmp(&file[i], kMarker, kConfigMarkerSize) == 0) {
            std::memcpy(block, &file[i], kConfigBlockSize);
            return true;
        }
    return false;
}

}  // namespace

// Arguments are joined with blanks as a Windows shell would pass them; an
// argument that holds a blank is quoted, so `/AUTO "C:\my dir"` arrives as
// typed on Windows.
std::string JoinCommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        tail += ' ';
        tail += arg.find(' ') != std::string::npos && arg.find('"') == std::string::npos
                    ? "\"" + arg + "\""
                    : arg;
    }
    return tail;
}

int CommandRun(int argc, char** argv) {
    if (argc < 1 || !std::strcmp(argv[0], "--help")) {
        std::fputs(kRunUsage, argc < 1 ? stderr : stdout);
        return argc < 1 ? 1 : 0;
    }
    std::ifstream in(argv[0], std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "marlup-sfx: cannot read %s\n", argv[0]);
        return 1;
    }
    static uint8_t block[kConfigBlockSize];
    if (!LoadConfigBlock(file, block)) {
        std::fprintf(stderr, "marlup-sfx: %s is not a self-extractor (no configuration block)\n",
                     argv[0]);
        return 1;
    }
    char resolved[PATH_MAX];
    if (!realpath(argv[0], resolved)) {
        std::fprintf(stderr, "marlup-sfx: cannot resolve %s\n", argv[0]);
        return 1;
    }
    HostReset();
    Host().modulePath = WindowsPathFromHost(resolved);
    if (Host().modulePath.empty()) {
        std::fprintf(stderr, "marlup-sfx: %s lies on no mapped drive\n", argv[0]);
        return 1;
    }
    Host().commandLine = "\"" + Host().modulePath + "\"" + JoinCommandTail(argc - 1, argv + 1);
    ResetProcessState();
    LoadedConfigBlock = block;
    HostInstallInterruptHandler();
    std::vector<char> commandLine(Host().commandLine.begin(), Host().commandLine.end());
    commandLine.push_back(0);
    return RunSelfExtractor(commandLine.data());
}

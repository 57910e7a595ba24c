// marlup-sfx run FILE [ARGS...]: the self-extractor's own logic on this
// machine, through the host platform layer, with FILE as its own path and
// ARGS as its command tail.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/startup.h"
#include "program/main_sequence.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/host_run.h"
#include "marlup-sfx/sfx_input.h"

namespace {

const char kRunUsage[] =
    "usage: marlup-sfx run FILE [ARGS...]\n"
    "Runs the self-extractor FILE as Windows would, through this machine's files and terminal.\n"
    "ARGS are its command tail: -info, /AUTO [FOLDER], /NOAUTO. Message boxes are printed and\n"
    "answered on standard input (see the README).\n"
    "\n"
    "Example:\n"
    "  marlup-sfx run setup.exe /AUTO /tmp/setup\n";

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

bool RunSelfExtractorFile(const std::string& path, const std::string& tail,
                          const std::function<void(HostMachine&, uint8_t* block)>& configure, int* exitCode,
                          std::string* error) {
    // The block as the loader maps it, read from the stub's data alone:
    // the archive, however large, is left to the program itself.
    sfxtool::InputFile file;
    sfxtool::LoadedBlock loaded;
    if (!file.Open(path, error) || !sfxtool::FindLoadedBlock(file, &loaded, error)) return false;
    // The block lives as long as the program it configures may run.
    static uint8_t block[kConfigBlockSize];
    std::memcpy(block, loaded.bytes, kConfigBlockSize);
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        *error = path + ": cannot resolve its path";
        return false;
    }
    // No Windows path holds a '"': one here would end the quoted program
    // name early and give the program arguments it never had.
    if (std::strchr(resolved, '"')) {
        *error = path + ": a Windows path cannot hold a '\"'";
        return false;
    }
    HostReset();
    Host().modulePath = WindowsPathFromHost(resolved);
    if (Host().modulePath.empty()) {
        *error = path + ": lies on no mapped drive";
        return false;
    }
    Host().commandLine = "\"" + Host().modulePath + "\"" + tail;
    if (configure) configure(Host(), block);
    ResetProcessState();
    LoadedConfigBlock = block;
    std::vector<char> commandLine(Host().commandLine.begin(), Host().commandLine.end());
    commandLine.push_back(0);
    *exitCode = RunSelfExtractor(commandLine.data());
    return true;
}

int CommandRun(int argc, char** argv) {
    if (argc < 1 || !std::strcmp(argv[0], "--help")) {
        std::fputs(kRunUsage, argc < 1 ? stderr : stdout);
        return argc < 1 ? 1 : 0;
    }
    int exitCode = 0;
    std::string error;
    const bool ran = RunSelfExtractorFile(
        argv[0], JoinCommandTail(argc - 1, argv + 1),
        [](HostMachine&, uint8_t*) { HostInstallInterruptHandler(); }, &exitCode, &error);
    if (!ran) {
        std::fprintf(stderr, "marlup-sfx: %s\n", terminal_text::Escape(error).c_str());
        return 1;
    }
    // What a process end does: the blocks and files a fatal error left
    // behind are released.
    HostReset();
    return exitCode;
}

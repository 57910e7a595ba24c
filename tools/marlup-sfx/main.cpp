// marlup-sfx: builds, inspects, checks and runs self-extractors on this machine.
#include <cstdio>
#include <cstring>
#include <new>

#include "common/terminal_text.h"
#include "marlup-sfx/commands.h"

namespace {

const char kUsage[] =
    "usage: marlup-sfx COMMAND [ARGS]\n"
    "\n"
    "  build --from DIR -o OUT.exe [options]   make a self-extractor from a folder\n"
    "  build --zip IN.zip -o OUT.exe [options] make one from a ready ZIP archive\n"
    "  info FILE                               show its configuration\n"
    "  list FILE                               list its members as it will meet them\n"
    "  verify FILE                             check it whole, as it checks itself\n"
    "  run FILE [ARGS...]                      run it on this machine\n"
    "\n"
    "`marlup-sfx COMMAND --help` describes every option, with examples:\n"
    "  marlup-sfx build --from dist -o setup.exe --folder 'C:\\Demo' --unattended\n"
    "  marlup-sfx verify setup.exe\n"
    "  marlup-sfx run setup.exe /AUTO /tmp/demo\n";

int Dispatch(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "build")) return CommandBuild(argc - 2, argv + 2);
    if (!std::strcmp(command, "info")) return CommandInfo(argc - 2, argv + 2);
    if (!std::strcmp(command, "list")) return CommandList(argc - 2, argv + 2);
    if (!std::strcmp(command, "verify")) return CommandVerify(argc - 2, argv + 2);
    if (!std::strcmp(command, "run")) return CommandRun(argc - 2, argv + 2);
    std::fprintf(stderr, "marlup-sfx: unknown command '%s'\n%s", terminal_text::Escape(command).c_str(), kUsage);
    return 1;
}

}  // namespace

// Whatever a command needs more memory for than there is ends in one line
// and status 1, never in an abort.
int main(int argc, char** argv) {
    try {
        return Dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("marlup-sfx: out of memory\n", stderr);
        return 1;
    }
}

// marlup-sfx: builds, inspects and runs self-extractors on this machine.
#include <cstdio>
#include <cstring>

#include "marlup-sfx/commands.h"

namespace {

const char kUsage[] =
    "usage: marlup-sfx COMMAND [ARGS]\n"
    "\n"
    "  build --stub STUB --zip IN.zip -o OUT.exe [options]   make a self-extractor\n"
    "  info FILE                                             show its configuration\n"
    "  run FILE [ARGS...]                                    run it on this machine\n"
    "\n"
    "`marlup-sfx COMMAND --help` tells more.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "build")) return CommandBuild(argc - 2, argv + 2);
    if (!std::strcmp(command, "info")) return CommandInfo(argc - 2, argv + 2);
    if (!std::strcmp(command, "run")) return CommandRun(argc - 2, argv + 2);
    std::fprintf(stderr, "marlup-sfx: unknown command '%s'\n%s", command, kUsage);
    return 1;
}

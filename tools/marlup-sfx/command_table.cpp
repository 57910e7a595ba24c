// The dispatcher: the table of commands, the overview, --version, and the
// one place where help, usage errors and failures are printed.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/terminal_text.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/tool_error.h"

#ifndef MARLUP_VERSION
#define MARLUP_VERSION "unknown"
#endif

namespace sfxtool {

namespace {

// The overview lists the commands in this order, and Find returns the first entry whose name
// matches.
const Command kCommands[] = {
    {"build", "build (--from DIR | --zip IN.zip) -o OUT.exe [options]",
     "make a self-extractor from a folder or a ready ZIP archive", BuildHelp, CommandBuild},
    {"info", "info [--codepage N] FILE", "show its configuration and whether the file agrees with it", InfoHelp, CommandInfo},
    {"list", "list [--codepage N] FILE", "list its members as it will meet them", ListHelp, CommandList},
    {"verify", "verify [--password-file FILE] [--codepage N] FILE", "check it whole, as it checks itself",
     VerifyHelp, CommandVerify},
    {"run", "run [--codepage N] FILE [ARGS...]", "run it on this machine", RunHelp, CommandRun},
};

std::string Overview() {
    std::string text = "usage: marlup-sfx COMMAND [ARGS]\n       marlup-sfx --version\n\n";
    for (const Command& c : kCommands) text += "  " + std::string(c.usage) + "\n        " + c.summary + "\n";
    text +=
        "\n"
        "`marlup-sfx COMMAND --help` describes every option, with examples:\n"
        "  marlup-sfx build --from dist -o setup.exe --folder 'C:\\Demo' --unattended\n"
        "  marlup-sfx verify setup.exe\n"
        "  marlup-sfx run setup.exe /AUTO /tmp/demo\n"
        "\n"
        "Exit status: 0 done; 1 for every failure, usage errors included, each told\n"
        "in one line on standard error (`run` ends with the self-extractor's own).\n";
    return text;
}

void PrintError(const std::string& text) {
    // Escaped because the text may carry file names and arguments exactly as they were given.
    std::fprintf(stderr, "marlup-sfx: %s\n", terminal_text::Escape(text).c_str());
}

// What failed, then (for a command line it cannot take) how it is used.
int Failed(const ToolError& failure, const Command* command) {
    // Flushed first so that whatever the command already printed comes before its error when both
    // streams go to one terminal.
    std::fflush(stdout);
    for (const std::string& line : failure.details) PrintError(line);
    PrintError(failure.what());
    // Only a usage error adds usage: the command's own synopsis once a command has been found,
    // otherwise the whole overview.
    if (dynamic_cast<const UsageError*>(&failure)) {
        if (command)
            std::fprintf(stderr, "usage: marlup-sfx %s\n`marlup-sfx %s --help` describes every option\n", command->usage,
                         command->name);
        else
            std::fputs(Overview().c_str(), stderr);
    }
    return 1;
}

const Command* Find(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

int RunTool(int argc, char** argv) {
    // Declared outside the try so that Failed can name the command; it stays null for errors
    // raised before the lookup.
    const Command* command = nullptr;
    try {
        if (argc < 2) ThrowUsageError("which command?");
        const std::string first = argv[1];
        if (first == "--help" || first == "-h") {
            std::fputs(Overview().c_str(), stdout);
            return 0;
        }
        if (first == "--version") {
            std::printf("marlup-sfx %s\n", MARLUP_VERSION);
            return 0;
        }
        // Any other option in the command's place is refused, while a lone "-" is looked up as a
        // command name and fails there.
        if (first.size() > 1 && first[0] == '-') ThrowUsageError("unknown option '" + first + "'");
        command = Find(first);
        if (!command) ThrowUsageError("unknown command '" + first + "'");
        Arguments args(argc - 2, argv + 2);
        try {
            return command->run(args);
        } catch (const HelpRequested&) {
            std::printf("usage: marlup-sfx %s\n%s", command->usage, command->help().c_str());
            return 0;
        }
    } catch (const ToolError& failure) {
        return Failed(failure, command);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        PrintError("out of memory");
        return 1;
    }
}

int RunToolCommand(const char* name, std::vector<std::string> args) {
    // Builds argv the way main receives it, with a closing null. The pointers stay valid because
    // args outlives RunTool, and Arguments copies them into strings.
    std::vector<char*> argv = {const_cast<char*>("marlup-sfx"), const_cast<char*>(name)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null.
    return RunTool(int(argv.size()) - 1, argv.data());
}

}  // namespace sfxtool

// marlup-sfx's commands, in one table that drives both the dispatch and the
// usage text. Every command reads its arguments through Arguments
// (command_line.h) and reports every failure by throwing (tool_error.h);
// the dispatcher alone prints help, usage and errors.
#pragma once
#include <span>
#include <string>
#include <vector>

namespace sfxtool {

class Arguments;

struct Command {
    const char* name;
    const char* usage;    // the command's synopsis, after "marlup-sfx "
    const char* summary;  // what it does, one line for the overview
    std::string (*help)();  // what --help prints after the usage line
    int (*run)(Arguments& args);  // returns the exit status on success
};

std::span<const Command> Commands();

// The whole tool: argv as main receives it; returns the exit status.
int RunTool(int argc, char** argv);
// `marlup-sfx NAME ARGS...` in this process (tests, fuzz targets).
int RunToolCommand(const char* name, std::vector<std::string> args);

int CommandBuild(Arguments& args);   // build.cpp
int CommandInfo(Arguments& args);    // info.cpp
int CommandList(Arguments& args);    // list.cpp
int CommandVerify(Arguments& args);  // verify.cpp
int CommandRun(Arguments& args);     // run.cpp
std::string BuildHelp();
std::string InfoHelp();
std::string ListHelp();
std::string VerifyHelp();
std::string RunHelp();

}  // namespace sfxtool

// marlup-sfx as people run it: the built program in a process of its own,
// with its own current folder, environment additions and standard input,
// and no controlling terminal (so that nothing can stop to ask on one).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs build/bin/marlup-sfx with the arguments. `env` holds NAME=VALUE
// additions to the environment.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& env = {});
// Runs any program (found on PATH) the same way.
ToolRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                   const std::vector<std::string>& env = {});

std::filesystem::path ToolPath();
std::filesystem::path StubFile(const char* name = "marlupsfx.exe");

// A fresh, empty folder for one test (removed with the others at the end).
std::filesystem::path FreshFolder(const std::string& name);

void WriteText(const std::filesystem::path& path, const std::string& bytes);
std::string ReadText(const std::filesystem::path& path);
// Every entry under root as "name" or "name/" (folders), with the contents
// of files, sorted: two trees compare equal when they hold the same.
std::vector<std::pair<std::string, std::string>> TreeOf(const std::filesystem::path& root);

/*
 * Gives the tool tests child processes and scratch files: RunProgram runs any program with stdin
 * read from a file and stdout and stderr captured to files, and RunTool runs the built marlup-sfx
 * through it. Every folder handed out lives under one scratch root, made on first use and removed
 * with all its contents when static objects are destroyed at exit.
 */
#include "support/tool_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/scratch.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

const fs::path& ScratchRoot() {
    struct Root {
        fs::path dir;
        Root() {
            dir = MakeScratchFolder("tool");
        }
        ~Root() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    };
    static Root root;
    return root.dir;
}

}  // namespace

fs::path ToolPath() { return fs::path(MARLUP_BIN_DIR) / "marlup-sfx"; }
fs::path StubFile(const char* name) { return fs::path(MARLUP_BIN_DIR) / name; }

// A serial suffix keeps names apart: two calls with "io" give io-1, then io-2.
fs::path FreshFolder(const std::string& name) {
    static int serial = 0;
    fs::path dir = ScratchRoot() / (name + "-" + std::to_string(++serial));
    fs::create_directories(dir);
    return dir;
}

void WriteText(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pairs each relative path with its contents, marks folders by a trailing slash and empty
// contents, and sorts the pairs so the walk's order doesn't matter: a folder a holding b.txt gives
// ("a/", "") then ("a/b.txt", its text).
std::vector<std::pair<std::string, std::string>> TreeOf(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            tree.emplace_back(name + "/", "");
        else
            tree.emplace_back(name, ReadText(entry.path()));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

ToolRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                   const std::vector<std::string>& env) {
    const fs::path dir = FreshFolder("io");
    const std::string in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
    WriteText(in, input);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const std::string& add : env) {
        // The key keeps its '=', so "PATH=/x" replaces PATH but leaves PATHEXT alone.
        const std::string key = add.substr(0, add.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                          environment.end());
        environment.push_back(add);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Flushed before fork so output still in buffers isn't written a second time by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: a password prompt cannot wait on one
        const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0), dup2(o, 1), dup2(e, 2);
        execvpe(args[0], args.data(), envp.data());
        // _exit on a failed exec skips the child's copy of the static destructors, which would
        // otherwise remove the scratch root.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ToolRun run;
    // A child ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {ToolPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, input, env);
}

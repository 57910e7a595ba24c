// Starting programs and temporary folders on the host (host_process.h).
#include "platform/host/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/host/host_platform.h"

extern char** environ;

namespace {

HostProcessState state;

// A program handed back: a real child, or one a test answered for.
struct HostProcess {
    pid_t pid = -1;
    bool ended = false;
    uint32_t exitCode = 0;
};

// Folders nested deeper than this stay, with the folders above them, as on
// Windows.
constexpr unsigned kMaxTreeDepth = 128;

// Empties the open folder dir. Every entry is reached relative to its
// parent's descriptor, never by a path built again: a folder is opened
// without following a link, so one that was swapped for a link since it
// was listed is removed as the link it now is, and nothing outside the
// tree is ever opened. shown is the folder's host path, for the test hook.
void EmptyHostFolder(int dir, const std::string& shown, unsigned depth) {
    std::vector<std::string> names;
    int listing = dup(dir);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return;
    }
    while (dirent* entry = readdir(d))
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
    closedir(d);
    for (const std::string& name : names) {
        // A file, or a link itself: never what it points at.
        if (unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
        if (state.beforeFolderOpened) state.beforeFolderOpened(shown + "/" + name);
        int child = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            // Swapped for a link (or a file) since: removed as that.
            if (errno == ELOOP || errno == ENOTDIR) unlinkat(dir, name.c_str(), 0);
            continue;
        }
        if (depth < kMaxTreeDepth) EmptyHostFolder(child, shown + "/" + name, depth + 1);
        close(child);
        unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
}

void RemoveHostTree(const std::string& path) {
    int top = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) {
        if (errno == ELOOP || errno == ENOTDIR) unlink(path.c_str());  // not a folder: the entry itself
        return;
    }
    EmptyHostFolder(top, path, 0);
    close(top);
    rmdir(path.c_str());
}

}  // namespace

HostProcessState& HostProcesses() { return state; }
void HostResetProcesses() { state = HostProcessState(); }

std::vector<std::string> HostCommandWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) return words;
        std::string word;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '\\') {
                size_t run = 0;
                while (i + run < line.size() && line[i + run] == '\\') ++run;
                bool beforeQuote = i + run < line.size() && line[i + run] == '"';
                word.append(beforeQuote ? run / 2 : run, '\\');
                i += run;
                if (beforeQuote && run % 2) {
                    word += '"';
                } else {
                    --i;
                }
                continue;
            }
            if (line[i] == '"') {
                quoted = !quoted;
                continue;
            }
            word += line[i];
        }
        words.push_back(word);
    }
}

// The command's words go to the program as they are: no shell sees them, so
// a path among them, whatever its name holds, is one argument. The program
// is the one named, found on the imitated drives: as on Windows, nothing is
// searched for it.
uint32_t PlatStartProgram(const char* program, char* commandLine, const char* folder, PlatProcess* process) {
    state.starts.push_back({program, commandLine, folder ? folder : "", process != nullptr});
    if (state.startHook) {
        HostStartAnswer answer = state.startHook(state.starts.back());
        if (answer.status > 31 && process) *process = new HostProcess{-1, true, answer.exitCode};
        return answer.status;
    }
    std::string hostProgram = HostPathFromWindows(program);
    if (hostProgram.empty() || hostProgram[0] != '/') return 3;  // ERROR_PATH_NOT_FOUND
    std::string hostFolder;
    if (folder) {
        hostFolder = HostPathFromWindows(folder);
        if (hostFolder.empty()) return 3;
    }
    // CreateProcess fails at once for a program that is not there. A spawn
    // reports that only where the system's own spawn does (an emulator's
    // may start a child that then fails), so look first.
    struct stat info;
    if (stat(hostProgram.c_str(), &info) != 0) return errno == ENOTDIR ? 3 : 2;
    // A folder is no program: CreateProcess refuses it, whichever way it is
    // started, and so must the host, whatever an emulated spawn says.
    if (!S_ISREG(info.st_mode)) return 5;  // ERROR_ACCESS_DENIED
    // Windows runs a program without an execute permission. A program
    // handed back is one an installer has just unpacked, which has none
    // here: it is given its owner's. The archive tool is the user's own
    // installed program, whose permissions are left alone.
    if (process && !(info.st_mode & S_IXUSR)) chmod(hostProgram.c_str(), info.st_mode | S_IXUSR);
    std::vector<std::string> words = HostCommandWords(commandLine);
    if (words.empty()) words.push_back(hostProgram);
    words[0] = hostProgram;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, hostFolder.c_str());
    pid_t pid;
    int error = posix_spawn(&pid, hostProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    switch (error) {
    case 0:
        state.started.push_back(int(pid));
        if (process) *process = new HostProcess{pid};
        return 33;
    case ENOMEM:
    case EAGAIN: return 0;     // out of resources
    case ENOENT: return 2;     // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;    // ERROR_PATH_NOT_FOUND
    case EACCES: return 5;     // ERROR_ACCESS_DENIED
    case ENOEXEC: return 11;   // ERROR_BAD_FORMAT
    default: return 31;        // ERROR_GEN_FAILURE
    }
}

bool PlatWaitProcessOrMessage(PlatProcess process) {
    HostProcess* p = static_cast<HostProcess*>(process);
    ++state.waits;
    // Look for messages now and then, as the system wakes a waiting thread
    // for them; the logic then empties the queue and waits again.
    for (int i = 0; !p->ended && i < 5; ++i) {
        int status = 0;
        pid_t got = waitpid(p->pid, &status, WNOHANG);
        if (got == p->pid || (got < 0 && errno != EINTR)) {
            p->ended = true;
            p->exitCode = got == p->pid && WIFEXITED(status) ? uint32_t(WEXITSTATUS(status))
                          : got == p->pid && WIFSIGNALED(status) ? uint32_t(128 + WTERMSIG(status))
                                                                  : 0;
            break;
        }
        if (!Host().windows.queue.empty()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p->ended ? 1 : 0;
}

uint32_t PlatProcessExitCode(PlatProcess process) { return static_cast<HostProcess*>(process)->exitCode; }

void PlatCloseProcess(PlatProcess process) {
    HostProcess* p = static_cast<HostProcess*>(process);
    // A program not waited for runs on; it is reaped when it ends.
    if (!p->ended && p->pid > 0) std::thread([pid = p->pid] { waitpid(pid, nullptr, 0); }).detach();
    delete p;
}

int PlatCreateTemporaryFolder(char* path, uint32_t size) {
    std::string root = state.temporaryRoot;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/mlpXXXXXX";
    if (!mkdtemp(pattern.data())) return 0;
    std::string windows = WindowsPathFromHost(pattern);
    if (windows.empty() || windows.size() + 1 > size) {
        rmdir(pattern.c_str());
        return 0;
    }
    std::memcpy(path, windows.c_str(), windows.size() + 1);
    state.temporaryFolders.push_back(windows);
    return 1;
}

void PlatRemoveTree(const char* folder) {
    state.removedTrees.push_back(folder);
    std::string host = HostPathFromWindows(folder);
    if (!host.empty()) RemoveHostTree(host);
}

// Windows paths on the host's file system.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/host/host_internal.h"

namespace {

HostMachine& machine = hostMachine;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\\\\server\\share\\rest" -> the share's host folder and "rest"; false
// when the path is no UNC name or the share is not one of the machine's.
bool SplitUncPath(const std::string& path, std::string* root, std::string* rest) {
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
    size_t server = 2;
    size_t share = server;
    while (share < path.size() && !IsSeparator(path[share])) ++share;
    if (share == server || share == path.size()) return false;
    size_t end = share + 1;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == share + 1) return false;
    std::string key = "\\\\" + HostLower(path.substr(server, share - server)) + "\\" +
                      HostLower(path.substr(share + 1, end - share - 1));
    for (const auto& [name, folder] : machine.uncRoots) {
        std::string k = HostLower(name);
        for (char& c : k)
            if (c == '/') c = '\\';
        if (k == key) {
            *root = folder;
            *rest = end < path.size() ? path.substr(end) : std::string("/");
            return true;
        }
    }
    return false;
}

}  // namespace

std::string HostPathFromWindows(const std::string& path) {
    std::string rest = path;
    std::string root;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A UNC name reaches only the shares the machine has.
        if (!SplitUncPath(path, &root, &rest)) return std::string();
    } else if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        char letter = char(std::toupper(static_cast<unsigned char>(rest[0])));
        auto it = machine.driveRoots.find(letter);
        if (it == machine.driveRoots.end()) return std::string();
        root = it->second;
        rest = rest.substr(2);
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "/" + rest;
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/') &&
               !(rest.size() > 1 && (rest[1] == '\\' || rest[1] == '/'))) {
        // Rooted on the current drive.
        auto it = machine.driveRoots.find(machine.currentDrive);
        if (it == machine.driveRoots.end()) return std::string();
        root = it->second;
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (root.empty()) return rest;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + rest;
}

std::string WindowsPathFromHost(const std::string& hostPath) {
    char letter = 0;
    size_t best = 0;
    for (const auto& [drive, root] : machine.driveRoots) {
        std::string r = root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        bool inside = r == "/" || hostPath == r ||
                      (hostPath.compare(0, r.size(), r) == 0 && hostPath[r.size()] == '/');
        if (inside && (letter == 0 || r.size() > best)) {
            letter = drive;
            best = r.size();
        }
    }
    if (!letter) return std::string();
    std::string rest = best == 1 ? hostPath : hostPath.substr(best);
    for (char& c : rest)
        if (c == '/') c = '\\';
    if (rest.empty()) rest = "\\";
    return std::string(1, letter) + ":" + rest;
}


std::string HostExistingPath(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty() || lstat(hostPath.c_str(), &st) == 0) return hostPath;
    std::string found = hostPath[0] == '/' ? "/" : "";
    size_t at = hostPath[0] == '/' ? 1 : 0;
    while (at <= hostPath.size()) {
        size_t slash = hostPath.find('/', at);
        if (slash == std::string::npos) slash = hostPath.size();
        std::string step = hostPath.substr(at, slash - at);
        if (!step.empty()) {
            std::string candidate = found + step;
            if (lstat(candidate.c_str(), &st) != 0) {
                DIR* dir = opendir(found.empty() ? "." : found.c_str());
                if (!dir) return hostPath;
                std::string match;
                while (dirent* entry = readdir(dir))
                    if (strcasecmp(entry->d_name, step.c_str()) == 0) {
                        match = entry->d_name;
                        break;
                    }
                closedir(dir);
                if (match.empty()) return hostPath;
                candidate = found + match;
            }
            found = candidate;
            if (slash < hostPath.size()) found += '/';
        }
        at = slash + 1;
    }
    return found;
}

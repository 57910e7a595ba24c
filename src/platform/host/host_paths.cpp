// Windows paths on the host's file system.
#include <cctype>

#include "platform/host/host_internal.h"

namespace {
HostMachine& machine = hostMachine;
}  // namespace

std::string HostPathFromWindows(const std::string& path) {
    std::string rest = path;
    std::string root;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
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


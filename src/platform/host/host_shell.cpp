// The host's stand-ins for the shell's folder browser, the registry and
// the keyboard.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_internal.h"

namespace {
HostMachine& machine = hostMachine;
}  // namespace

void PlatLoadShell(ShellEntryPoints* entries) {
    static int shell[4];
    if (!machine.shell.available) {
        *entries = ShellEntryPoints{};
        return;
    }
    *entries = ShellEntryPoints{&shell[0], &shell[1], &shell[2], &shell[3]};
}

void PlatUnloadShell(ShellEntryPoints* entries) { *entries = ShellEntryPoints{}; }

void* PlatShellAllocator(const ShellEntryPoints& shell) {
    if (!shell.getMalloc || machine.shell.allocatorFails) return nullptr;
    ++machine.shell.allocatorsTaken;
    return &machine.shell.items;
}

void* PlatShellBrowse(const ShellEntryPoints&, const ShellBrowseRequest& request) {
    std::optional<std::string> chosen =
        machine.shell.browseHook ? machine.shell.browseHook(request) : HostAskFolderOnTerminal(request);
    if (!chosen) return nullptr;
    // The item's display name, as the browser fills it.
    std::string name = chosen->substr(chosen->find_last_of("\\/") + 1);
    std::snprintf(request.displayName, 260, "%s", name.c_str());
    std::string path = *chosen;
    // A host folder is one of the imitated machine's folders; outside every
    // drive it has no file-system path there.
    if (!path.empty() && path[0] == '/') path = WindowsPathFromHost(path);
    machine.shell.items.push_back(std::make_unique<HostShellItem>(HostShellItem{path}));
    ++machine.shell.itemsGiven;
    return machine.shell.items.back().get();
}

int PlatShellItemPath(const ShellEntryPoints&, void* item, char* path) {
    const std::string& p = static_cast<HostShellItem*>(item)->path;
    // The system's path buffer holds 260 characters with the terminator.
    if (p.empty() || p.size() >= 260) return 0;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return 1;
}

void PlatShellFree(void*, void*) { ++machine.shell.itemsFreed; }
void PlatShellRelease(void*) { ++machine.shell.allocatorsReleased; }

// A value whose program is a host path (/usr/local/bin/marlup "%1", or the
// path in double quotes) gets the program's Windows form, in double quotes,
// as a registry value would hold it.
std::map<std::string, std::string> HostClassesRootFromEnvironment() {
    std::map<std::string, std::string> values;
    const char* tool = std::getenv("MARLUP_ARCHIVE_TOOL");
    if (!tool) return values;
    std::string value = tool;
    bool quoted = value.size() > 1 && value[0] == '"';
    size_t start = quoted ? 1 : 0;
    size_t end = value.find(quoted ? '"' : ' ', start);
    if (end == std::string::npos) end = value.size();
    std::string program = value.substr(start, end - start);
    if (!program.empty() && program[0] == '/') {
        // Z: is the host's root on every imitated machine. (The machine is
        // being made when this runs: its drives cannot be asked.)
        std::string windows = "Z:" + program;
        for (char& c : windows)
            if (c == '/') c = '\\';
        value = "\"" + windows + "\"" + value.substr(std::min(value.size(), end + (quoted ? 1 : 0)));
    }
    values["marlup\\shell\\open\\command"] = value;
    return values;
}

int PlatClassesRootValue(const char* key, char* buffer, uint32_t size) {
    auto it = machine.shell.classesRoot.find(HostLower(key));
    // As the registry's read: a value that does not fit whole is not read.
    if (it == machine.shell.classesRoot.end() || it->second.size() + 1 > size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}

bool PlatShiftKeyDown() { return machine.shell.shiftDown; }

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "common/text.h"
#include "format/member_names.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_internal.h"

HostMachine hostMachine;
volatile sig_atomic_t hostInterruptPending = 0;

namespace {

HostMachine& machine = hostMachine;
// Blocks not yet released. A fatal error ends the program without teardown,
// and the process end reclaims its blocks; a new run in the same process
// (HostReset) does the same.
std::unordered_set<void*> liveBlocks;

void OnInterrupt(int) { hostInterruptPending = 1; }

}  // namespace

std::string HostLower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

HostMachine& Host() { return machine; }

void HostReset() {
    HostCloseAllFiles();
    for (void* block : liveBlocks) std::free(block);
    liveBlocks.clear();
    machine = HostMachine();
    machine.files.driveRoots['Z'] = "/";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("MARLUP_DRIVE_") + letter;
        if (const char* root = std::getenv(name.c_str())) machine.files.driveRoots[letter] = root;
        // MARLUP_DRIVE_TYPE_A=2: a removable drive, such as the one a disk set is read from.
        std::string typeName = std::string("MARLUP_DRIVE_TYPE_") + letter;
        if (const char* type = std::getenv(typeName.c_str())) machine.files.driveTypes[letter] = uint32_t(std::atoi(type));
    }
    if (const char* cp = std::getenv("MARLUP_CODEPAGE")) machine.process.codePage = uint32_t(std::atoi(cp));
    hostInterruptPending = 0;
}

void HostInstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

// ---------------------------------------------------------------- process

const char* PlatCommandLine() { return machine.process.commandLine.c_str(); }
PlatInstance PlatInstanceHandle() { return &machine; }

uint32_t PlatModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    std::string path = machine.process.modulePath.substr(0, size - 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return uint32_t(path.size());
}

uint32_t PlatVersion() { return machine.process.versionWord; }
uint32_t PlatActiveCodePage() { return machine.process.codePage; }
void PlatQuietErrorMode() {}
void PlatExitProcess(uint32_t code) { std::exit(int(code)); }

// ---------------------------------------------------------------- memory

// A zero-sized block is a real block, as it is for the system's allocator.
void* PlatAlloc(uint32_t size) {
    if (HostFaultOnAlloc(size)) return nullptr;
    void* block = std::calloc(size ? size : 1, 1);
    if (block) liveBlocks.insert(block);
    return block;
}

void PlatFree(void* block) {
    if (!block) return;
    liveBlocks.erase(block);
    std::free(block);
}

size_t HostLiveBlocks() { return liveBlocks.size(); }

// ---------------------------------------------------------------- text

// The host's ANSI and OEM code pages are the same simulated page: the
// conversion leaves the bytes as they are.
// The simulated code page's double-byte characters: the lead-byte ranges of
// the East Asian pages; every other page is single-byte. In Unicode mode a
// character is a UTF-8 sequence, whatever the page.
const char* PlatCharNext(const char* text) {
    // A byte below 0x80 is a character of its own in every code page and in UTF-8.
    if (uint8_t(*text) < 0x80) return *text ? text + 1 : text;
    if (machine.process.unicode) return Utf8Next(text);
    if (!*text) return text;
    uint8_t b = uint8_t(*text);
    bool lead = false;
    switch (machine.process.codePage) {
    case 932: lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); break;
    case 936:
    case 949:
    case 950: lead = b >= 0x81 && b <= 0xFE; break;
    }
    return lead && text[1] ? text + 2 : text + 1;
}

bool PlatValidName(const char* name, uint32_t length) {
    return !machine.process.unicode || IsValidUtf8(name, length);
}

void PlatOemToAnsi(char*, uint32_t count) { machine.process.oemConversions.push_back(count); }


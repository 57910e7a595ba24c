// A whole run of a self-extractor on arbitrary content: configuration bits,
// the answers a person gives to every box and to the password prompt, and
// the archive itself. Whatever the input, the run must end, show its
// messages, write nothing outside the target folder, and never touch memory
// it does not own.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "container/startup.h"
#include "platform/host/host_platform.h"
#include "unit/sfx_fixture.h"

namespace {

const std::string& Root() {
    static std::string root = [] {
        char pattern[] = "/tmp/marlup-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return root;
}

void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// The drive holds the target folder and nothing else, before and after.
bool DriveHoldsOnlyTheTarget(const std::string& drive) {
    DIR* dir = opendir(drive.c_str());
    if (!dir) return false;
    bool only = true;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "target") only = false;
    }
    closedir(dir);
    return only;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    SfxImageRecipe recipe;
    // Bits the run reads; disk sets ask for removable disks this drive is not.
    uint32_t flags = uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8 | uint32_t(in.Byte()) << 16;
    recipe.flags = (flags & (kSfxOverwrite | kSfxPasswordPrompt | kSfxCrcFromSections)) | kSfxUnattended;
    std::vector<int> answers;
    for (int n = in.Byte() % 8; n > 0; --n) answers.push_back(1 + in.Byte() % 7);
    std::string password;
    for (int n = in.Byte() % 12; n > 0; --n) password += char(in.Byte() | 1);
    recipe.strings = {"", "", "", "", ""};
    if (in.at < size) recipe.archive.assign(data + in.at, data + size);
    std::vector<uint8_t> image = MakeSfxImage(recipe).bytes;

    std::string drive = Root() + "/drive";
    RemoveTree(drive);
    mkdir(drive.c_str(), 0755);
    mkdir((drive + "/target").c_str(), 0755);
    std::string sfx = Root() + "/fuzz.exe";
    std::ofstream(sfx, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               std::streamsize(image.size()));
    size_t blockAt = 0;
    while (std::memcmp(&image[blockAt], "VQD\x01sfx\x02", 8) != 0) ++blockAt;
    static uint8_t block[kConfigBlockSize];
    std::memcpy(block, &image[blockAt], kConfigBlockSize);

    HostReset();
    HostMachine& host = Host();
    host.driveRoots['C'] = drive;
    host.driveRoots['Q'] = Root();
    host.modulePath = "Q:\\fuzz.exe";
    host.virtualTime = true;
    size_t next = 0;
    host.messageBoxHook = [&](const HostMessageBoxRecord& r) {
        return next < answers.size() ? answers[next++] : SafeAnswer(r.flags);
    };
    int idle = 0;
    host.idleHook = [&](HostWindow* d) {
        // The password dialog gets the password; anything else, or a dialog
        // that keeps waiting, is closed.
        if (++idle < 4 && d->Child(402)) {
            HostType(d, 402, password);
            HostClick(d, 1);
        } else {
            HostClick(d, 2);
        }
    };
    ResetProcessState();
    LoadedConfigBlock = block;
    std::string commandLine = "\"Q:\\fuzz.exe\" /AUTO C:\\target";
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    // The run makes its own folder current; the fuzzer's paths are relative
    // to the folder it was started in.
    static int startFolder = open(".", O_RDONLY | O_DIRECTORY);
    if (RunSelfExtractor(buffer.data()) != 0) __builtin_trap();
    if (fchdir(startFolder) != 0) __builtin_trap();
    HostReset();
    if (!DriveHoldsOnlyTheTarget(drive)) __builtin_trap();
    return 0;
}

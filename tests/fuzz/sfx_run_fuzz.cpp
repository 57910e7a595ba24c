// A whole run of a self-extractor on arbitrary content: configuration bits,
// the start-up notice and caption, the command tail, the answers a person
// gives to every box (the disk prompts of a disk set included) and to the
// password prompt, and the archive itself. Whatever the input, the run must
// end, show its messages, write nothing outside the target folder, leave no
// file open, and never touch memory it does not own.
//
// The input, in order: three bytes of option bits (the first byte's bits
// that stand for no option of the original layout choose the installer
// bits, UTF-8 mode and the zone mark); a count and that many
// answers; a count and that many password bytes; a byte choosing the command
// tail and the length of its suffix, then the suffix; a count and that many
// bytes of notice text; a count and that many bytes of caption; the archive.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "container/startup.h"
#include "program/main_sequence.h"
#include "container/archive_state.h"
#include "platform/host/host_faults.h"
#include "container/installer_config.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_process.h"
#include "ui/main_dialog.h"
#include "support/sfx_fixture.h"

namespace {

const std::string& Root() {
    static std::string root = [] {
        // In TMPDIR when set: the target ends when its time is up, without
        // removing this folder, so the test run gives it one it removes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/marlup-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data()));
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

// The folder holds exactly these names, before and after.
bool FolderHoldsOnly(const std::string& folder, const std::set<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool only = true;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && !names.count(name)) only = false;
    }
    closedir(dir);
    return only;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // A text of up to limit - 1 bytes; zero bytes would end a configuration
    // string early, so they stand for another byte.
    std::string Text(int limit) {
        std::string s;
        for (int n = Byte() % limit; n > 0; --n) {
            uint8_t b = Byte();
            s += char(b ? b : 'x');
        }
        return s;
    }
};

// A suffix that keeps the folder argument inside the target: no dot, no
// separator, no quote, no colon.
std::string SafeSuffix(Reader& in, int length) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -";
    std::string s;
    for (int i = 0; i < length; ++i) s += kAlphabet[in.Byte() % (sizeof kAlphabet - 1)];
    return s;
}

std::string CommandTail(Reader& in) {
    uint8_t choice = in.Byte();
    std::string suffix = SafeSuffix(in, (choice >> 2) & 7);
    switch (choice & 3) {
    case 0: return " /AUTO C:\\target" + (suffix.empty() ? "" : "\\" + suffix);
    case 1: return " /auto \"C:\\target\\" + suffix + "\" /x";
    case 2: return " /NOAUTO " + suffix;
    default: return " " + suffix + " -info";
    }
}

// "Please insert disk N in drive A:." -> N; 0 for any other text.
int InsertedDisk(const std::string& text) {
    const std::string prefix = "Please insert disk ";
    if (text.rfind(prefix, 0) != 0) return 0;
    return std::atoi(text.c_str() + prefix.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    SfxImageRecipe recipe;
    uint32_t flags = uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8 | uint32_t(in.Byte()) << 16;
    recipe.flags = flags & (kSfxOverwrite | kSfxCustomCaption | kSfxPasswordPrompt | kSfxUnattended |
                            kSfxCrcFromSections | kSfxDiskSet | kSfxExeDiskFiles | kSfxCaptionAsTitle |
                            kSfxNoticeQuestion | kSfxNoticeOkCancel);
    // Byte 0's free bits: 0x01 run a program, 0x04 wait for it, 0x08 a
    // temporary folder, 0x20 exit codes, 0x40 UTF-8 mode, 0x80 no zone mark.
    const uint32_t extraBits[][2] = {{0x01, kSfxRunProgram}, {0x04, kSfxRunWait}, {0x08, kSfxTemporary},
                                     {0x20, kSfxExitCodes},  {0x40, kSfxUnicode}, {0x80, kSfxNoZoneMark}};
    for (const auto& bit : extraBits)
        if (flags & bit[0]) recipe.flags |= bit[1];
    const bool diskSet = recipe.flags & kSfxDiskSet;
    std::vector<int> answers;
    for (int n = in.Byte() % 8; n > 0; --n) answers.push_back(1 + in.Byte() % 7);
    std::string password = in.Text(12);
    std::string tail = CommandTail(in);
    std::string notice = in.Text(32);
    std::string caption = in.Text(16);
    // The configured folder is the target, so that a dialog that is not
    // unattended unzips there too.
    recipe.strings = {"C:\\target", "setup.exe /S", notice, caption, "info text"};
    if (in.at < size) recipe.archive.assign(data + in.at, data + size);
    std::vector<uint8_t> image = MakeSfxImage(recipe).bytes;

    // C: holds the target folder; the self-extractor sits on a drive of its
    // own (A:, a removable drive, for a disk set), with its disk files.
    std::string drive = Root() + "/drive";
    std::string media = Root() + "/media";
    RemoveTree(drive);
    RemoveTree(media);
    mkdir(drive.c_str(), 0755);
    mkdir((drive + "/target").c_str(), 0755);
    mkdir(media.c_str(), 0755);
    WriteBytes(media + "/fuzz.exe", image.data(), image.size());
    WriteBytes(media + "/fuzz.zip", recipe.archive.data(), recipe.archive.size());
    std::ofstream(media + "/.windows-label") << "PKBACK# 001\n";
    size_t blockAt = 0;
    while (std::memcmp(&image[blockAt], "VQD\x01sfx\x02", 8) != 0) ++blockAt;
    static uint8_t block[kConfigBlockSize];
    std::memcpy(block, &image[blockAt], kConfigBlockSize);

    HostReset();
    // A program the run starts is answered for, never started; temporary
    // folders are made under the fuzzer's own folder.
    const std::string temporary = Root() + "/tmp";
    RemoveTree(temporary);
    mkdir(temporary.c_str(), 0755);
    HostResetProcesses();
    HostProcesses().startHook = [](const HostProcessStart&) { return HostStartAnswer{33, 0}; };
    HostProcesses().temporaryRoot = temporary;
    HostMachine& host = Host();
    host.files.driveRoots['C'] = drive;
    host.files.driveRoots['Q'] = media;
    host.files.driveRoots['A'] = media;
    host.files.driveTypes['A'] = 2;
    host.process.modulePath = diskSet ? "A:\\fuzz.exe" : "Q:\\fuzz.exe";
    host.windows.virtualTime = true;
    size_t next = 0;
    host.windows.messageBoxHook = [&](const HostMessageBoxRecord& r) {
        int answer = next < answers.size() ? answers[next++] : SafeAnswer(r.flags);
        // The person at the drive puts the disk asked for in before OK.
        if (int disk = InsertedDisk(r.text); disk > 0 && answer == Id::Ok)
            std::ofstream(media + "/.windows-label") << "PKBACK# " << disk << "\n";
        return answer;
    };
    int idle = 0;
    bool unzipClicked = false;
    host.windows.idleHook = [&](HostWindow* d) {
        // The password dialog gets the password; the main dialog one click
        // on Unzip; anything else, or a dialog that keeps waiting, is closed.
        ++idle;
        if (idle < 6 && d->Child(kIdPasswordField)) {
            HostType(d, kIdPasswordField, password);
            HostClick(d, Id::Ok);
        } else if (idle < 6 && d->Child(kIdFolder) && !unzipClicked) {
            unzipClicked = true;
            HostClick(d, kIdUnzip);
        } else {
            HostClick(d, Id::Cancel);
        }
    };
    ResetProcessState();
    LoadedConfigBlock = block;
    std::string commandLine = "\"" + host.process.modulePath + "\"" + tail;
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    // The run makes its own folder current; the fuzzer's paths are relative
    // to the folder it was started in.
    static int startFolder = open(".", O_RDONLY | O_DIRECTORY);
    // The exit code is 0, unless exit codes were asked for: then it says
    // unpacked (or the program's own 0), cancelled or an error.
    const int exitCode = RunSelfExtractor(buffer.data());
    if (!(recipe.flags & kSfxExitCodes) ? exitCode != 0 : (exitCode < 0 || exitCode > 2)) __builtin_trap();
    if (fchdir(startFolder) != 0) __builtin_trap();
    // No output file outlives its run; the program's own file stays open
    // only when it ended without its teardown.
    if (Archive.OutputFile != kNoFile) __builtin_trap();
    if (HostOpenFiles() != (Archive.ArchiveFile != kNoFile ? 1u : 0u)) __builtin_trap();
    HostReset();
    if (!FolderHoldsOnly(drive, {"target"})) __builtin_trap();
    if (!FolderHoldsOnly(media, {"fuzz.exe", "fuzz.zip", ".windows-label"})) __builtin_trap();
    if (!FolderHoldsOnly(Root(), {"drive", "media", "tmp"})) __builtin_trap();
    // A temporary folder is removed with everything in it.
    if (!FolderHoldsOnly(temporary, {})) __builtin_trap();
    HostResetProcesses();
    return 0;
}

// Script commands for disk sets: the person at a removable drive who changes
// its disk, and who waits until the system sees the new disk's label.
//
//   insert-disk X: FOLDER  the drive X: now holds the disk whose files are in
//                          FOLDER (a Windows path; write '/' or '\\' between its
//                          steps), with its label from FOLDER's .windows-label file.
//                          Under Wine the drive is defined anew on FOLDER through
//                          the mount manager, as its configuration tool defines
//                          drives: the drive's link in dosdevices then points at
//                          FOLDER, its type stays removable, and the label is read
//                          again (Wine keeps a drive's label until the drive is
//                          defined again). The files of a running program stay
//                          where they are, as on a disk taken out of its drive.
//   wait-label X: TEXT     wait until the volume label of X:\ reads TEXT, as
//                          GetVolumeInformationA reports it
#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extra_commands.h"
#include "script.h"

namespace {

constexpr DWORD kPollMs = 50;

void Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "X:" -> "X:\\"; empty when the word names no drive.
std::string DriveRoot(const std::string& word) {
    if (word.size() != 2 || word[1] != ':' || !IsCharAlphaA(word[0])) return std::string();
    return word + "\\";
}

// Wine's mount manager request that defines a drive (its ddk/mountmgr.h):
// the fixed part, then the strings it points at.
struct MountManagerDrive {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
const DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

// The host path of a Windows path, from Wine; empty elsewhere.
std::string UnixPathOf(const std::string& path) {
    using UnixName = char*(CDECL*)(const WCHAR*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::string();
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], int(wide.size()))));
    char* name = unixName(wide.c_str());
    if (!name) return std::string();
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

int InsertDisk(const ScriptLine& line, DWORD, std::string* why) {
    if (line.words.size() != 2 || !line.settings.empty()) {
        *why = "insert-disk takes a drive and a folder";
        return 2;
    }
    const std::string root = DriveRoot(line.words[0]);
    if (root.empty()) {
        *why = "not a drive: " + Quote(line.words[0]);
        return 2;
    }
    const std::string& folder = line.words[1];
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    const std::string unixFolder = UnixPathOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || unixFolder.empty()) {
        *why = "no disk folder " + Quote(folder) + (unixFolder.empty() ? " on a Wine drive" : "");
        return 1;
    }
    std::vector<char> request(sizeof(MountManagerDrive) + unixFolder.size() + 1, 0);
    auto* drive = reinterpret_cast<MountManagerDrive*>(request.data());
    drive->size = ULONG(request.size());
    drive->type = DRIVE_REMOVABLE;
    drive->letter = WCHAR(std::tolower(static_cast<unsigned char>(root[0])));
    drive->mountPointOffset = sizeof(MountManagerDrive);
    std::memcpy(request.data() + sizeof(MountManagerDrive), unixFolder.c_str(), unixFolder.size() + 1);
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD returned = 0;
    const BOOL defined = manager != INVALID_HANDLE_VALUE &&
                         DeviceIoControl(manager, kDefineUnixDrive, request.data(), DWORD(request.size()), nullptr,
                                         0, &returned, nullptr);
    const DWORD error = GetLastError();
    if (manager != INVALID_HANDLE_VALUE) CloseHandle(manager);
    if (!defined) {
        *why = "the mount manager did not define " + line.words[0] + ": error " + std::to_string(error);
        return 1;
    }
    Say("insert-disk " + line.words[0] + " " + Quote(folder));
    return 0;
}

// The volume label of a drive root; *read is false when none can be read (no disk).
std::string LabelOf(const std::string& root, bool* read) {
    char label[MAX_PATH + 1] = "";
    *read = GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) != 0;
    return *read ? std::string(label) : std::string();
}

int WaitLabel(const ScriptLine& line, DWORD timeoutMs, std::string* why) {
    if (line.words.size() != 2 || !line.settings.empty()) {
        *why = "wait-label takes a drive and a label";
        return 2;
    }
    const std::string root = DriveRoot(line.words[0]);
    if (root.empty()) {
        *why = "not a drive: " + Quote(line.words[0]);
        return 2;
    }
    const DWORD start = GetTickCount();
    bool read = false;
    std::string label;
    while ((label = LabelOf(root, &read)) != line.words[1] || !read) {
        if (GetTickCount() - start > timeoutMs) {
            *why = "the label of " + line.words[0] + " is " + (read ? Quote(label) : std::string("unreadable")) +
                   " after " + std::to_string(timeoutMs / 1000) + " s, expected " + Quote(line.words[1]);
            return 1;
        }
        Sleep(kPollMs);
    }
    Say("label " + line.words[0] + " " + Quote(label));
    return 0;
}

const ExtraCommandRegistration kInsertDisk("insert-disk", InsertDisk);
const ExtraCommandRegistration kWaitLabel("wait-label", WaitLabel);

}  // namespace

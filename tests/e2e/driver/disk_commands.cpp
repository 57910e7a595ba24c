// Script commands for disk sets: the person at a removable drive who changes
// its disk, and who waits until the system sees the new disk's label.
//
//   insert-disk X: FOLDER  the drive X: now holds the disk whose files are in
//                          FOLDER (a Windows path; write '/' or '\\' between
//                          its steps): every file of X:\ is removed, FOLDER's
//                          files (its label file .windows-label included) are
//                          copied there. FOLDER "none" leaves the drive empty.
//   wait-label X: TEXT     wait until the volume label of X:\ reads TEXT, as
//                          GetVolumeInformationA reports it (Wine keeps a label
//                          for a few seconds after the disk changed)
#include <windows.h>

#include <cstdio>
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

// The plain files of a folder (no sub-folders), hidden ones included.
bool FilesOf(const std::string& folder, std::vector<std::string>* names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names->push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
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
    std::vector<std::string> old;
    if (!FilesOf(root.substr(0, 2), &old)) {
        *why = "cannot list " + root;
        return 1;
    }
    for (const std::string& name : old) {
        const std::string path = root + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str())) {
            *why = "cannot remove " + Quote(path) + ": error " + std::to_string(GetLastError());
            return 1;
        }
    }
    const std::string& folder = line.words[1];
    if (folder != "none") {
        std::vector<std::string> names;
        if (!FilesOf(folder, &names) || names.empty()) {
            *why = "no disk files in " + Quote(folder);
            return 1;
        }
        for (const std::string& name : names)
            if (!CopyFileA((folder + "\\" + name).c_str(), (root + name).c_str(), FALSE)) {
                *why = "cannot copy " + Quote(name) + " to " + root + ": error " + std::to_string(GetLastError());
                return 1;
            }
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

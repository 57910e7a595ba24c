// The files and folders under a folder, as members of the archive to be
// made: names relative to it with '/' separators, in the code page the
// self-extractor will see, checked against what it and Windows accept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "marlup-sfx/codepage.h"

namespace sfxtool {

struct SourceEntry {
    std::string path;      // on this machine
    std::string name;      // UTF-8, relative, '/' separators; a folder's ends in '/'
    std::string zipName;   // the same in the code page: what the archive holds
    bool folder = false;
    uint64_t size = 0;
    int64_t mtime = 0;     // seconds since 1970
    // The file the scan saw, so that the read opens that one and no other.
    uint64_t device = 0;
    uint64_t inode = 0;
    bool viaLink = false;  // reached through a symbolic link (--follow-symlinks)
};

// A file the scan passes over: the one named `name` in the folder with
// that device and inode, however the path to it is spelled.
struct LeftOutFile {
    uint64_t folderDevice = 0;
    uint64_t folderInode = 0;
    std::string name;
    std::string shown;  // as the caller names it
    mutable bool met = false;  // set when the scan passed it over
};

struct ScanOptions {
    const CodePage* codePage = nullptr;
    bool followSymlinks = false;  // store what a link points to; refuse links otherwise
};

// The longest name the self-extractor takes, in bytes of the code page.
constexpr size_t kMaxMemberName = 200;

// Every entry under root (not root itself), sorted by name byte for byte,
// so that a folder comes right before what it holds. Throws ToolError naming
// the first entry that cannot be stored and why. The files of `leaveOut`
// are passed over wherever the scan meets them.
std::vector<SourceEntry> ScanFolder(const std::string& root, const ScanOptions& options,
                                    const std::vector<LeftOutFile>& leaveOut = {});

// Why a name step (one file or folder name) cannot be a Windows name, or ""
// when it can.
std::string WindowsNameProblem(const std::string& step);

}  // namespace sfxtool

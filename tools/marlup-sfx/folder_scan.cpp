/*
 * Walks a folder tree depth first and turns each file and folder under it into a SourceEntry,
 * throwing ToolError at the first one that cannot be stored. ScanFolder checks the root, seeds the
 * walk's ancestors with it and calls Folder. Folder lists a folder, drops the dot entries and the
 * left-out files, sorts the rest and hands each to Entry. Entry checks the entry's kind, size and
 * name, converts the name to the code page, records the entry and, for a folder, recurses through
 * Folder. The ancestors set is shared across that recursion and holds only the folders on the
 * current path.
 */
#include "marlup-sfx/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

struct Walk {
    const ScanOptions& options;
    const std::vector<LeftOutFile>& leaveOut;
    std::vector<SourceEntry> entries;
    // The folders from the root down to the one being read, by device and
    // inode: a followed link that leads back into one of them is a loop.
    std::set<std::pair<dev_t, ino_t>> ancestors;

    void Folder(const std::string& path, const std::string& name, const struct stat& folder);
    void Entry(const std::string& path, const std::string& name);
};

// The device names Windows keeps in every folder, with or without an
// extension: CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (also with the
// superscript digits, as the ANSI code page's byte or as UTF-8), CONIN$ and
// CONOUT$. Blanks before the extension do not change the name.
bool IsDeviceName(const std::string& step) {
    // Only the part before the first dot counts, with trailing blanks dropped: "con .txt.gz" is
    // CON.
    std::string base = step.substr(0, step.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames)
        if (base == n) return true;
    // Exactly one suffix after COM or LPT is accepted: "COM1" is a device name, "COM10" is not.
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    const std::string digit = base.substr(3);
    static const char* const kDigits[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    for (const char* d : kDigits)
        if (digit == d) return true;
    return false;
}

void Refuse(const std::string& path, const std::string& why) { ThrowToolError(path + ": " + why); }

void Walk::Entry(const std::string& path, const std::string& name) {
    struct stat st;
    // lstat comes first so that a link is seen as a link. Once stat has followed it, the entry
    // describes the target, including the target's device and inode.
    if (lstat(path.c_str(), &st) != 0) Refuse(path, std::string("cannot read: ") + std::strerror(errno));
    const bool viaLink = S_ISLNK(st.st_mode);
    if (viaLink) {
        if (!options.followSymlinks)
            Refuse(path, "is a symbolic link; give --follow-symlinks to store what it points to");
        if (stat(path.c_str(), &st) != 0)
            Refuse(path, std::string("is a symbolic link that cannot be followed: ") + std::strerror(errno));
    }
    // Only the last step is checked here, because every folder above it was checked when the walk
    // entered it. For a top-level name rfind gives npos, and npos + 1 wraps to 0, so the whole
    // name is taken.
    const std::string problem = WindowsNameProblem(name.substr(name.rfind('/') + 1));
    if (!problem.empty()) Refuse(path, problem);

    SourceEntry entry;
    entry.path = path;
    entry.mtime = int64_t(st.st_mtime);
    entry.device = uint64_t(st.st_dev);
    entry.inode = uint64_t(st.st_ino);
    entry.viaLink = viaLink;
    if (S_ISDIR(st.st_mode)) {
        entry.folder = true;
        entry.name = name + "/";
    } else if (S_ISREG(st.st_mode)) {
        entry.name = name;
        entry.size = uint64_t(st.st_size);
        if (entry.size > UINT32_MAX) Refuse(path, "is 4 GiB or larger; the self-extractor reads only 32-bit sizes");
    } else {
        Refuse(path, "is a special file (a device, FIFO or socket); only files and folders can be stored");
    }

    std::string why;
    if (!options.codePage->FromUtf8(entry.name, &entry.zipName, &why, true))
        Refuse(path, "the name " + WithUnicodeHint(why));
    if (entry.zipName.size() > kMaxMemberName)
        Refuse(path, "the name in the archive, '" + entry.name + "', takes " + std::to_string(entry.zipName.size()) +
                         " bytes; the self-extractor takes at most " + std::to_string(kMaxMemberName));
    const bool folder = entry.folder;
    entries.push_back(std::move(entry));
    if (folder) {
        // Insert fails when this folder's device and inode are already on the current path.
        // Because the pair is erased after the recursion, a folder reached from two different
        // branches is walked twice rather than refused.
        if (!ancestors.insert({st.st_dev, st.st_ino}).second)
            Refuse(path, "is a symbolic link to a folder that holds it (a loop)");
        Folder(path, name, st);
        ancestors.erase({st.st_dev, st.st_ino});
    }
}

void Walk::Folder(const std::string& path, const std::string& name, const struct stat& folder) {
    DIR* dir = opendir(path.c_str());
    if (!dir) Refuse(path, std::string("cannot read the folder: ") + std::strerror(errno));
    std::vector<std::string> children;
    // readdir returns null both at the end and on failure, and sets errno only on failure, so
    // errno is cleared first.
    errno = 0;
    while (const dirent* d = readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        bool left = false;
        // A file is matched by its folder's device and inode plus its name, so any spelling of the
        // path to that folder matches. met records that the scan reached the file.
        for (const LeftOutFile& f : leaveOut)
            if (f.folderDevice == uint64_t(folder.st_dev) && f.folderInode == uint64_t(folder.st_ino) && f.name == d->d_name)
                left = f.met = true;
        if (!left) children.push_back(d->d_name);
    }
    // errno is saved before closedir, which may change it.
    const int why = errno;
    closedir(dir);
    if (why) Refuse(path, std::string("cannot read the folder: ") + std::strerror(why));
    std::sort(children.begin(), children.end());
    for (const std::string& child : children)
        Entry(path + "/" + child, name.empty() ? child : name + "/" + child);
}

}  // namespace

std::string WindowsNameProblem(const std::string& step, NameCharStep charStep) {
    // Characters of one byte only: the second byte of a double-byte
    // character may be 0x5C or 0x7C, and Windows reads the character whole.
    for (const char* p = step.c_str(); *p;) {
        const char* next = charStep(p);
        const unsigned char c = static_cast<unsigned char>(*p);
        // Each test needs next - p == 1, so a multi-byte character passes whatever its bytes are.
        if (next - p == 1 && c < 0x20) return "the name holds a control character, which Windows does not allow in names";
        if (next - p == 1 && std::strchr("<>:\"\\|?*", c))
            return std::string("the name holds '") + char(c) + "', which Windows does not allow in names";
        p = next;
    }
    if (!step.empty() && (step.back() == '.' || step.back() == ' '))
        return "the name ends in a dot or a blank, which Windows drops";
    if (IsDeviceName(step)) return "the name is a device name on Windows (CON, NUL, COM1, CONIN$, ...)";
    return "";
}

std::vector<SourceEntry> ScanFolder(const std::string& root, const ScanOptions& options,
                                    const std::vector<LeftOutFile>& leaveOut) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0) ThrowToolError(root + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) ThrowToolError(root + ": not a folder");
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    Walk walk{options, leaveOut, {}, {}};
    walk.ancestors.insert({st.st_dev, st.st_ino});
    walk.Folder(base, "", st);
    // Byte order of the whole names: "a/" sorts after "a.txt" and before
    // "a/b", so every folder still comes before its contents.
    std::sort(walk.entries.begin(), walk.entries.end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
    return std::move(walk.entries);
}

}  // namespace sfxtool

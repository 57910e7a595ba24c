// Output that goes nowhere: a tree of the files and folders the program
// made, held in memory and counted, so that a whole extraction can run
// (every member decoded and its CRC checked) without a byte reaching the
// disk. The tree keeps the rules a real file system would apply to the
// program's calls: names without regard to case, a folder's parent must
// exist, a folder cannot be made twice nor a file created over a folder.
#include "platform/host/host_discard.h"

#include <cctype>
#include <cstring>

#include "platform/host/host_internal.h"

namespace {

HostDiscarded& Tree() { return hostMachine.files.discarded; }

// Handles far above the ones the real files get, so the two never meet.
constexpr PlatFile kFirstHandle = PlatFile(1) << 30;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One spelling per entry: lower case, backslashes, no repeated or final
// separators, and no "." steps, which Windows resolves to the folder they
// stand in (a\.\b is a\b, and a\. is a).
std::string Key(const char* path) {
    std::string key;
    for (const char* p = path; *p; ++p) {
        char c = IsSeparator(*p) ? '\\' : char(std::tolower(static_cast<unsigned char>(*p)));
        // A UNC name keeps its two leading backslashes.
        if (c == '\\' && !key.empty() && key.back() == '\\' && key.size() > 1) continue;
        if (c == '.' && (!p[1] || IsSeparator(p[1])) && !key.empty() && key.back() == '\\') {
            ++p;  // the step and its separator, if any
            if (!*p) break;
            continue;
        }
        key += c;
    }
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    return key;
}

// A drive ("c:"), a drive's root, or nothing at all: always there.
bool IsRoot(const std::string& key) {
    return key.empty() || key == "\\" || key == "\\\\" ||
           (key.size() == 2 && key[1] == ':') || (key.size() == 3 && key[1] == ':' && key[2] == '\\');
}

bool ParentIsFolder(const std::string& key) {
    size_t cut = key.rfind('\\');
    if (cut == std::string::npos) return true;  // relative to the current folder
    std::string parent = key.substr(0, cut);
    if (IsRoot(parent) || IsRoot(key.substr(0, cut + 1))) return true;
    auto it = Tree().entries.find(parent);
    return it != Tree().entries.end() && it->second;
}

}  // namespace

bool HostIsDiscardHandle(PlatFile file) { return file >= kFirstHandle && Tree().open.count(file); }

PlatFile HostDiscardCreateFile(const char* path) {
    std::string key = Key(path);
    size_t n = std::strlen(path);
    if (IsRoot(key) || (n > 0 && IsSeparator(path[n - 1])) || !ParentIsFolder(key)) return kFileError;
    auto it = Tree().entries.find(key);
    if (it != Tree().entries.end() && it->second) return kFileError;
    Tree().entries[key] = false;
    ++Tree().files;
    PlatFile handle = kFirstHandle + Tree().nextHandle++;
    Tree().open[handle] = key;
    return handle;
}

int32_t HostDiscardWriteFile(PlatFile file, uint32_t count) {
    if (!HostIsDiscardHandle(file)) return -1;
    Tree().bytes += count;
    if (Tree().onWrite) Tree().onWrite(Tree().bytes);
    return int32_t(count);
}

void HostDiscardCloseFile(PlatFile file) { Tree().open.erase(file); }

// As the system's search: a name that ends in a separator finds nothing.
PlatPathKind HostDiscardPathInfo(const char* path) {
    size_t n = std::strlen(path);
    if (n == 0 || IsSeparator(path[n - 1])) return kPathMissing;
    std::string key = Key(path);
    if (IsRoot(key)) return kPathFolder;
    auto it = Tree().entries.find(key);
    if (it == Tree().entries.end()) return kPathMissing;
    return it->second ? kPathFolder : kPathFile;
}

int HostDiscardCreateFolder(const char* path) {
    std::string key = Key(path);
    if (IsRoot(key) || Tree().entries.count(key) || !ParentIsFolder(key)) return 0;
    Tree().entries[key] = true;
    ++Tree().folders;
    return 1;
}

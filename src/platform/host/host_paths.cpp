// Windows paths on the host's file system.
//
// Names are kept as Wine keeps them: the program's text is in the imitated
// ANSI code page, the host's names are UTF-8, and each is converted into the
// other at this border. In Unicode mode the program's text is UTF-8 too,
// and nothing is converted. And names are found as Windows finds them, without
// regard to case: a name that differs from an existing one only in case is
// that entry.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/host/host_faults.h"
#include "platform/host/host_internal.h"

namespace {

HostMachine& machine = hostMachine;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// One converter for each direction and code page, opened when first needed
// and kept for the process's life; none (iconv_t(-1)) when the system has
// no table for the page.
iconv_t Converter(uint32_t codePage, bool toUtf8) {
    static auto* converters = new std::map<std::pair<uint32_t, bool>, iconv_t>;
    auto key = std::make_pair(codePage, toUtf8);
    auto it = converters->find(key);
    if (it != converters->end()) return it->second;
    std::string page = "CP" + std::to_string(codePage);
    iconv_t c = toUtf8 ? iconv_open("UTF-8", page.c_str()) : iconv_open(page.c_str(), "UTF-8");
    (*converters)[key] = c;
    return c;
}

// The text converted whole; false when it has a byte sequence the other
// side cannot hold (an undefined code-page byte, a host name that is no
// UTF-8 or has a character the page lacks).
bool Convert(const std::string& text, bool toUtf8, std::string* converted) {
    *converted = text;
    if (IsAscii(text) || machine.process.unicode) return true;
    iconv_t c = Converter(machine.process.codePage, toUtf8);
    if (c == iconv_t(-1)) return false;
    iconv(c, nullptr, nullptr, nullptr, nullptr);
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* to = out.data();
    size_t outLeft = out.size();
    if (iconv(c, &in, &inLeft, &to, &outLeft) == size_t(-1) ||
        iconv(c, nullptr, nullptr, &to, &outLeft) == size_t(-1))
        return false;
    out.resize(out.size() - outLeft);
    *converted = out;
    return true;
}

// The next character of a UTF-8 text; a byte that starts no valid sequence
// stands for itself, apart from every character.
uint32_t NextCodePoint(const std::string& s, size_t* at) {
    unsigned char b = static_cast<unsigned char>(s[*at]);
    int extra = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : 0;
    uint32_t raw = 0x80000000u | b;
    if (b >= 0x80 && (extra == 0 || *at + size_t(extra) >= s.size())) {
        ++*at;
        return raw;
    }
    uint32_t cp = extra ? b & (0x3Fu >> extra) : b;
    for (int i = 1; i <= extra; ++i) {
        unsigned char c = static_cast<unsigned char>(s[*at + size_t(i)]);
        if ((c & 0xC0) != 0x80) {
            ++*at;
            return raw;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    *at += size_t(extra) + 1;
    return cp;
}

locale_t UnicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

// A name as Windows compares it: each character upper-cased; a byte that
// is no UTF-8 stays apart from every character.
std::u32string FoldedName(const std::string& name) {
    locale_t locale = UnicodeLocale();
    std::u32string folded;
    folded.reserve(name.size());
    size_t at = 0;
    // ASCII, as most names are, folds by itself.
    while (at < name.size() && uint8_t(name[at]) < 0x80) ++at;
    folded.resize(at);
    for (size_t i = 0; i < at; ++i) {
        const char c = name[i];
        folded[i] = char32_t(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    while (at < name.size()) {
        uint32_t c = NextCodePoint(name, &at);
        if (c < 0x80) {
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';  // as every table has it, without a call
        } else if (!(c & 0x80000000u) && locale) {
            c = uint32_t(towupper_l(wint_t(c), locale));
        }
        folded.push_back(char32_t(c));
    }
    return folded;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The names of the folders searched last, by their folded form. A name
// that is not there exactly is looked for here, so that extracting many
// files into one folder reads its entries once rather than once per file,
// and going back and forth between a few folders reads none of them again.
// A listing is read again when its folder has changed since (its change
// time moved), except for the entries this layer made itself, which it
// adds.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    bool valid = false;
    uint64_t used = 0;  // when it last answered, for choosing one to drop
    std::unordered_map<std::u32string, std::string> names;
    std::unordered_set<std::string> exact;  // the names as they stand
};
constexpr size_t kListings = 8;
FolderListing listings[kListings];
uint64_t listingUses = 0;

// The listing of the folder that st (a stat of it) shows, when its names
// are still the ones read; else none.
FolderListing* ListingOf(const struct stat& st) {
    for (FolderListing& l : listings)
        if (l.valid && l.device == st.st_dev && l.inode == st.st_ino && SameTime(l.changed, st.st_mtim)) {
            l.used = ++listingUses;
            return &l;
        }
    return nullptr;
}

// The names of the folder (an open descriptor) that st shows, read now,
// in place of its old listing or of the one used longest ago.
// The slot for the folder that st shows: its old listing, else a free one,
// else the one used longest ago; emptied.
FolderListing* ListingSlot(const struct stat& st) {
    FolderListing* l = &listings[0];
    for (FolderListing& candidate : listings) {
        if (candidate.valid && candidate.device == st.st_dev && candidate.inode == st.st_ino) {
            l = &candidate;
            break;
        }
        if (!candidate.valid ? l->valid : l->valid && candidate.used < l->used) l = &candidate;
    }
    l->valid = false;
    l->names.clear();
    l->exact.clear();
    return l;
}

FolderListing* ReadListing(int folder, const struct stat& st) {
    FolderListing* l = ListingSlot(st);
    int entries = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entries < 0) return nullptr;
    DIR* dir = fdopendir(entries);
    if (!dir) {
        close(entries);
        return nullptr;
    }
    while (dirent* entry = readdir(dir)) {
        l->names.emplace(FoldedName(entry->d_name), entry->d_name);
        l->exact.emplace(entry->d_name);
    }
    closedir(dir);
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->changed = st.st_mtim;
    l->valid = true;
    l->used = ++listingUses;
    return l;
}

// The entry of folder (an open descriptor) that Windows would take for name:
// the name itself when it exists, else one whose name differs from it only
// in case; empty when there is none. When the name itself is there, *seen
// receives what it is (not following a link).
// *folderSeen, when given, receives the folder's own stat when one was taken
// (the name itself was not there).
std::string FindEntry(int folder, const std::string& name, struct stat* seen = nullptr,
                      struct stat* folderSeen = nullptr) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (seen) *seen = st;
        return name;
    }
    if (fstat(folder, &st) != 0) return std::string();
    if (folderSeen) *folderSeen = st;
    FolderListing* l = ListingOf(st);
    if (!l) l = ReadListing(folder, st);
    if (!l) return std::string();
    auto it = l->names.find(FoldedName(name));
    return it == l->names.end() ? std::string() : it->second;
}

// "\\\\server\\share\\rest" -> the share's host folder and "rest"; false
// when the path is no UNC name or the share is not one of the machine's.
bool SplitUncPath(const std::string& path, std::string* root, std::string* rest) {
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
    size_t server = 2;
    size_t share = server;
    while (share < path.size() && !IsSeparator(path[share])) ++share;
    if (share == server || share == path.size()) return false;
    size_t end = share + 1;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == share + 1) return false;
    std::string key = "\\\\" + HostLower(path.substr(server, share - server)) + "\\" +
                      HostLower(path.substr(share + 1, end - share - 1));
    for (const auto& [name, folder] : machine.files.uncRoots) {
        std::string k = HostLower(name);
        for (char& c : k)
            if (c == '/') c = '\\';
        if (k == key) {
            *root = folder;
            *rest = end < path.size() ? path.substr(end) : std::string("/");
            return true;
        }
    }
    return false;
}

}  // namespace

bool HostSameName(const std::string& a, const std::string& b) {
    return a == b || FoldedName(a) == FoldedName(b);
}

std::string HostParentFolder(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

void HostNoteCreated(const std::string& hostPath, const struct stat& parentBefore) {
    FolderListing* l = ListingOf(parentBefore);
    struct stat after;
    if (!l || stat(HostParentFolder(hostPath).c_str(), &after) != 0 || after.st_dev != l->device ||
        after.st_ino != l->inode)
        return;
    std::string name = hostPath.substr(hostPath.rfind('/') + 1);
    if (name.empty()) return;
    l->names.emplace(FoldedName(name), name);
    l->exact.emplace(name);
    l->changed = after.st_mtim;
}

HostListed HostLookUpListed(const struct stat& folderNow, const std::string& name, std::string* match) {
    FolderListing* l = ListingOf(folderNow);
    if (!l) return HostListed::Stale;
    // A member's file is looked up three times (its link test, the overwrite
    // question, its creation) in a listing that has not changed in between:
    // a name found missing is remembered for the listing as it stands.
    static struct {
        const FolderListing* listing = nullptr;
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed{};
        size_t names = 0;
        std::string name;
    } missing;
    if (missing.listing == l && missing.device == l->device && missing.inode == l->inode &&
        SameTime(missing.changed, l->changed) && missing.names == l->names.size() && missing.name == name)
        return HostListed::Missing;
    if (l->exact.count(name)) {
        *match = name;
        return HostListed::Exact;
    }
    auto it = l->names.find(FoldedName(name));
    if (it == l->names.end()) {
        missing.listing = l;
        missing.device = l->device;
        missing.inode = l->inode;
        missing.changed = l->changed;
        missing.names = l->names.size();
        missing.name = name;
        return HostListed::Missing;
    }
    *match = it->second;
    return HostListed::OtherCase;
}

// A name that cannot be converted is passed on unchanged: it still reaches
// its entry, where a cut or replaced name would be another one. So a host
// name the code page cannot hold comes to the program as its UTF-8 bytes,
// and goes back unchanged: UTF-8 text whose characters the page lacks is
// taken for such a name rather than converted a second time.
bool HostEndsInSeparator(const char* path) {
    bool separator = true;  // an empty path finds nothing either
    for (const char* p = path; *p; p = PlatCharNext(p)) separator = IsSeparator(*p);
    return separator;
}

std::string HostNameFromWindows(const std::string& name) {
    if (IsAscii(name)) return name;  // the same in every code page and in UTF-8
    std::string host, back;
    if (!Convert(name, false, &back)) {
        // Not the code page's own text as UTF-8; when it is UTF-8 all the
        // same, it came from the host.
        size_t at = 0;
        bool utf8 = true;
        while (at < name.size() && utf8) utf8 = !(NextCodePoint(name, &at) & 0x80000000u);
        if (utf8) return name;
    }
    Convert(name, true, &host);
    return host;
}

std::string WindowsNameFromHost(const std::string& name) {
    std::string windows;
    Convert(name, false, &windows);
    return windows;
}

std::string HostPathFromWindows(const std::string& path) {
    // A drive letter's ASCII path, as nearly every member's is, in one
    // piece: the drive's root and the rest with its separators turned.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        IsSeparator(path[2]) && IsAscii(path)) {
        auto it = machine.files.driveRoots.find(char(std::toupper(static_cast<unsigned char>(path[0]))));
        if (it == machine.files.driveRoots.end()) return std::string();
        size_t rootLength = it->second.size();
        while (rootLength > 0 && it->second[rootLength - 1] == '/') --rootLength;
        std::string host;
        host.reserve(rootLength + path.size() - 2);
        host.append(it->second, 0, rootLength).append(path, 2, std::string::npos);
        for (size_t i = rootLength; i < host.size(); ++i)
            if (host[i] == '\\') host[i] = '/';
        return host;
    }
    std::string rest = path;
    std::string root;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A UNC name reaches only the shares the machine has.
        if (!SplitUncPath(path, &root, &rest)) return std::string();
    } else if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        char letter = char(std::toupper(static_cast<unsigned char>(rest[0])));
        auto it = machine.files.driveRoots.find(letter);
        if (it == machine.files.driveRoots.end()) return std::string();
        root = it->second;
        rest = rest.substr(2);
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "/" + rest;
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/') &&
               !(rest.size() > 1 && (rest[1] == '\\' || rest[1] == '/'))) {
        // Rooted on the current drive.
        auto it = machine.files.driveRoots.find(machine.files.currentDrive);
        if (it == machine.files.driveRoots.end()) return std::string();
        root = it->second;
    }
    // Converted before the separators are found: in a double-byte code page
    // the second byte of a character may be a backslash.
    rest = HostNameFromWindows(rest);
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (root.empty()) return rest;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + rest;
}

std::string WindowsPathFromHost(const std::string& hostPath) {
    char letter = 0;
    size_t best = 0;
    for (const auto& [drive, root] : machine.files.driveRoots) {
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
    rest = WindowsNameFromHost(rest);
    if (rest.empty()) rest = "\\";
    return std::string(1, letter) + ":" + rest;
}


std::string HostExistingPath(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty() || lstat(hostPath.c_str(), &st) == 0) return hostPath;
    return HostExistingPathOfMissing(hostPath);
}

std::string HostExistingPathOfMissing(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty()) return hostPath;
    // The longest leading part that exists as it stands needs no search:
    // usually the folder a new file goes into.
    size_t at = hostPath.size();
    bool looked = false;  // st holds the folder that the first step below is searched in
    for (;;) {
        size_t slash = at == 0 ? std::string::npos : hostPath.rfind('/', at - 1);
        if (slash == std::string::npos) {
            at = 0;
            break;
        }
        if (slash == 0 || lstat(hostPath.substr(0, slash).c_str(), &st) == 0) {
            looked = slash != 0;
            at = slash + 1;
            break;
        }
        at = slash;
    }
    std::string found = hostPath.substr(0, at);
    while (at <= hostPath.size()) {
        size_t slash = hostPath.find('/', at);
        if (slash == std::string::npos) slash = hostPath.size();
        std::string step = hostPath.substr(at, slash - at);
        if (!step.empty()) {
            std::string match;
            FolderListing* l = looked ? ListingOf(st) : nullptr;
            if (l) {
                // The folder has not changed since its names were read, and
                // the step is not there as it stands: the names read say
                // whether it is there with another case, without opening the
                // folder again (a new file in a folder with many costs that
                // much less).
                auto it = l->names.find(FoldedName(step));
                if (it != l->names.end()) match = it->second;
            } else {
                int folder = open(found.empty() ? "." : found.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                match = folder < 0 ? std::string() : FindEntry(folder, step);
                if (folder >= 0) close(folder);
            }
            looked = false;
            // From the first step that is missing on, the rest is the name
            // as asked for, to be created as it stands.
            if (match.empty()) return found + hostPath.substr(at);
            found += match;
            if (slash < hostPath.size()) found += '/';
        }
        at = slash + 1;
    }
    return found;
}

namespace {

// The folders the link test has walked, each held open by a descriptor
// that names the folder itself (O_PATH), with what it is (device and
// inode). A member in a folder already walked costs one look at each step
// rather than a look, an open and a close: a step's look (not following
// links) says what is there now, and only when it is that same folder is
// the descriptor used again. Holding the descriptor keeps the folder's
// inode from being reused, so a folder removed and another made in its
// place is never taken for it. A base (the part of the path the user
// chose) is found by its host path, following links, as open() does.
struct WalkedFolder {
    int fd;
    dev_t device;
    ino_t inode;
};
constexpr size_t kMostWalkedFolders = 64;
std::unordered_map<std::string, WalkedFolder>* walked = new std::unordered_map<std::string, WalkedFolder>;
// Descriptors of folders found replaced, closed once no walk can be using
// them.
std::vector<int>* retired = new std::vector<int>;

// Folders are known by the descriptor of the folder they were found in and
// their name there. The key only finds a candidate: what decides is that
// the step looked at now is that very folder.
std::string WalkKey(int parentFd, const std::string& name) {
    return std::to_string(parentFd) + '/' + name;
}

// The walked folder under key when it is still the one st shows; else a
// new descriptor opened by `open`, kept when `keep` and it is what was
// looked at (else *owned: the caller closes it), or -1.
template <typename Open>
int WalkedFolderFd(const std::string& key, const struct stat& st, bool keep, Open open, bool* owned) {
    *owned = false;
    auto it = walked->find(key);
    if (it != walked->end()) {
        if (it->second.device == st.st_dev && it->second.inode == st.st_ino) return it->second.fd;
        // Another folder or a link stands there now.
        retired->push_back(it->second.fd);
        walked->erase(it);
    }
    int fd = open();
    if (fd < 0) return fd;
    struct stat opened;
    if (keep && fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
        walked->emplace(key, WalkedFolder{fd, opened.st_dev, opened.st_ino});
        return fd;
    }
    *owned = true;
    return fd;
}

// Where the last link test ended, for the member it was made for: the
// deepest folder it walked, every step to it looked at without following
// links and found a folder, known by the host path as asked for, with the
// descriptor the walk holds for it and a stat of it taken then. The calls
// that follow for that member (the looks at its folders and its file, the
// folders made, the file made) go through that descriptor rather than look
// at each step again by its path: what is made through it lands in the
// folder that was looked at, whatever may have been planted on the path
// since, and a folder made through it is entered by a descriptor opened
// without following links, which becomes the walk's end in turn.
// Forgotten at the next walk, and when a file is closed, so that nothing
// but the member's own calls takes its answers.
struct WalkEnd {
    bool valid = false;
    std::string folder;
    size_t baseLength = 0;  // the part of folder that the user chose
    int fd = -1;
    struct stat st {};
};
WalkEnd walkEnd;

// The folders the last walk went through, from the target down, kept past
// its member: the next member, which mostly shares them, is looked at from
// the deepest one it shares. One stat of that folder by its whole path
// (links followed) that finds the very folder the walk holds shows that no
// step above it leads elsewhere now: a link planted on the path to anywhere
// else, a folder swapped or removed, is another folder or none, and the
// whole walk is made again. (A link planted to this same folder still names
// it: what is made through the held descriptor lands where the path leads,
// inside the target.)
struct HeldFolder {
    std::string folder;  // as asked for, every step there as it stands
    int fd;              // owned by the walked folders, whose closing forgets the chain
    dev_t device;
    ino_t inode;
};
struct HeldChain {
    size_t baseLength = 0;
    std::vector<HeldFolder> folders;  // [0] the target, then one per step
};
HeldChain held;

// The name of hostPath in the walk's end folder, or nothing when that is
// not where it is.
const char* NameInWalkEnd(const std::string& hostPath) {
    if (!walkEnd.valid || hostPath.size() <= walkEnd.folder.size() + 1 ||
        hostPath.compare(0, walkEnd.folder.size(), walkEnd.folder) != 0 || hostPath[walkEnd.folder.size()] != '/')
        return nullptr;
    const char* name = hostPath.c_str() + walkEnd.folder.size() + 1;
    return std::strchr(name, '/') ? nullptr : name;
}

// A folder of fd (held) just made and seen as st: empty, as far as this
// layer knows, so its names need no reading.
void NoteEmptyFolder(const struct stat& st) {
    FolderListing* l = ListingSlot(st);
    l->device = st.st_dev;
    l->inode = st.st_ino;
    l->changed = st.st_mtim;
    l->valid = true;
    l->used = ++listingUses;
}

// The walk's end folder after this layer made name in it: its names and
// its stat brought up to date.
void NoteMadeInWalkEnd(const std::string& name) {
    struct stat after;
    if (fstat(walkEnd.fd, &after) != 0) {
        walkEnd.valid = false;
        return;
    }
    if (FolderListing* l = ListingOf(walkEnd.st)) {
        l->names.emplace(FoldedName(name), name);
        l->exact.emplace(name);
        l->changed = after.st_mtim;
    }
    walkEnd.st = after;
}

}  // namespace

void HostForgetWalkEnd() { walkEnd.valid = false; }

HostWalkLook HostLookInWalkEnd(const std::string& hostPath) {
    if (!walkEnd.valid) return HostWalkLook::Unknown;
    // The end folder, or one above it below the user's part: each was
    // found a folder by the walk.
    if (hostPath == walkEnd.folder ||
        (hostPath.size() >= walkEnd.baseLength && hostPath.size() < walkEnd.folder.size() &&
         walkEnd.folder.compare(0, hostPath.size(), hostPath) == 0 && walkEnd.folder[hostPath.size()] == '/'))
        return HostWalkLook::Folder;
    const char* name = NameInWalkEnd(hostPath);
    std::string match;
    if (name && HostLookUpListed(walkEnd.st, name, &match) == HostListed::Missing) return HostWalkLook::Missing;
    return HostWalkLook::Unknown;
}

int HostMakeFolderInWalkEnd(const std::string& hostPath) {
    const char* leaf = NameInWalkEnd(hostPath);
    std::string match;
    if (!leaf || HostLookUpListed(walkEnd.st, leaf, &match) != HostListed::Missing) return -1;
    const std::string name = leaf;
    if (mkdirat(walkEnd.fd, name.c_str(), 0777) != 0) return 0;
    NoteMadeInWalkEnd(name);
    if (!walkEnd.valid) return 1;
    const int parent = walkEnd.fd;
    walkEnd.valid = false;
    int fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return 1;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return 1;
    }
    NoteEmptyFolder(st);
    // Kept with the folders walked, so that the next member's walk takes
    // this descriptor again when the step is still this folder.
    const std::string key = WalkKey(parent, name);
    auto it = walked->find(key);
    if (it != walked->end()) {
        retired->push_back(it->second.fd);
        walked->erase(it);
    }
    walked->emplace(key, WalkedFolder{fd, st.st_dev, st.st_ino});
    walkEnd.folder = hostPath;
    walkEnd.fd = fd;
    walkEnd.st = st;
    walkEnd.valid = true;
    return 1;
}

int HostCreateInWalkEnd(const std::string& hostPath, int flags, dev_t* device) {
    const char* leaf = NameInWalkEnd(hostPath);
    std::string match;
    if (!leaf || HostLookUpListed(walkEnd.st, leaf, &match) != HostListed::Missing) return -2;
    const std::string name = leaf;
    int fd = openat(walkEnd.fd, name.c_str(), flags | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? -2 : -1;
    NoteMadeInWalkEnd(name);
    *device = walkEnd.st.st_dev;
    return fd;
}

namespace {

// Close the walked folders, all of them or all but the held chain's.
void DropWalkedFolders(bool keepChain = false) {
    walkEnd.valid = false;
    if (!keepChain) held.folders.clear();
    for (auto it = walked->begin(); it != walked->end();) {
        bool inChain = false;
        for (const HeldFolder& h : held.folders) inChain = inChain || h.fd == it->second.fd;
        if (inChain) {
            ++it;
        } else {
            close(it->second.fd);
            it = walked->erase(it);
        }
    }
    for (int fd : *retired) close(fd);
    retired->clear();
}

// What the Win32 layer holds of the walks before (win32_files.cpp): the
// folders found on the way, in order, each inside the one before, up to
// kMostHeldFolders; a later walk looks again only at the steps below the
// deepest of them that it shares, and lets the others go. The host keeps
// a chain of its own (HeldChain), which a stat must prove at each use, since
// nothing keeps a folder of the host in place; it holds no more than the
// Windows one, so it never skips a step that Windows would look at. Only
// the steps Windows would look at are counted, so that the count is the
// number of looks the stub makes.
struct WindowsHeldChain {
    std::string base;          // the user's part of the path walked last
    std::string rest;          // the rest of it, as the walk split it
    std::vector<size_t> ends;  // where in rest each held folder's step ends
};
WindowsHeldChain* windowsHeld = new WindowsHeldChain;

// The end in rest of the deepest held folder that rest, below base, goes
// through (0: none); the held folders below it are let go.
size_t KeepSharedHeldFolders(const std::string& base, const std::string& rest) {
    size_t shared = 0;
    if (windowsHeld->base == base)
        for (; shared < windowsHeld->ends.size(); ++shared) {
            const size_t end = windowsHeld->ends[shared];
            if (rest.size() < end || rest.compare(0, end, windowsHeld->rest, 0, end) != 0 ||
                (end < rest.size() && !IsSeparator(rest[end])))
                break;
        }
    windowsHeld->ends.resize(shared);
    windowsHeld->base = base;
    windowsHeld->rest = rest;
    return shared ? windowsHeld->ends.back() : 0;
}

}  // namespace

void PlatForgetWalkedFolders() {
    DropWalkedFolders();
    windowsHeld->ends.clear();
}

// Each step below the first `from` characters is looked at without
// following it: a link is reported, a folder is entered by a descriptor
// opened without following links, so that what is looked at next is inside
// the folder that was looked at.
bool PlatPathHasLink(const char* path, uint32_t from) {
    walkEnd.valid = false;
    if (machine.files.discardOutput) return 0;  // nothing of the host's is written there
    std::string windows = path;
    if (from > windows.size()) from = uint32_t(windows.size());
    // Split once converted, as for the whole path.
    const std::string rest = HostNameFromWindows(windows.substr(from));
    const size_t heldEnd = KeepSharedHeldFolders(windows.substr(0, from), rest);
    bool holding = true;
    std::string base = HostPathFromWindows(windows.substr(0, from));
    if (base.empty()) base = from == 0 ? "." : std::string();
    if (base.empty()) return 0;  // no such drive: the folders' own checks answer
    bool chainRetired = false;
    for (int fd : *retired) {
        for (const HeldFolder& h : held.folders) chainRetired = chainRetired || h.fd == fd;
        close(fd);
    }
    if (chainRetired) held.folders.clear();
    retired->clear();
    // Room made for new folders; the chain's own are kept.
    if (walked->size() >= kMostWalkedFolders) DropWalkedFolders(true);
    struct stat st;
    bool owned = false;
    int folder = -1;
    // The folder walked to, as asked for, while every step is there as it
    // stands, and a stat of it (see WalkEnd).
    std::string asked = base;
    while (asked.size() > 1 && asked.back() == '/') asked.pop_back();
    const size_t baseLength = asked.size();
    bool exact = false;
    struct stat folderSt {};
    size_t at = 0;
    // A path that shares held folders starts below the deepest of them,
    // with the stat just taken as that folder's own (see HeldChain).
    bool resumed = false;
    if (!held.folders.empty() && held.baseLength == baseLength && held.folders[0].folder == asked) {
        // Every step but the last may be a held folder (a folder entry's
        // own folder is its last step); held.folders[k] is the folder k
        // steps down, each one step longer than the one before.
        size_t shared = 0, resumeAt = std::string::npos;
        for (size_t i = 0;;) {
            while (i < rest.size() && IsSeparator(rest[i])) ++i;
            if (i >= rest.size()) break;
            size_t end = i;
            while (end < rest.size() && !IsSeparator(rest[end])) ++end;
            resumeAt = i;  // the first step not known to be held
            size_t after = end;
            while (after < rest.size() && IsSeparator(rest[after])) ++after;
            if (after >= rest.size() || shared + 1 >= held.folders.size()) break;
            const std::string& above = held.folders[shared].folder;
            const std::string& below = held.folders[shared + 1].folder;
            const size_t separator = above.back() == '/' ? 0 : 1;
            if (below.size() != above.size() + separator + (end - i) ||
                below.compare(above.size() + separator, end - i, rest, i, end - i) != 0)
                break;
            ++shared;
            i = end;
        }
        const HeldFolder& h = held.folders[shared];
        if (resumeAt != std::string::npos && stat(h.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == h.device && st.st_ino == h.inode) {
            folder = h.fd;
            folderSt = st;
            asked = h.folder;
            exact = true;
            at = resumeAt;
            resumed = true;
            held.folders.resize(shared + 1);
        }
    }
    if (!resumed) held.folders.clear();
    held.baseLength = baseLength;
    // A base that is there as it stands is known by its name; one found
    // with another case is searched for each time.
    if (!resumed && stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = WalkedFolderFd("\x01" + base, st, true, [&] {
            return open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }, &owned);
        exact = asked != ".";
        folderSt = st;
        if (exact && !owned) held.folders.push_back({asked, folder, st.st_dev, st.st_ino});
    } else if (!resumed) {
        folder = open(HostExistingPath(base).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        owned = true;
    }
    if (folder < 0) return 0;  // nothing below a missing target exists yet
    int link = 0;
    bool fresh = resumed;  // folderSt was taken just now
    while (at < rest.size()) {
        size_t end = at;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string step = rest.substr(at, end - at);
        at = end + 1;
        if (step.empty()) continue;
        // An open and a FindFirstFileA on Windows, one failed open for a
        // name that is not there; none for a folder Windows holds.
        if (end > heldEnd) HostCountLookup(kHostLinkStep);
        // The last step is usually a new file in the folder of the member
        // before: the folder's names, when they are still its names, tell
        // that it is not there in any case without a look of its own.
        bool last = true;
        for (size_t i = end; i < rest.size() && last; ++i) last = IsSeparator(rest[i]);
        std::string name;
        HostListed listed = HostListed::Stale;
        struct stat folderNow = folderSt;
        const bool wasFresh = fresh;
        fresh = false;
        if (last && (wasFresh || fstat(folder, &folderNow) == 0)) {
            listed = HostLookUpListed(folderNow, step, &name);
            folderSt = folderNow;
        }
        if (listed == HostListed::Missing) break;
        if (listed == HostListed::Stale) {
            name = FindEntry(folder, step, &st, &folderSt);
            if (name.empty() || (name != step && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)) break;
        } else if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            link = 1;
            break;
        }
        if (!S_ISDIR(st.st_mode)) break;
        bool innerOwned = false;
        int inner = WalkedFolderFd(WalkKey(folder, name), st, !owned, [&] {
            return openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }, &innerOwned);
        if (inner < 0) {
            // Replaced by a link since it was looked at.
            link = errno == ELOOP || errno == ENOTDIR;
            break;
        }
        if (end > heldEnd) {
            holding = holding && windowsHeld->ends.size() < kMostHeldFolders;
            if (holding) windowsHeld->ends.push_back(end);
        }
        // The chain holds every folder from the target down while each is
        // there as asked for and kept open by the walked folders.
        const bool chained = !held.folders.empty() && held.folders.back().fd == folder;
        if (owned) close(folder);
        folder = inner;
        owned = innerOwned;
        folderSt = st;
        exact = exact && name == step;
        if (exact) asked += (asked.back() == '/' ? "" : "/") + step;
        if (chained && exact && !owned && held.folders.size() <= kMostHeldFolders)
            held.folders.push_back({asked, folder, st.st_dev, st.st_ino});
    }
    if (!link && exact && !owned) walkEnd = WalkEnd{true, asked, baseLength, folder, folderSt};
    if (link) held.folders.clear();
    if (owned) close(folder);
    return link;
}

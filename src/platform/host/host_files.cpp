// Files by handle and the file system, with Windows' rules.
//
// The core reads at most 2048 bytes and writes exactly 2048 bytes at a time
// (and a shorter tail at a file's end), which costs a system call each here.
// So files are buffered underneath, invisibly: a read-ahead that serves the
// same bytes a direct read would, and a write-behind that keeps the file's
// bytes and their order exactly and reports a failed physical write at the
// logical write that triggered it.
//
// One failure a write-behind cannot report is that of its last flush, at the
// stamp or the close of a file whose last piece was a full one. Disk-full is
// what makes a write fail in practice, so a file is written through, without
// holding anything back, whenever its file system has little room left, and
// always when it is no regular file (a device takes writes as they come).
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/host/host_discard.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_internal.h"

namespace {

HostMachine& machine = hostMachine;

constexpr size_t kReadAheadSize = 65536;
constexpr size_t kWriteBehindSize = 65536;
// The core's full piece. A shorter write is the tail that ends a file: it
// goes out at once with what is pending, so that a failure is still seen by
// the check after that write rather than lost at the stamp or the close.
constexpr uint32_t kFullPiece = 2048;
// Free room a file system must have for bytes to be held back.
constexpr uint64_t kRoomForWriteBehind = 16ull << 20;
constexpr uint64_t kRoomAnswerStandsFor = 1ull << 20;

struct HostFile {
    int fd = -1;
    off_t physical = 0;  // where the descriptor stands
    // Read-ahead: ahead[aheadPos, aheadLen) are the file's bytes from the
    // logical position on; the descriptor stands after them.
    std::vector<uint8_t> ahead;
    size_t aheadPos = 0, aheadLen = 0;
    // Write-behind: bytes written but not yet given to the system; they
    // belong right after the descriptor's position.
    std::vector<uint8_t> pending;
    bool writeThrough = false;
    // The file system the file is on, when known.
    bool deviceKnown = false;
    dev_t device = 0;
};

// Handle n is openFiles[n - 1]. A closed slot keeps its buffers' storage for
// the next file, so that a run of many small files allocates nothing.
std::vector<HostFile> openFiles;

// The host folder the last file was made in (by that path): where the
// next member's file usually goes too.
std::string lastFileFolder;

HostFile* FileSlot(PlatFile file) {
    if (file <= 0 || size_t(file) > openFiles.size() || openFiles[file - 1].fd < 0) return nullptr;
    return &openFiles[file - 1];
}

PlatFile NewHandle(int fd) {
    size_t i = 0;
    while (i < openFiles.size() && openFiles[i].fd >= 0) ++i;
    if (i == openFiles.size()) openFiles.emplace_back();
    HostFile& f = openFiles[i];
    f.fd = fd;
    f.physical = 0;
    f.aheadPos = f.aheadLen = 0;
    f.pending.clear();
    f.writeThrough = false;
    f.deviceKnown = false;
    return PlatFile(i + 1);
}

off_t LogicalPosition(const HostFile& f) {
    return f.physical - off_t(f.aheadLen - f.aheadPos) + off_t(f.pending.size());
}

void DropReadAhead(HostFile& f) { f.aheadPos = f.aheadLen = 0; }

// The room of the file system written to last, when it was asked, and the
// bytes given to it since. Asking costs a call, once per file when files
// are small; so the answer stands for the next megabyte written, while what
// this layer writes, counted down from the room, leaves at least twice the
// room needed: the other half is left to whatever else writes there
// meanwhile.
struct KnownRoom {
    bool known = false;
    dev_t device = 0;
    uint64_t free = 0;
    uint64_t written = 0;
};
KnownRoom knownRoom;

void CountWritten(const HostFile& f, ssize_t n) {
    if (n > 0 && f.deviceKnown && knownRoom.known && knownRoom.device == f.device) knownRoom.written += uint64_t(n);
}

// read() until count bytes or the end; -1 on an error.
ssize_t ReadFully(HostFile& f, uint8_t* to, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(f.fd, to + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
        f.physical += n;
    }
    return ssize_t(done);
}

// write() until all is out; the count written before a failure, or -1 when
// nothing went.
ssize_t WriteFully(HostFile& f, const uint8_t* from, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(f.fd, from + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? ssize_t(done) : -1;
        done += size_t(n);
        f.physical += n;
    }
    CountWritten(f, ssize_t(done));
    return ssize_t(done);
}

// Give the pending bytes to the system. On a failure they are dropped: the
// file keeps what the system took, and the failure is reported once.
bool FlushPending(HostFile& f) {
    if (f.pending.empty()) return true;
    ssize_t n = WriteFully(f, f.pending.data(), f.pending.size());
    bool ok = n == ssize_t(f.pending.size());
    f.pending.clear();
    return ok;
}

// Checked each time the write-behind starts to fill.
bool HasRoomToHoldBack(const HostFile& f) {
    if (f.deviceKnown && knownRoom.known && knownRoom.device == f.device &&
        knownRoom.written < kRoomAnswerStandsFor && knownRoom.written <= knownRoom.free &&
        knownRoom.free - knownRoom.written >= 2 * kRoomForWriteBehind)
        return true;
    struct statvfs v;
    if (fstatvfs(f.fd, &v) != 0) return false;
    uint64_t free = uint64_t(v.f_bavail) * v.f_frsize;
    knownRoom = KnownRoom{f.deviceKnown, f.device, free, 0};
    return free >= kRoomForWriteBehind;
}

void CloseSlot(HostFile& f) {
    FlushPending(f);
    close(f.fd);
    f.fd = -1;
    DropReadAhead(f);
}

}  // namespace

size_t HostOpenFiles() {
    size_t open = machine.files.discarded.open.size();
    for (const HostFile& f : openFiles) open += f.fd >= 0;
    return open;
}

void HostCloseAllFiles() {
    // As at a process end: what the program wrote reaches the file.
    for (HostFile& f : openFiles)
        if (f.fd >= 0) CloseSlot(f);
    openFiles.clear();
    PlatForgetWalkedFolders();
}

// ---------------------------------------------------------------- files

// Sharing modes have no equivalent here: the host does not lock files.
// Names are found without regard to case, as Windows finds them.
PlatFile PlatOpenOwnFile(PlatOpenMode mode) { return PlatOpenFile(machine.process.modulePath.c_str(), mode); }

PlatFile PlatOpenFile(const char* path, PlatOpenMode) {
    if (HostFaultOnOpen(path)) return kFileError;
    std::string hostPath = HostExistingPath(HostPathFromWindows(path));
    if (hostPath.empty()) return kFileError;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kFileError;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return kFileError;
    }
    return NewHandle(fd);
}

PlatFile PlatCreateFile(const char* path) {
    if (HostFaultOnCreate(path)) return kFileError;
    if (machine.files.discardOutput) return HostDiscardCreateFile(path);
    std::string asked = HostPathFromWindows(path);
    if (asked.empty()) return kFileError;
    // Never written through a link: the core refuses links below the target
    // folder before it gets here, and this holds should one appear since.
    // The mode is the user's: what the umask lets through. A file made new
    // is a regular one; one that was there may be a device, which takes
    // writes as they come.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    // Most often a new file in the folder the link test has just walked
    // to: made through the walk's descriptor, with no look at the path.
    dev_t walkedDevice = 0;
    int made = HostCreateInWalkEnd(asked, flags, &walkedDevice);
    if (made == -1) return kFileError;
    if (made >= 0) {
        lastFileFolder = HostParentFolder(asked);
        PlatFile handle = NewHandle(made);
        openFiles[handle - 1].deviceKnown = true;
        openFiles[handle - 1].device = walkedDevice;
        return handle;
    }
    // Usually a new file in a folder that is there as it stands, whose
    // names as read last tell whether the file is there in some case: its
    // look-up serves as the folder's state before the file is made, too.
    std::string hostPath;
    struct stat parent {};
    bool parentKnown = false;
    size_t slash = asked.rfind('/');
    if (slash != std::string::npos && slash + 1 < asked.size() &&
        stat(HostParentFolder(asked).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode)) {
        parentKnown = true;
        std::string match;
        switch (HostLookUpListed(parent, asked.substr(slash + 1), &match)) {
            case HostListed::Missing: hostPath = asked; break;
            case HostListed::Exact:
            case HostListed::OtherCase: hostPath = asked.substr(0, slash + 1) + match; break;
            case HostListed::Stale: hostPath = HostExistingPath(asked); break;
        }
    } else {
        hostPath = HostExistingPath(asked);
        parentKnown = stat(HostParentFolder(hostPath).c_str(), &parent) == 0;
    }
    bool regular = true;
    bool deviceKnown = parentKnown;
    dev_t device = parent.st_dev;
    int fd = open(hostPath.c_str(), flags | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = open(hostPath.c_str(), flags | O_TRUNC, 0666);
        struct stat st;
        deviceKnown = fd >= 0 && fstat(fd, &st) == 0;
        regular = deviceKnown && S_ISREG(st.st_mode);
        device = st.st_dev;
    }
    if (fd < 0) return kFileError;
    if (parentKnown) HostNoteCreated(hostPath, parent);
    lastFileFolder = HostParentFolder(hostPath);
    PlatFile handle = NewHandle(fd);
    openFiles[handle - 1].writeThrough = !regular;
    openFiles[handle - 1].deviceKnown = deviceKnown;
    openFiles[handle - 1].device = device;
    return handle;
}

int32_t PlatReadFile(PlatFile file, void* buffer, uint32_t count) {
    if (HostFaultOnRead(file, &count)) return -1;
    HostFile* f = FileSlot(file);
    if (!f) return -1;
    if (!FlushPending(*f)) return -1;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (f->aheadPos < f->aheadLen) {
            size_t n = std::min(size_t(count) - done, f->aheadLen - f->aheadPos);
            std::memcpy(to + done, f->ahead.data() + f->aheadPos, n);
            f->aheadPos += n;
            done += n;
            continue;
        }
        size_t left = count - done;
        if (left >= kReadAheadSize) {
            ssize_t n = ReadFully(*f, to + done, left);
            if (n < 0) return -1;
            done += size_t(n);
            break;
        }
        if (f->ahead.size() < kReadAheadSize) f->ahead.resize(kReadAheadSize);
        ssize_t n = ReadFully(*f, f->ahead.data(), kReadAheadSize);
        if (n < 0) return -1;
        f->aheadPos = 0;
        f->aheadLen = size_t(n);
        if (n == 0) break;
    }
    return int32_t(done);
}

int32_t PlatWriteFile(PlatFile file, const void* buffer, uint32_t count) {
    if (HostFaultOnWrite(file, &count)) return -1;
    if (HostIsDiscardHandle(file)) return HostDiscardWriteFile(file, count);
    HostFile* f = FileSlot(file);
    if (!f) return -1;
    DropReadAhead(*f);
    const uint8_t* from = static_cast<const uint8_t*>(buffer);
    bool heldBack = count >= kFullPiece && count < kWriteBehindSize;
    if (heldBack && !f->writeThrough && f->pending.empty() && !HasRoomToHoldBack(*f))
        f->writeThrough = true;
    if (f->writeThrough || count >= kWriteBehindSize) {
        if (!FlushPending(*f)) return -1;
        return int32_t(WriteFully(*f, from, count));
    }
    if (f->pending.capacity() < kWriteBehindSize) f->pending.reserve(kWriteBehindSize);
    if (f->pending.size() + count > kWriteBehindSize && !FlushPending(*f)) return -1;
    f->pending.insert(f->pending.end(), from, from + count);
    if ((f->pending.size() >= kWriteBehindSize || count < kFullPiece) && !FlushPending(*f))
        return -1;
    return int32_t(count);
}

int32_t PlatSeekFile(PlatFile file, int32_t offset, PlatSeekOrigin origin) {
    if (HostFaultOnSeek(file, offset, origin)) return -1;
    HostFile* f = FileSlot(file);
    if (!f) return -1;
    if (!FlushPending(*f)) return -1;
    off_t target;
    if (origin == kSeekEnd) {
        DropReadAhead(*f);
        target = lseek(f->fd, off_t(offset), SEEK_END);
        if (target < 0) return -1;
        f->physical = target;
    } else {
        target = origin == kSeekSet ? off_t(offset) : LogicalPosition(*f) + offset;
        if (target < 0) return -1;  // before the start: refused, nothing moves
        // A move that stays inside the read-ahead only moves within it: the
        // bytes there are the file's bytes at those positions.
        off_t aheadStart = f->physical - off_t(f->aheadLen);
        if (f->aheadLen > 0 && target >= aheadStart && target <= f->physical) {
            f->aheadPos = size_t(target - aheadStart);
        } else {
            DropReadAhead(*f);
            if (lseek(f->fd, target, SEEK_SET) < 0) return -1;
            f->physical = target;
        }
    }
    return target > 0x7FFFFFFF ? -1 : int32_t(target);
}

void PlatCloseFile(PlatFile file) {
    HostFaultOnClose(file);  // a failed close still lets the handle go; the program never asks
    if (HostIsDiscardHandle(file)) return HostDiscardCloseFile(file);
    HostForgetWalkEnd();
    if (HostFile* f = FileSlot(file)) CloseSlot(*f);
}

// ---------------------------------------------------------------- file system

// Names are compared without regard to case, as Windows does; the name
// reported is the one on disk.
int PlatLongFileName(const char* path, char* name, uint32_t size) {
    if (std::strpbrk(path, "?*")) return 0;  // never a wildcard search
    std::string hostPath = HostPathFromWindows(path);
    if (hostPath.empty() || size == 0) return 0;
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash ? slash : 1);
    std::string wanted = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (wanted.empty()) return 0;
    std::string found;
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0) {
        found = wanted;
    } else if (DIR* dir = opendir(HostExistingPath(folder).c_str())) {
        while (dirent* entry = readdir(dir))
            if (HostSameName(entry->d_name, wanted)) {
                found = entry->d_name;
                break;
            }
        closedir(dir);
    }
    if (found.empty()) return 0;
    found = WindowsNameFromHost(found).substr(0, size - 1);
    std::memcpy(name, found.c_str(), found.size() + 1);
    return 1;
}

int PlatSetCurrentDirectory(const char* path) {
    std::string p = path;
    // A bare drive ("C:") stands for that drive's root here.
    std::string hostPath = HostPathFromWindows(p);
    if (hostPath.empty() || chdir(hostPath.c_str()) != 0) return 0;
    if (p.size() >= 2 && p[1] == ':') machine.files.currentDrive = char(std::toupper(p[0]));
    return 1;
}

namespace {

// Copy text into buffer, cut to size - 1 characters; the text's full length.
uint32_t CopyCut(const std::string& text, char* buffer, uint32_t size) {
    if (size > 0) {
        size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return uint32_t(text.size());
}

bool IsDriveRoot(const char* root) {
    return root && std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':';
}

// The host folder of a drive root ("C:\\") or a share root
// ("\\\\server\\share\\"); empty when there is none.
std::string HostRootOf(const char* root) {
    if (!root || !root[0]) return std::string();
    if (IsDriveRoot(root)) {
        auto it = machine.files.driveRoots.find(char(std::toupper(static_cast<unsigned char>(root[0]))));
        return it == machine.files.driveRoots.end() ? std::string() : it->second;
    }
    return HostPathFromWindows(root);
}

}  // namespace

uint32_t PlatCurrentDirectory(char* buffer, uint32_t size) {
    char here[4096];
    if (!getcwd(here, sizeof here)) return 0;
    std::string path = WindowsPathFromHost(here);
    if (path.empty()) return 0;
    return CopyCut(path, buffer, size);
}

// As the system's search: a name that ends in a separator finds nothing.
PlatPathKind PlatPathInfo(const char* path) {
    HostCountLookup(kHostPathInfo);
    if (machine.files.discardOutput) return HostDiscardPathInfo(path);
    if (HostEndsInSeparator(path)) return kPathMissing;
    // The entry itself, as the system's search reports it: a link is found
    // even when it leads nowhere, and is a folder when it leads to one.
    // A name that is there as it stands costs one look (the folders of every
    // member's path are asked for in turn); only a missing one is searched
    // for with another case.
    std::string hostPath = HostPathFromWindows(path);
    if (hostPath.empty()) return kPathMissing;
    // The member's folders and file, just walked to by the link test.
    switch (HostLookInWalkEnd(hostPath)) {
        case HostWalkLook::Folder: return kPathFolder;
        case HostWalkLook::Missing: return kPathMissing;
        case HostWalkLook::Unknown: break;
    }
    struct stat st;
    // Whether the next member's file is already there, in the folder the
    // member before went to: the folder's names, when they are still its
    // names, answer for a new one without a look of its own.
    size_t slash = hostPath.rfind('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < hostPath.size() &&
        hostPath.compare(0, slash, lastFileFolder) == 0 && lastFileFolder.size() == slash &&
        stat(hostPath.substr(0, slash).c_str(), &st) == 0) {
        std::string match;
        switch (HostLookUpListed(st, hostPath.substr(slash + 1), &match)) {
            case HostListed::Missing: return kPathMissing;
            case HostListed::OtherCase: hostPath = hostPath.substr(0, slash + 1) + match; break;
            case HostListed::Exact:
            case HostListed::Stale: break;
        }
    }
    if (lstat(hostPath.c_str(), &st) != 0) {
        std::string found = HostExistingPathOfMissing(hostPath);
        if (found.empty() || found == hostPath || lstat(found.c_str(), &st) != 0) return kPathMissing;
        hostPath = found;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        return stat(hostPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? kPathFolder : kPathFile;
    }
    return S_ISDIR(st.st_mode) ? kPathFolder : kPathFile;
}

int PlatCreateFolder(const char* path) {
    if (HostFaultOnCreateFolder(path)) return 0;
    if (machine.files.discardOutput) return HostDiscardCreateFolder(path);
    const std::string asked = HostPathFromWindows(path);
    const int made = HostMakeFolderInWalkEnd(asked);
    if (made >= 0) return made;
    std::string hostPath = HostExistingPath(asked);
    if (hostPath.empty()) return 0;
    struct stat parent;
    bool parentKnown = stat(HostParentFolder(hostPath).c_str(), &parent) == 0;
    if (mkdir(hostPath.c_str(), 0777) != 0) return 0;
    if (parentKnown) HostNoteCreated(hostPath, parent);
    return 1;
}

uint32_t PlatDriveType(const char* root) {
    if (HostFaultOnDriveType(root)) return 0;
    if (!root || !root[0]) {
        char current[4] = {machine.files.currentDrive, ':', '\\', 0};
        return PlatDriveType(current);
    }
    if (IsDriveRoot(root)) {
        char letter = char(std::toupper(static_cast<unsigned char>(root[0])));
        auto type = machine.files.driveTypes.find(letter);
        if (type != machine.files.driveTypes.end()) return type->second;
        return machine.files.driveRoots.count(letter) ? 3 : 1;
    }
    // A share is a remote drive.
    if ((root[0] == '\\' || root[0] == '/') && (root[1] == '\\' || root[1] == '/'))
        return HostRootOf(root).empty() ? 1 : 4;
    return 1;
}

namespace {

// mktime looks at the time zone again on every call, and with TZ unset that
// is a look at /etc/localtime for every file stamped. The same file named
// in TZ for the call is the same zone, and the C library keeps it once
// read. TZ is set only for the call: the environment the program and the
// programs it starts see is left as it was.
time_t LocalTimeToUtc(struct tm* t) {
    if (std::getenv("TZ")) return mktime(t);
    setenv("TZ", ":/etc/localtime", 1);
    time_t when = mktime(t);
    unsetenv("TZ");
    return when;
}

}  // namespace

// Stamped as the system does: the DOS date and time taken as local time, as
// the last-write and last-access time (a POSIX file keeps no creation time).
// A date the system would refuse (the 31st of a 30-day month) leaves the
// file as it is, rather than be moved on to another day.
void PlatStampFile(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
    if (HostFaultOnStamp(file)) return;
    if (HostIsDiscardHandle(file)) return;
    HostFile* f = FileSlot(file);
    if (!f) return;
    FlushPending(*f);  // a write after the stamp would move the time again
    // The members of an archive mostly share a handful of stamps: the last
    // conversion is kept, for the zone it was made in.
    static struct {
        bool valid;
        uint16_t date, time;
        std::string zone;
        time_t when;
    } last{};
    const char* zone = std::getenv("TZ");
    const std::string zoneNow = zone ? std::string("=") + zone : std::string();
    if (last.valid && last.date == dosDate && last.time == dosTime && last.zone == zoneNow) {
        if (last.when == time_t(-1)) return;
        struct timespec times[2] = {{last.when, 0}, {last.when, 0}};
        futimens(f->fd, times);
        return;
    }
    last = {true, dosDate, dosTime, zoneNow, time_t(-1)};
    struct tm t {};
    t.tm_year = 80 + (dosDate >> 9);
    t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    t.tm_mday = dosDate & 0x1F;
    t.tm_hour = dosTime >> 11;
    t.tm_min = (dosTime >> 5) & 0x3F;
    t.tm_sec = (dosTime & 0x1F) * 2;
    t.tm_isdst = -1;
    struct tm asked = t;
    time_t when = LocalTimeToUtc(&t);
    if (when == time_t(-1) || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon ||
        t.tm_year != asked.tm_year)
        return;
    last.when = when;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(f->fd, times);
}

// The label is the first line of the file ".windows-label" in the drive's
// root folder, as Wine keeps it; a drive without that file has no label.
int PlatVolumeLabel(const char* root, char* label, uint32_t size) {
    if (HostFaultOnVolumeLabel(root)) return 0;
    std::string hostRoot = HostRootOf(root);
    if (hostRoot.empty() || size == 0) return 0;
    struct stat st;
    if (stat(hostRoot.c_str(), &st) != 0) return 0;
    std::string line;
    std::ifstream in(hostRoot + "/.windows-label");
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    CopyCut(line, label, size);
    return 1;
}

uint32_t PlatEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    const char* value = std::getenv(name);
    if (!value) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    return CopyCut(value, buffer, size);
}

// The default Windows folder is the user's own, under the host's temporary
// folder: "marlup-windows-" and the user's number, made with mode 0700. The
// temporary folder is shared, so what stands under that name is taken only
// when it is a real folder (no link) that belongs to the user and that no
// one else may enter or change; otherwise there is no Windows folder, and no
// default target folder from it, rather than files put where another user
// can read them or has planted a link to send them elsewhere.
std::string HostPrivateWindowsFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/marlup-windows-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return folder;
}

uint32_t PlatWindowsDirectory(char* buffer, uint32_t size) {
    std::string folder = machine.files.windowsFolder;
    if (folder.empty()) {
        std::string hostFolder = HostPrivateWindowsFolder();
        if (hostFolder.empty()) return 0;
        folder = WindowsPathFromHost(hostFolder);
        if (folder.empty()) return 0;
    }
    return CopyCut(folder, buffer, size);
}

// ---------------------------------------------------------------- Mark of the Web

// Windows' streams kept as Samba's streams_xattr keeps them, so that a
// self-extractor read from a Samba share brings its mark along and `run`
// shows what Windows does: stream NAME is the extended attribute
// "user.DosStream.NAME:$DATA", and its value is the stream's bytes with one
// zero byte after them (streams_xattr stores that terminator and reports
// the stream one byte shorter than the attribute). A value without it, as
// other tools may write, is read as it stands.
namespace {
const char kZoneMarkAttribute[] = "user.DosStream.Zone.Identifier:$DATA";
}  // namespace

uint32_t PlatReadZoneMark(PlatFile file, char* buffer, uint32_t size) {
    HostFile* f = FileSlot(file);
    if (!f || size == 0) return 0;
    const ssize_t whole = fgetxattr(f->fd, kZoneMarkAttribute, nullptr, 0);
    if (whole <= 0) return 0;
    std::vector<char> value(static_cast<size_t>(whole));
    const ssize_t n = fgetxattr(f->fd, kZoneMarkAttribute, value.data(), value.size());
    if (n <= 0) return 0;
    size_t length = size_t(n);
    if (value[length - 1] == 0) --length;
    length = std::min<size_t>(length, size);
    std::memcpy(buffer, value.data(), length);
    return uint32_t(length);
}

void PlatWriteZoneMark(PlatFile file, const char* path, const char* mark, uint32_t count) {
    if (HostFaultOnZoneMark(file, path)) return;
    // On the descriptor the file was made by, opened without following a
    // link: the attribute lands on that very file.
    HostFile* f = FileSlot(file);
    if (!f) return;  // output that goes nowhere (verify)
    std::string value(mark, count);
    value += '\0';
    // A file system without user attributes answers ENOTSUP: passed over.
    fsetxattr(f->fd, kZoneMarkAttribute, value.data(), value.size(), 0);
}

// Files by handle and the file system, with Windows' rules.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/host/host_internal.h"

namespace {

HostMachine& machine = hostMachine;
std::vector<int> openFiles;  // handle n is openFiles[n - 1]; -1 when free

int* FileSlot(PlatFile file) {
    if (file <= 0 || size_t(file) > openFiles.size() || openFiles[file - 1] < 0) return nullptr;
    return &openFiles[file - 1];
}

PlatFile NewHandle(int fd) {
    for (size_t i = 0; i < openFiles.size(); ++i)
        if (openFiles[i] < 0) {
            openFiles[i] = fd;
            return PlatFile(i + 1);
        }
    openFiles.push_back(fd);
    return PlatFile(openFiles.size());
}

}  // namespace

void HostCloseAllFiles() {
    for (int& fd : openFiles)
        if (fd >= 0) close(fd);
    openFiles.clear();
}

// ---------------------------------------------------------------- files

// Sharing modes have no equivalent here: the host does not lock files.
PlatFile PlatOpenFile(const char* path, PlatOpenMode) {
    std::string hostPath = HostPathFromWindows(path);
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
    std::string hostPath = HostPathFromWindows(path);
    if (hostPath.empty()) return kFileError;
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return kFileError;
    return NewHandle(fd);
}

int32_t PlatReadFile(PlatFile file, void* buffer, uint32_t count) {
    int* fd = FileSlot(file);
    if (!fd) return -1;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(*fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t PlatWriteFile(PlatFile file, const void* buffer, uint32_t count) {
    int* fd = FileSlot(file);
    if (!fd) return -1;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(*fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) return done ? int32_t(done) : -1;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t PlatSeekFile(PlatFile file, int32_t offset, PlatSeekOrigin origin) {
    int* fd = FileSlot(file);
    if (!fd) return -1;
    int whence = origin == kSeekSet ? SEEK_SET : origin == kSeekCur ? SEEK_CUR : SEEK_END;
    off_t at = lseek(*fd, off_t(offset), whence);
    if (at < 0 || at > 0x7FFFFFFF) return -1;
    return int32_t(at);
}

void PlatCloseFile(PlatFile file) {
    if (int* fd = FileSlot(file)) {
        close(*fd);
        *fd = -1;
    }
}

// ---------------------------------------------------------------- file system

// Names are compared without regard to case, as Windows does; the name
// reported is the one on disk.
int PlatLongFileName(const char* path, char* name, uint32_t size) {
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
    } else if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                found = entry->d_name;
                break;
            }
        closedir(dir);
    }
    if (found.empty()) return 0;
    found = found.substr(0, size - 1);
    std::memcpy(name, found.c_str(), found.size() + 1);
    return 1;
}

int PlatSetCurrentDirectory(const char* path) {
    std::string p = path;
    // A bare drive ("C:") stands for that drive's root here.
    std::string hostPath = HostPathFromWindows(p);
    if (hostPath.empty() || chdir(hostPath.c_str()) != 0) return 0;
    if (p.size() >= 2 && p[1] == ':') machine.currentDrive = char(std::toupper(p[0]));
    return 1;
}


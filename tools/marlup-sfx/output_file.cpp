/*
 * Writes an output file through a temporary file in the same folder and renames it over the path
 * on Commit. Until then the path itself is never touched. The constructor installs handlers for
 * SIGINT, SIGTERM and SIGHUP that delete the temporary file, and Commit or the destructor restores
 * the previous handlers. Write and WriteZeros append and count size_; WriteAt patches earlier
 * bytes, ReadBack rereads the first size_ bytes, and Cut truncates. Because pendingTemp is a
 * single global, only one OutputFile may exist at a time.
 */
#include "marlup-sfx/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

// The temporary file in the making, for the signal handler. One output
// file at a time is all the tool ever writes.
char pendingTemp[4096];
// These hold the handlers in place before Guard, so that Unguard can put them back.
struct sigaction savedInt, savedTerm, savedHup;

// Removes the pending file, then raises the signal again under the default action, so the process
// ends as that signal would normally end it.
void RemovePending(int sig) {
    if (pendingTemp[0]) unlink(pendingTemp);
    signal(sig, SIG_DFL);
    raise(sig);
}

void Guard() {
    struct sigaction removing {};
    removing.sa_handler = RemovePending;
    sigemptyset(&removing.sa_mask);
    sigaction(SIGINT, &removing, &savedInt);
    sigaction(SIGTERM, &removing, &savedTerm);
    sigaction(SIGHUP, &removing, &savedHup);
}

void Unguard() {
    pendingTemp[0] = 0;
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGHUP, &savedHup, nullptr);
}

// A negative offset writes at the file position; otherwise pwrite writes at the offset and leaves
// the position alone. EINTR is retried, and a write of zero bytes is turned into EIO.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, off_t at) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = at < 0 ? write(fd, bytes + done, count - done) : pwrite(fd, bytes + done, count - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) ThrowToolError(path + ": names a folder, not a file");
    // "out/setup.exe" gives "out/.setup.exe.XXXXXX", and "setup.exe" gives "./.setup.exe.XXXXXX".
    temp_ = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    // The name, with its terminator, must fit in pendingTemp.
    if (temp_.size() >= sizeof pendingTemp) ThrowToolError(path + ": the name is too long");
    // The handlers go in before the file is created. Its name is copied to pendingTemp only once
    // the file exists.
    Guard();
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        // errno is saved first, because Unguard's sigaction calls may change it.
        const int why = errno;
        Unguard();
        ThrowToolError(path + ": cannot create a file in its folder: " + std::strerror(why));
    }
    std::memcpy(pendingTemp, temp_.c_str(), temp_.size() + 1);
}

OutputFile::~OutputFile() {
    // After Commit the temporary name no longer exists and the handlers are restored already.
    if (committed_) return;
    if (fd_ >= 0) close(fd_);
    unlink(temp_.c_str());
    Unguard();
}

// A zero error code is reported as EIO.
void OutputFile::Failed(int why) { ThrowToolError(path_ + ": cannot write: " + std::strerror(why ? why : EIO)); }

void OutputFile::Write(std::span<const uint8_t> bytes) {
    if (!WriteAll(fd_, bytes.data(), bytes.size(), -1)) Failed(errno);
    // size_ counts only appended bytes; WriteAt does not change it.
    size_ += bytes.size();
}

void OutputFile::WriteZeros(uint64_t count) {
    // One 64 KiB block of zeros is shared and written as many times as needed.
    static const std::vector<uint8_t> zeros(65536, 0);
    while (count > 0) {
        const size_t piece = size_t(std::min<uint64_t>(count, zeros.size()));
        Write(std::span(zeros).first(piece));
        count -= piece;
    }
}

void OutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!WriteAll(fd_, bytes.data(), bytes.size(), off_t(offset))) Failed(errno);
}

void OutputFile::ReadBack(const std::function<void(std::span<const uint8_t>)>& piece) {
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = 0; at < size_;) {
        // pread leaves the file position where it was, so appending can continue after a
        // read-back.
        const ssize_t n = pread(fd_, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), size_ - at)), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        // A short read before size_ is reported as EIO.
        if (n <= 0) ThrowToolError(path_ + ": cannot read back what was written: " + std::strerror(n < 0 ? errno : EIO));
        piece(std::span(buffer).first(size_t(n)));
        at += uint64_t(n);
    }
}

void OutputFile::Cut(uint64_t size) {
    // The lseek moves the position to the new end, so the next Write appends there.
    if (ftruncate(fd_, off_t(size)) != 0 || lseek(fd_, off_t(size), SEEK_SET) < 0) Failed(errno);
    size_ = size;
}

void OutputFile::Commit() {
    // umask can only be read by setting it, so it is set and then restored. A mask of 022 gives
    // mode 0755.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0777 & ~mask) != 0) Failed(errno);
    const int fd = fd_;
    // fd_ is cleared before close, so a failing close that throws leaves the destructor nothing to
    // close twice.
    fd_ = -1;
    if (close(fd) != 0) Failed(errno);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) Failed(errno);
    // From here on the destructor leaves the file in place.
    committed_ = true;
    Unguard();
}

// Writes the pieces in order and commits. If a write throws, the destructor removes the temporary
// file.
void WriteOutputFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces) {
    OutputFile out(path);
    for (const std::span<const uint8_t>& piece : pieces) out.Write(piece);
    out.Commit();
}

}  // namespace sfxtool

/*
 * Implements the platform calls on POSIX for a single imitated machine, held in one file-level
 * object that HostReset rebuilds. Windows paths are mapped through drive-letter roots onto host
 * paths. File handles are small indices into a table of descriptors, and allocations are tracked
 * so that a reset can free them. Message boxes go to a test hook or to the terminal, and each box
 * is logged with its answer. Modal dialogs run on the message queue alone: PlatDialogBox
 * dispatches queued messages until PlatEndDialog marks the window ended or the queue runs dry, and
 * a Ctrl-C caught by the signal handler becomes a click on the main dialog at the next
 * PlatPeekMessage.
 */
#include "platform/host/host_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_set>

namespace {

HostMachine machine;
// Handles are 1-based so that 0 is never a valid handle; FileSlot and NewHandle both keep this
// mapping.
std::vector<int> openFiles;  // handle n is openFiles[n - 1]; -1 when free
// Blocks not yet released. A fatal error ends the program without teardown,
// and the process end reclaims its blocks; a new run in the same process
// (HostReset) does the same.
std::unordered_set<void*> liveBlocks;
// Only the signal handler sets it, and PlatPeekMessage or HostReset clear it; volatile
// sig_atomic_t is the type a handler may write and ordinary code may read.
volatile sig_atomic_t interruptPending = 0;

void OnInterrupt(int) { interruptPending = 1; }

// Each byte goes through unsigned char because passing a negative char to tolower is undefined.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives nullptr for handle 0, negative handles, out-of-range handles and closed ones; for example,
// handle 3 with a table of two entries gives nullptr.
int* FileSlot(PlatFile file) {
    if (file <= 0 || size_t(file) > openFiles.size() || openFiles[file - 1] < 0) return nullptr;
    return &openFiles[file - 1];
}

// Reuses the lowest free slot before growing the table, so after handle 2 of three is closed, the
// next open gets 2 again; the handle is the index plus one.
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

HostMachine& Host() { return machine; }

// Closes every open descriptor and frees every tracked block before the machine is replaced, so a
// new run inherits no handles or blocks.
void HostReset() {
    for (int& fd : openFiles)
        if (fd >= 0) close(fd);
    openFiles.clear();
    for (void* block : liveBlocks) std::free(block);
    liveBlocks.clear();
    machine = HostMachine();
    // Z: maps to the host root by default; the loop below runs afterwards, so MARLUP_DRIVE_Z
    // replaces it and other letters are added.
    machine.driveRoots['Z'] = "/";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("MARLUP_DRIVE_") + letter;
        if (const char* root = std::getenv(name.c_str())) machine.driveRoots[letter] = root;
    }
    // atoi gives 0 for text that is not a number, and that 0 becomes the code page.
    if (const char* cp = std::getenv("MARLUP_CODEPAGE")) machine.codePage = uint32_t(std::atoi(cp));
    interruptPending = 0;
}

// A path with a drive letter is rebased on that drive's root, and a path with one leading
// separator on the current drive's root. Anything else (a relative path, or one starting with two
// separators) only gets forward slashes. An unmapped drive gives an empty string, which the
// callers here treat as failure.
std::string HostPathFromWindows(const std::string& path) {
    std::string rest = path;
    std::string root;
    // For example, with C: mapped to "/srv/c/", "c:dir\a.txt" gets rest "/dir/a.txt" and becomes
    // "/srv/c/dir/a.txt" once the root's trailing slash is trimmed.
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        char letter = char(std::toupper(static_cast<unsigned char>(rest[0])));
        auto it = machine.driveRoots.find(letter);
        if (it == machine.driveRoots.end()) return std::string();
        root = it->second;
        rest = rest.substr(2);
        // Gives a bare "C:" or a drive-relative "C:x" a leading slash, so it joins under the root
        // instead of being glued to its last name.
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "/" + rest;
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/') &&
               !(rest.size() > 1 && (rest[1] == '\\' || rest[1] == '/'))) {
        // Rooted on the current drive.
        auto it = machine.driveRoots.find(machine.currentDrive);
        if (it == machine.driveRoots.end()) return std::string();
        root = it->second;
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    // A relative path is returned unjoined and then resolves against the process's working
    // directory.
    if (root.empty()) return rest;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + rest;
}

// Picks the drive whose root is the longest prefix that ends at a separator. With Z: at "/" and C:
// at "/srv/c", "/srv/c/a" goes to C: and "/srv/cx" goes to Z:.
std::string WindowsPathFromHost(const std::string& hostPath) {
    char letter = 0;
    size_t best = 0;
    for (const auto& [drive, root] : machine.driveRoots) {
        std::string r = root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        bool inside = r == "/" || hostPath == r ||
                      (hostPath.compare(0, r.size(), r) == 0 && hostPath[r.size()] == '/');
        // On a tie the first drive in map order wins, which is the lowest letter.
        if (inside && (letter == 0 || r.size() > best)) {
            letter = drive;
            best = r.size();
        }
    }
    if (!letter) return std::string();
    // A root of "/" keeps the whole path, leading slash included, so "/etc" under Z: becomes
    // "Z:\etc".
    std::string rest = best == 1 ? hostPath : hostPath.substr(best);
    for (char& c : rest)
        if (c == '/') c = '\\';
    // The root itself maps to "X:\".
    if (rest.empty()) rest = "\\";
    return std::string(1, letter) + ":" + rest;
}

// ---------------------------------------------------------------- process

const char* PlatCommandLine() { return machine.commandLine.c_str(); }
PlatInstance PlatInstanceHandle() { return &machine; }

// Copies at most size - 1 characters plus the terminator and returns the count without the
// terminator; for example, size 4 and "C:\a.exe" give "C:\" and 3.
uint32_t PlatModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    std::string path = machine.modulePath.substr(0, size - 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return uint32_t(path.size());
}

uint32_t PlatVersion() { return machine.versionWord; }
uint32_t PlatActiveCodePage() { return machine.codePage; }
void PlatQuietErrorMode() {}
void PlatExitProcess(uint32_t code) { std::exit(int(code)); }

// ---------------------------------------------------------------- memory

// A zero-sized block is a real block, as it is for the system's allocator.
void* PlatAlloc(uint32_t size) {
    // The set records each block so that PlatFree, HostReset and HostLiveBlocks can find it;
    // calloc also zeroes it.
    void* block = std::calloc(size ? size : 1, 1);
    if (block) liveBlocks.insert(block);
    return block;
}

void PlatFree(void* block) {
    if (!block) return;
    // The block leaves the tracking set before it is freed, so HostReset never frees it a second
    // time.
    liveBlocks.erase(block);
    std::free(block);
}

size_t HostLiveBlocks() { return liveBlocks.size(); }

// ---------------------------------------------------------------- files

// Sharing modes have no equivalent here: the host does not lock files.
PlatFile PlatOpenFile(const char* path, PlatOpenMode) {
    std::string hostPath = HostPathFromWindows(path);
    if (hostPath.empty()) return kFileError;
    // Opens read-only whatever mode is asked for; directories are refused after the open, since
    // opening a directory read-only succeeds.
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
    // Truncates an existing file; the process umask reduces the 0666.
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return kFileError;
    return NewHandle(fd);
}

int32_t PlatReadFile(PlatFile file, void* buffer, uint32_t count) {
    int* fd = FileSlot(file);
    if (!fd) return -1;
    uint32_t done = 0;
    // Loops because read may return fewer bytes than asked for, and stops early only at end of
    // file. An error gives -1 even after some bytes have been read.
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
        // Once some bytes are written, an error reports the partial count instead of -1, so the
        // caller sees how far the write got.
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
    // Positions above 2^31-1 cannot fit the 32-bit result and are reported as -1, like a bad
    // handle or a failed seek.
    if (at < 0 || at > 0x7FFFFFFF) return -1;
    return int32_t(at);
}

void PlatCloseFile(PlatFile file) {
    if (int* fd = FileSlot(file)) {
        // Frees the slot for NewHandle to reuse; an unknown or already-closed handle is ignored.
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
    // A slash at position 0 keeps "/" as the folder, and a path with no slash is looked up in ".".
    std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash ? slash : 1);
    std::string wanted = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (wanted.empty()) return 0;
    std::string found;
    struct stat st;
    // A name that exists as given is reported unchanged; only otherwise is the folder scanned, and
    // the first case-insensitive match readdir yields is taken.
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
    // The name is truncated to size - 1 characters, and the result is still 1.
    found = found.substr(0, size - 1);
    std::memcpy(name, found.c_str(), found.size() + 1);
    return 1;
}

int PlatSetCurrentDirectory(const char* path) {
    std::string p = path;
    // A bare drive ("C:") stands for that drive's root here.
    std::string hostPath = HostPathFromWindows(p);
    if (hostPath.empty() || chdir(hostPath.c_str()) != 0) return 0;
    // The current drive changes only after chdir succeeds and only when the path began with a
    // drive letter.
    if (p.size() >= 2 && p[1] == ':') machine.currentDrive = char(std::toupper(p[0]));
    return 1;
}

// ---------------------------------------------------------------- text

// The host's ANSI and OEM code pages are the same simulated page: the
// conversion leaves the bytes as they are.
void PlatOemToAnsi(char*, uint32_t count) { machine.oemConversions.push_back(count); }

// ---------------------------------------------------------------- user interface

std::string DescribeMessageBox(const char* text, const char* caption, uint32_t flags) {
    static const char* const kButtons[] = {"[OK]", "[OK] [Cancel]", "[Abort] [Retry] [Ignore]",
                                           "[Yes] [No] [Cancel]", "[Yes] [No]", "[Retry] [Cancel]"};
    std::string icon;
    // Only the icon bits are compared; an unlisted value adds no icon text.
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = " (error)"; break;
    case MB_ICONQUESTION: icon = " (question)"; break;
    case MB_ICONEXCLAMATION: icon = " (warning)"; break;
    case 0x40: icon = " (information)"; break;
    }
    // The low four bits select the button row; kinds 6 and above show "[OK]".
    uint32_t kind = flags & 0xF;
    std::string out = "--- " + std::string(caption) + icon + " ---\n" + text + "\n" +
                      (kind < 6 ? kButtons[kind] : "[OK]");
    if (flags & MB_DEFBUTTON2) out += " (default: second)";
    return out + "\n";
}

// Accepts a button's full name or its first letter in any case, but only for buttons that the
// box's kind shows. For example, "Y" on a yes/no box gives IDYES, while "c" on it gives 0.
int AnswerFromWord(const std::string& typed, uint32_t flags) {
    std::string w = Lower(typed);
    struct Button { const char* name; char letter; int id; };
    static const Button kAll[] = {{"ok", 'o', IDOK},         {"cancel", 'c', IDCANCEL},
                                  {"abort", 'a', IDABORT},   {"retry", 'r', IDRETRY},
                                  {"ignore", 'i', IDIGNORE}, {"yes", 'y', IDYES},
                                  {"no", 'n', IDNO}};
    static const std::vector<int> kPerKind[] = {{IDOK},
                                                {IDOK, IDCANCEL},
                                                {IDABORT, IDRETRY, IDIGNORE},
                                                {IDYES, IDNO, IDCANCEL},
                                                {IDYES, IDNO},
                                                {IDRETRY, IDCANCEL}};
    uint32_t kind = flags & 0xF;
    // Unknown kinds count as OK-only, as they do in DescribeMessageBox.
    const std::vector<int>& allowed = kPerKind[kind < 6 ? kind : 0];
    for (const Button& b : kAll) {
        bool match = w == b.name || (w.size() == 1 && w[0] == b.letter);
        if (!match) continue;
        for (int id : allowed)
            if (id == b.id) return id;
    }
    return 0;
}

// The answer that changes nothing: Cancel, No, or OK where OK is all there is.
int SafeAnswer(uint32_t flags) {
    // Kind 5 is the retry/cancel row of the tables above and is answered with Cancel; unlisted
    // kinds give OK.
    switch (flags & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case 5: return IDCANCEL;
    default: return IDOK;
    }
}

namespace {

int DefaultButton(uint32_t flags) {
    static const int kFirst[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int kSecond[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    // The indices match kPerKind; for example, a yes/no box gives IDYES by default and IDNO with
    // MB_DEFBUTTON2.
    uint32_t kind = (flags & 0xF) < 6 ? flags & 0xF : 0;
    return (flags & MB_DEFBUTTON2) ? kSecond[kind] : kFirst[kind];
}

// On a terminal: print the box, read a word (an empty line takes the default
// button). Otherwise one answer per line; OK-only boxes read nothing, since
// there is nothing to decide; at the end of input the safe answer.
int AskOnTerminal(const char* text, const char* caption, uint32_t flags) {
    std::fputs(DescribeMessageBox(text, caption, flags).c_str(), stdout);
    // A check on standard input only; output may still go to a terminal while answers come from a
    // pipe.
    bool interactive = isatty(0);
    if ((flags & 0xF) == MB_OK) {
        if (interactive) {
            std::fputs("Press Enter> ", stdout);
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
        std::fflush(stdout);
        return IDOK;
    }
    for (;;) {
        if (interactive) std::fputs("> ", stdout);
        std::fflush(stdout);
        std::string line;
        // At end of input the loop ends with SafeAnswer, so a script that runs out of lines cannot
        // leave the box waiting.
        if (!std::getline(std::cin, line)) return SafeAnswer(flags);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        // An empty line picks the default button only on a terminal; from piped input it is an
        // unrecognised answer and the next line is read.
        if (line.empty() && interactive) return DefaultButton(flags);
        if (int answer = AnswerFromWord(line, flags)) return answer;
        std::fputs("(answer with one of the buttons)\n", stdout);
    }
}

}  // namespace

int PlatMessageBox(PlatWindow owner, const char* text, const char* caption, uint32_t flags) {
    HostMessageBoxRecord record{owner, text, caption, flags, 0};
    record.answer = machine.messageBoxHook ? machine.messageBoxHook(record)
                                           : AskOnTerminal(text, caption, flags);
    // Recorded after the answer is known, so the log holds each box with its answer, in the order
    // shown.
    machine.boxes.push_back(record);
    return record.answer;
}

PlatFont PlatCreateFont(const FontDescription& description) {
    machine.fontsCreated.push_back(description);
    machine.lastFontFace = description.faceName;
    // Every font gets the same handle, the address of the list of created fonts; the description
    // and face name are only recorded.
    return &machine.fontsCreated;
}

PlatCursor PlatLoadCursor(PlatCursorKind kind) {
    static int cursors[2];
    // Static addresses that stay the same across calls: one for the wait cursor and one shared by
    // every other kind.
    return &cursors[kind == kCursorWait ? 0 : 1];
}

void PlatSetCursor(PlatCursor cursor) { machine.currentCursor = cursor; }

// Hands out addresses of four static placeholders; when the shell is marked unavailable they are
// all cleared, as PlatUnloadShell does.
void PlatLoadShell(ShellEntryPoints* entries) {
    static int shell[4];
    if (!machine.shellAvailable) {
        *entries = ShellEntryPoints{};
        return;
    }
    *entries = ShellEntryPoints{&shell[0], &shell[1], &shell[2], &shell[3]};
}

void PlatUnloadShell(ShellEntryPoints* entries) { *entries = ShellEntryPoints{}; }

intptr_t PlatDialogBox(PlatInstance, const void* dialogTemplate, PlatDialogProc proc, intptr_t param) {
    // The window lives on this function's stack. It becomes the main window only if none is set,
    // and the earlier value is restored on return, so nested dialogs leave the outermost one as
    // main. The template is not read.
    HostWindow window;
    window.proc = proc;
    window.className = "#32770";
    HostWindow* outer = machine.mainWindow;
    if (!outer) machine.mainWindow = &window;
    ++machine.dialogsRun;
    proc(&window, WM_INITDIALOG, 0, param);
    // The headless model runs the dialog on the messages already queued for
    // it; when none is left and it has not ended, nobody can press anything
    // more, so it ends as if closed.
    while (!window.ended) {
        PlatMessage m;
        if (!PlatPeekMessage(&m)) {
            // A dialog that runs out of queued messages ends with -1.
            window.ended = true;
            window.result = -1;
            break;
        }
        PlatDispatchMessage(&m);
    }
    if (machine.mainWindow == &window) machine.mainWindow = outer;
    return window.result;
}

void PlatEndDialog(PlatWindow dialog, intptr_t result) {
    HostWindow* w = static_cast<HostWindow*>(dialog);
    w->ended = true;
    w->result = result;
}

int PlatPeekMessage(PlatMessage* message) {
    // Ctrl-C only acts while a main window exists; otherwise the flag stays set until one appears
    // or HostReset clears it.
    if (interruptPending && machine.mainWindow) {
        interruptPending = 0;
        // Appended to the queue, so the click arrives after the messages already waiting.
        machine.queue.push_back(PlatMessage{machine.mainWindow, WM_LBUTTONDOWN, 0, 0});
    }
    if (machine.queue.empty()) return 0;
    *message = machine.queue.front();
    machine.queue.pop_front();
    return 1;
}

void PlatDispatchMessage(const PlatMessage* message) {
    HostWindow* w = static_cast<HostWindow*>(message->window);
    // Messages for a null window, or for one without a procedure, are dropped.
    if (w && w->proc) w->proc(w, message->message, message->wParam, message->lParam);
}

PlatWindow PlatParentWindow(PlatWindow window) {
    return window ? static_cast<HostWindow*>(window)->parent : nullptr;
}

int PlatRegisterMeterClass(PlatInstance) {
    machine.meterClassRegistered = true;
    return 1;
}

void HostInstallInterruptHandler() {
    struct sigaction sa {};
    // SIGINT then sets the pending flag instead of ending the process, and the click is delivered
    // only when PlatPeekMessage next runs.
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

// marlup-sfx run FILE [ARGS...]: the self-extractor's own logic on this
// machine, through the host platform layer, with FILE as its own path and
// ARGS as its command tail.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "container/startup.h"
#include "container/archive_state.h"
#include "container/config_block.h"
#include "container/installer_config.h"
#include "common/resource_ids.h"
#include "common/text.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "resources/resource_pack.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/command_line.h"
#include "program/main_sequence.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/host_run.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/tool_error.h"

namespace {

const char kRunHelp[] =
    "\n"
    "Runs the self-extractor FILE as Windows would, through this machine's files and terminal.\n"
    "ARGS are its command tail: -info, /AUTO [FOLDER], /NOAUTO. Message boxes are printed and\n"
    "answered on standard input (see the README). Options for marlup-sfx itself come before\n"
    "FILE; everything after FILE is the self-extractor's.\n"
    "\n"
    "Names: a self-extractor built in Unicode mode writes and shows its UTF-8 names as they\n"
    "are. One built for a code page runs on a machine of the code page it records (1252 when\n"
    "it records none), so its names land on disk, and show, in UTF-8 as on Windows.\n"
    "  --codepage N   the imitated machine's ANSI code page instead (one of\n"
    "                 " CODEPAGE_LIST_TEXT "); MARLUP_CODEPAGE=N does the same\n"
    "\n"
    "Drives: Z: is this machine's root, so /AUTO /tmp/out unpacks into /tmp/out; any other\n"
    "drive is mapped by MARLUP_DRIVE_<LETTER>=/some/folder (MARLUP_DRIVE_C=$HOME/c). A\n"
    "self-extractor whose default folder is on an unmapped drive (C:\\Demo) cannot unpack\n"
    "there until the drive is mapped. At the end the tool says where the files went.\n"
    "\n"
    "Exit status: the self-extractor's own (always 0 unless it was built with --exit-codes);\n"
    "1 when FILE cannot be run at all.\n"
    "\n"
    "Example:\n"
    "  marlup-sfx run setup.exe /AUTO /tmp/setup\n";

// The drive letter of a Windows path ("C:\x" -> 'C'), 0 when it names none.
char DriveOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
    return char(std::toupper(static_cast<unsigned char>(path[0])));
}

}  // namespace

// Arguments are joined with blanks as a Windows shell would pass them; an
// argument that holds a blank is quoted, so `/AUTO "C:\my dir"` arrives as
// typed on Windows.
static std::string JoinCommandTail(const std::vector<std::string>& args) {
    std::string tail;
    for (const std::string& arg : args) {
        tail += ' ';
        tail += arg.find(' ') != std::string::npos && arg.find('"') == std::string::npos
                    ? "\"" + arg + "\""
                    : arg;
    }
    return tail;
}

int RunSelfExtractorFile(const std::string& path, const std::string& tail,
                         const std::function<void(HostMachine&, uint8_t* block)>& configure) {
    // The block as the loader maps it, read from the stub's data alone:
    // the archive, however large, is left to the program itself.
    const sfxtool::SelfExtractor sfx(path);
    // The block lives as long as the program it configures may run.
    static uint8_t block[kConfigBlockSize];
    std::memcpy(block, sfx.Block().bytes, kConfigBlockSize);
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) sfxtool::Fail(path + ": cannot resolve its path");
    // No Windows path holds a '"': one here would end the quoted program
    // name early and give the program arguments it never had.
    if (std::strchr(resolved, '"')) sfxtool::Fail(path + ": a Windows path cannot hold a '\"'");
    HostReset();
    Host().process.modulePath = WindowsPathFromHost(resolved);
    if (Host().process.modulePath.empty()) sfxtool::Fail(path + ": lies on no mapped drive");
    Host().process.commandLine = "\"" + Host().process.modulePath + "\"" + tail;
    if (configure) configure(Host(), block);
    ResetProcessState();
    LoadedConfigBlock = block;
    // As the stub's entry point does: the mode is chosen before the program runs.
    Host().process.unicode = (SfxFlags() & kSfxUnicode) != 0;
    std::vector<char> commandLine(Host().process.commandLine.begin(), Host().process.commandLine.end());
    commandLine.push_back(0);
    return RunSelfExtractor(commandLine.data());
}

std::string SelfExtractorMessage(uint32_t index) {
    HostReset();
    ResetProcessState();
    BuildCrcTable();
    Startup.MessageBuffer = static_cast<char*>(PlatAlloc(kMessageBufferSize));
    Inflate.window = static_cast<uint8_t*>(PlatAlloc(kInflateWindowBlockSize));
    UnpackResourcePack();
    std::string text = MessageText(index);
    HostReset();
    ResetProcessState();
    return text;
}

namespace sfxtool {

std::string RunHelp() { return kRunHelp; }

// Where the files went, said as a host path; or, when the run failed and
// its folder is on a drive this machine does not map, which variable maps
// it. The drive is not mapped to some folder of our choosing: files would
// then land where the person never asked for them, out of sight, while Z:
// already reaches every folder here and one variable maps any other drive.
void ReportTarget(const std::string& path) {
    const std::string target = Startup.TargetFolder;
    const char drive = DriveOf(target);
    bool failed = false;
    for (const HostMessageBoxRecord& box : Host().windows.boxes) failed |= (box.flags & Mb::IconError) != 0;
    if (drive && !Host().files.driveRoots.count(drive)) {
        if (failed)
            std::fprintf(stderr,
                         "marlup-sfx: %s: its folder %s is on drive %c:, which this machine does not map; "
                         "MARLUP_DRIVE_%c=/some/folder maps it, or give a folder on Z: (/AUTO /tmp/out)\n",
                         terminal_text::Escape(path).c_str(), terminal_text::Escape(target).c_str(), drive, drive);
        return;
    }
    const uint32_t files = Archive.FilesUnzipped;
    const bool temporary = SfxFlags() & kSfxTemporary;
    std::string where = HostPathFromWindows(target);
    char resolved[PATH_MAX];
    if (!where.empty() && realpath(where.c_str(), resolved)) where = resolved;
    if (files == 0) {
        // No file, but the run may have finished: an archive of folders
        // only still made its folders somewhere.
        std::string status;
        if (HostWindow* dialog = Host().windows.lastMainDialog)
            if (HostWindow* line = dialog->Child(kIdStatus)) status = line->text;
        char finished[kMessageBufferSize];
        FormatText(finished, sizeof finished, SelfExtractorMessage(kMsgFilesUnzipped).c_str(), 0u);
        if (status.empty() || status != finished) return;
    }
    if (temporary)
        std::printf("marlup-sfx: %s unzipped into a temporary folder, removed at the end\n",
                    Count(files, "file", "files").c_str());
    else
        std::printf("marlup-sfx: %s unzipped into %s\n", Count(files, "file", "files").c_str(),
                    terminal_text::Escape(where).c_str());
}

int CommandRun(Arguments& args) {
    std::string codePage;
    for (;;) {
        if (!args.Next()) FailUsage("which file?");
        if (args.Is("--codepage")) CodePageOption(codePage = args.Value());
        else if (args.IsOption()) args.Unexpected();
        else break;
    }
    const std::string path = args.Current();
    const std::string tail = JoinCommandTail(args.Rest());
    std::fflush(stdout);
    const int exitCode = RunSelfExtractorFile(path, tail, [&codePage](HostMachine& host, uint8_t* block) {
        HostInstallInterruptHandler();
        // The machine the file was made for: the code page it records,
        // unless one is asked for (the mode itself is the block's, set for
        // every run below).
        const uint32_t flags = ConfigBlock32(block, kCfgFlags);
        const ReadingForm form =
            ChooseReadingForm(flags & kSfxUnicode, ConfigBlock16(block, kCfgCodePage), codePage);
        host.process.codePage = uint32_t(form.machine);
    });
    std::fflush(stdout);
    ReportTarget(path);
    // What a process end does: the blocks and files a fatal error left
    // behind are released.
    HostReset();
    return exitCode;
}

}  // namespace sfxtool

// marlup-sfx verify: the self-extractor's own start-up checks and a whole
// unattended extraction run, made by its own logic on this machine (as
// `run` does) into a target whose files are decoded, CRC-checked and then
// dropped. A file is sound when the run ends without a message box; when
// not, the box's text is the verdict, exactly as a user would read it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "container/startup.h"
#include "program/main_sequence.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "container/archive_state.h"
#include "common/terminal_text.h"
#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/central_check.h"
#include "marlup-sfx/member_names.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/host_run.h"
#include "marlup-sfx/password.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/progress.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/signature.h"
#include "marlup-sfx/tool_error.h"
#include "resources/resource_pack.h"

using namespace sfxtool;

namespace {

const char kVerifyUsage[] =
    "usage: marlup-sfx verify [--password-file FILE] [--codepage N] FILE\n"
    "\n"
    "Checks the self-extractor FILE as it checks itself when it starts (header CRC,\n"
    "entry point, completeness, end record), then lets its own logic extract every\n"
    "member unattended, with overwriting on, into a virtual folder V:\\ whose files\n"
    "are decoded and CRC-checked but never written. Exit status 0 and a one-line\n"
    "summary when it is sound; the self-extractor's own message and status 1 when\n"
    "not. A signed file (a certificate after the archive) is checked the same way.\n"
    "\n"
    "  --password-file FILE   the password of an encrypted self-extractor: the file's\n"
    "                         first line (default: asked on the terminal, without echo)\n"
    "  --codepage N           the ANSI code page of the machine it is meant for: that\n"
    "                         of the password and of the names (default 1252)\n"
    "\n"
    "Examples:\n"
    "  marlup-sfx verify setup.exe\n"
    "  marlup-sfx verify --password-file pw.txt secret.exe\n";

// The virtual target: a drive of its own, which no host path lies on.
const char kTargetDrive = 'V';
const char kTargetTail[] = " /AUTO V:\\";

struct Options {
    std::string path;
    std::string passwordFile;
    int codePage = 1252;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password-file" || arg == "--codepage") {
            if (i + 1 >= argc) Fail("verify: " + arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--password-file") {
                o.passwordFile = value;
            } else {
                char* end = nullptr;
                o.codePage = int(std::strtol(value.c_str(), &end, 10));
                if (value.empty() || *end || o.codePage <= 0)
                    Fail("verify: --codepage takes a number, not '" + value + "'");
            }
        } else if (o.path.empty() && !arg.empty() && arg[0] != '-') {
            o.path = arg;
        } else {
            Fail("verify: unknown option or second file '" + arg + "' (see marlup-sfx verify --help)");
        }
    }
    if (o.path.empty()) Fail("verify: which file? (see marlup-sfx verify --help)");
    return o;
}

// One line of the tool's output holds one box's text; what the box quotes
// from the file is escaped.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return terminal_text::Escape(text);
}

// A message of the self-extractor's table, unpacked on the side after a run.
std::string CoreMessage(uint32_t index) {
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

struct RunSeen {
    std::vector<std::string> problems;  // texts of the boxes a sound run never shows
    std::string status;                 // the main dialog's last status text
    uint32_t filesUnzipped = 0;
    uint64_t folders = 0;
    uint64_t bytes = 0;
};

RunSeen RunDiscarding(const Options& o, const std::string& password, uint32_t totalSize, uint64_t fileCount) {
    RunSeen seen;
    Progress progress("verify");
    bool typed = false;
    auto configure = [&](HostMachine& host, uint8_t* block) {
        host.discardOutput = true;
        host.driveRoots[kTargetDrive] = "/nonexistent/marlup-verify-target";
        host.codePage = uint32_t(o.codePage);
        // Overwriting on: a name that comes twice is the archive's business,
        // not a question to answer.
        WriteLe32(block + kCfgFlags, ReadLe32(block + kCfgFlags) | kSfxOverwrite);
        // Nothing is started and no temporary folder is made: only the
        // extraction is checked.
        WriteLe32(block + kCfgFlags, ReadLe32(block + kCfgFlags) & ~kInstallerFlags);
        host.messageBoxHook = [&host, &seen](const HostMessageBoxRecord& box) {
            // Before the main dialog exists, a box that is no error is the
            // start-up notice: go on, as the person who wants the files does.
            if (!host.mainWindow && !(box.flags & MB_ICONERROR)) {
                const uint32_t kind = box.flags & 0xF;
                return kind == MB_YESNO || kind == MB_YESNOCANCEL ? int(IDYES) : int(IDOK);
            }
            seen.problems.push_back(box.text);
            return SafeAnswer(box.flags);
        };
        // The password dialog is answered once; any dialog that waits again
        // is closed as with Esc.
        host.idleHook = [&typed, &password](HostWindow* dialog) {
            HostWindow* field = dialog->Child(402);
            if (!typed && field && field->className == "edit") {
                typed = true;
                HostType(dialog, 402, password);
                HostClick(dialog, IDOK);
            }
        };
        host.discarded.onWrite = [&](uint64_t bytes) {
            progress.Update(bytes, totalSize, host.discarded.files, fileCount);
        };
    };
    int exitCode = 0;
    std::string error;
    if (!RunSelfExtractorFile(o.path, kTargetTail, configure, &exitCode, &error)) Fail(error);
    progress.Finish();
    if (HostWindow* dialog = Host().lastMainDialog)
        if (HostWindow* status = dialog->Child(109)) seen.status = status->text;
    seen.filesUnzipped = Archive.FilesUnzipped;
    seen.folders = Host().discarded.folders;
    seen.bytes = Host().discarded.bytes;
    // The run is over, as its process would be: what a fatal error left
    // behind is released.
    HostReset();
    return seen;
}

// What Windows would stop at or ask about although the run here goes
// through: names it cannot create, names that land on the same file or
// folder, and members that ZIP tools do not list. "" when there is none.
std::string WindowsProblem(const InputFile& file, const ConfigBlock& config, const WalkResult& walk,
                           const CodePage& page) {
    auto show = [&page](const std::string& name) { return terminal_text::Escape(page.ToUtf8(name)); };
    MemberNameSet names;
    for (const WalkedMember& m : walk.members) {
        std::string why = MemberNameProblem(m.name);
        if (why.empty()) why = names.Add(page.ToUtf8(m.name));
        if (!why.empty()) return show(m.name) + ": " + why;
    }
    // A walk cut short or a directory that cannot be read is damage, which
    // the self-extractor's own run reports in its own words.
    std::vector<CentralEntry> central;
    std::string why;
    if (!walk.reachedEnd || !ReadCentralDirectory(file, config, &central, &why)) return "";
    const std::vector<std::string> differences = WalkDisagreements(walk, central, show);
    if (!differences.empty()) return "ZIP tools would show other members than it unpacks: " + differences.front();
    return "";
}

int Verify(const Options& o) {
    InputFile file;
    LoadedBlock block;
    std::string error;
    if (!file.Open(o.path, &error) || !FindLoadedBlock(file, &block, &error)) Fail(error);
    const ConfigBlock& config = block.config;
    if (config.flags & kSfxDiskSet)
        Fail(o.path + ": a disk set; its archive continues on other disks, which verify cannot reach");

    const PeImage& image = block.image;
    const SignatureInfo signature = FindSignature(file.Size(), image);
    if (config.headerCrc != 0 && !(config.flags & kSfxCrcFromSections))
        std::fprintf(stderr, "marlup-sfx: %s: warning: its header CRC covers the NT headers (built with --crc-from-start)%s\n",
                     terminal_text::Escape(o.path).c_str(),
                     signature.present ? ", which signing changed"
                                       : "; signing it would make it refuse itself as header corrupt");

    std::string password;
    if (config.flags & kSfxPasswordPrompt) {
        CodePage page;
        if (!page.Open(o.codePage, &error)) Fail("verify: --codepage: " + error);
        const std::string typed = o.passwordFile.empty() ? PromptPassword(false, o.path + ": it asks for a password")
                                                         : ReadPasswordFile(o.passwordFile);
        std::string why;
        if (!page.FromUtf8(typed, &password, &why)) Fail("verify: the password " + why);
    }

    const std::string runProblem = CheckRunProgram(file, config);
    if (!runProblem.empty()) Fail(o.path + ": " + runProblem);

    const WalkResult walk = WalkArchive(
        [&file](uint64_t offset, void* into, size_t length) { return file.ReadAt(offset, into, length); }, file.Size(),
        config.archiveOffset);
    uint64_t fileCount = 0;
    for (const WalkedMember& m : walk.members) fileCount += !m.folder;
    const RunSeen seen = RunDiscarding(o, password, config.totalSize, fileCount);
    if (!seen.problems.empty()) Fail(o.path + ": " + OneLine(seen.problems.front()));
    // What the run here went through but Windows would refuse or ask about:
    // this machine tells case apart and takes any name.
    CodePage page;
    if (!page.Open(o.codePage, &error)) Fail("verify: --codepage: " + error);
    const std::string windows = WindowsProblem(file, config, walk, page);
    if (!windows.empty()) Fail(o.path + ": not sound on Windows: " + windows);

    char finished[kMessageBufferSize];
    FormatText(finished, sizeof finished, CoreMessage(kMsgFilesUnzipped).c_str(), seen.filesUnzipped);
    if (seen.status != finished)
        Fail(o.path + ": the extraction did not finish" + (seen.status.empty() ? "" : " (" + seen.status + ")"));

    auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string summary = o.path + ": sound: " + count(seen.filesUnzipped, "file", "files") + ", " +
                          count(seen.folders, "folder", "folders") + ", " + count(seen.bytes, "byte", "bytes");
    if (signature.present && signature.afterSections && signature.inFile)
        summary += "; signed (a certificate table of " + std::to_string(signature.size) + " bytes after the archive)";
    else if (signature.present)
        summary += "; its certificate table entry points at " + std::to_string(signature.offset) +
                   ", not after the archive";
    std::printf("%s\n", terminal_text::Escape(summary).c_str());
    return 0;
}

}  // namespace

int CommandVerify(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kVerifyUsage, stdout);
            return 0;
        }
    try {
        return Verify(ParseOptions(argc, argv));
    } catch (const ToolError& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "marlup-sfx: %s\n", terminal_text::Escape(failure.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("marlup-sfx: verify: out of memory\n", stderr);
        return 1;
    }
}

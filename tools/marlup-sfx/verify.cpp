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
#include "container/installer_config.h"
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
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/host_run.h"
#include "marlup-sfx/password.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/progress.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/short_names.h"
#include "marlup-sfx/signature.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/windows_check.h"
#include "resources/resource_pack.h"

namespace sfxtool {

namespace {

const char kVerifyHelp[] =
    "\n"
    "Checks the self-extractor FILE as it checks itself when it starts (header CRC,\n"
    "entry point, completeness, end record), then lets its own logic extract every\n"
    "member unattended, with overwriting on, into a virtual folder V:\\ whose files\n"
    "are decoded and CRC-checked but never written. Exit status 0 and a one-line\n"
    "summary when it is sound; the self-extractor's own message and status 1 when\n"
    "not. A signed file (a certificate after the archive) is checked the same way.\n"
    "A short-name alias (INST~KAP.INI beside installer-settings.ini) gets a note.\n"
    "\n"
    "The file is read as the genuine stub reads itself: the configuration block\n"
    "where the loader maps it. A hostile file can always change the stub's code\n"
    "itself, which no check of the file can follow: a sound verdict holds for a\n"
    "file whose stub code is the genuine one; only a trusted signature says the\n"
    "whole file is as it was made.\n"
    "\n"
    "A sound file's line is followed by a \"Windows\" block: what Windows and\n"
    "scanners will see, a line each with its reason (ok, note or FAILS): the\n"
    "signature and whether it covers the whole file, the image's protections, the\n"
    "manifest, the DLLs it imports, and the longest path unpacking makes under the\n"
    "default folder. Data after the signature or in its padding, a DLL Windows would\n"
    "look for beside the file, and a path Windows cannot create fail verify; the\n"
    "rest are notes. The certificate itself is not checked here: osslsigncode verify\n"
    "or Windows does that.\n"
    "\n"
    "  --password-file FILE   the password of an encrypted self-extractor: the file's\n"
    "                         first line (default: asked on the terminal, without echo)\n"
    "  --codepage N           the ANSI code page of the machine to check it for, and of\n"
    "                         the password and the names, instead of the one the file\n"
    "                         records (MARLUP_CODEPAGE=N does the same); one of\n"
    "                         " CODEPAGE_LIST_TEXT ". A file built in Unicode mode\n"
    "                         has UTF-8 names and password on every machine; one that\n"
    "                         records no code page is checked for 1252\n"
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
    std::string codePage;  // --codepage, as given
};

Options ParseOptions(Arguments& args) {
    Options o;
    while (args.Next()) {
        if (args.Is("--password-file")) o.passwordFile = args.Value();
        else if (args.Is("--codepage")) CodePageOption(o.codePage = args.Value());
        else if (args.IsOption() || !o.path.empty()) args.Unexpected();
        else o.path = args.Current();
    }
    if (o.path.empty()) FailUsage("which file?");
    return o;
}

// One line of the tool's output holds one box's text; what the box quotes
// from the file is escaped.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return terminal_text::Escape(text);
}

struct RunSeen {
    std::vector<std::string> problems;  // texts of the boxes a sound run never shows
    std::string status;                 // the main dialog's last status text
    uint32_t filesUnzipped = 0;
    uint64_t folders = 0;
    uint64_t bytes = 0;
};

RunSeen RunDiscarding(const Options& o, const ReadingForm& form, bool unicode, const std::string& password,
                      uint32_t totalSize, uint64_t fileCount) {
    RunSeen seen;
    Progress progress("verify");
    bool typed = false;
    auto configure = [&](HostMachine& host, uint8_t* block) {
        host.files.discardOutput = true;
        host.files.driveRoots[kTargetDrive] = "/nonexistent/marlup-verify-target";
        host.process.codePage = uint32_t(form.machine);
        host.process.unicode = unicode;
        // Overwriting on: a name that comes twice is the archive's business,
        // not a question to answer.
        WriteLe32(block + kCfgFlags, ConfigBlock32(block, kCfgFlags) | kSfxOverwrite);
        // Nothing is started and no temporary folder is made: only the
        // extraction is checked.
        WriteLe32(block + kCfgFlags, ConfigBlock32(block, kCfgFlags) & ~kInstallerFlags);
        host.windows.messageBoxHook = [&host, &seen](const HostMessageBoxRecord& box) {
            // Before the main dialog exists, a box that is no error is the
            // start-up notice: go on, as the person who wants the files does.
            if (!host.windows.mainWindow && !(box.flags & Mb::IconError)) {
                const uint32_t kind = box.flags & 0xF;
                return kind == Mb::YesNo || kind == Mb::YesNoCancel ? int(Id::Yes) : int(Id::Ok);
            }
            seen.problems.push_back(box.text);
            return SafeAnswer(box.flags);
        };
        // The password dialog is answered once; any dialog that waits again
        // is closed as with Esc.
        host.windows.idleHook = [&typed, &password](HostWindow* dialog) {
            HostWindow* field = dialog->Child(kIdPasswordField);
            if (!typed && field && field->className == "edit") {
                typed = true;
                HostType(dialog, kIdPasswordField, password);
                HostClick(dialog, Id::Ok);
            }
        };
        host.files.discarded.onWrite = [&](uint64_t bytes) {
            progress.Update(bytes, totalSize, host.files.discarded.files, fileCount);
        };
    };
    RunSelfExtractorFile(o.path, kTargetTail, configure);
    progress.Finish();
    if (HostWindow* dialog = Host().windows.lastMainDialog)
        if (HostWindow* status = dialog->Child(kIdStatus)) seen.status = status->text;
    seen.filesUnzipped = Archive.FilesUnzipped;
    seen.folders = Host().files.discarded.folders;
    seen.bytes = Host().files.discarded.bytes;
    // The run is over, as its process would be: what a fatal error left
    // behind is released.
    HostReset();
    return seen;
}

// What Windows would stop at or ask about although the run here goes
// through: names it cannot create, names that land on the same file or
// folder, and members that ZIP tools do not list. "" when there is none.
std::string WindowsProblem(const SelfExtractor& sfx, const WalkResult& walk, const CodePage& page) {
    auto show = [&page](const std::string& name) { return terminal_text::Escape(page.ToUtf8(name)); };
    MemberNameSet names;
    for (const WalkedMember& m : walk.members) {
        std::string why = MemberNameProblem(m.name, page.Step());
        if (why.empty()) why = names.Add(page.ToUtf8(m.name));
        if (!why.empty()) return show(m.name) + ": " + why;
    }
    // A walk cut short or a directory that cannot be read is damage, which
    // the self-extractor's own run reports in its own words.
    std::vector<CentralEntry> central;
    std::string why;
    if (!walk.reachedEnd || !ReadCentralDirectory(sfx.File(), sfx.Config(), &central, &why)) return "";
    const std::vector<std::string> differences = WalkDisagreements(walk, central, show, sfx.File().Size());
    if (!differences.empty()) return "ZIP tools would show other members than it unpacks: " + differences.front();
    return "";
}

int Verify(const Options& o) {
    const SelfExtractor sfx(o.path);
    const InputFile& file = sfx.File();
    const LoadedBlock& block = sfx.Block();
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

    const bool unicode = config.flags & kSfxUnicode;
    const ReadingForm form = ChooseReadingForm(unicode, config.codePage, o.codePage);
    CodePage page;
    page.OpenOption(form.names);
    std::string password;
    if (config.flags & kSfxPasswordPrompt) {
        const std::string typed = o.passwordFile.empty() ? PromptPassword(false, o.path + ": it asks for a password")
                                                         : ReadPasswordFile(o.passwordFile);
        std::string why;
        if (!page.FromUtf8(typed, &password, &why))
            Fail((o.passwordFile.empty() ? std::string("the password ") : o.passwordFile + ": the password ") + why);
    }

    // The run below unpacks into a folder of its own: the file's folder
    // text is checked on its own.
    if (const auto strings = sfx.Strings();
        strings && !(config.flags & kSfxTemporary) && SeparatorsOnly(strings->text[kStrFolder]))
        Fail(o.path + ": its folder '" + terminal_text::Escape(strings->text[kStrFolder]) + "' " + kSeparatorsOnlyText);
    const std::string runProblem = CheckRunProgram(sfx);
    if (!runProblem.empty()) Fail(o.path + ": " + runProblem);

    const WalkResult walk = sfx.Walk(page.Step());
    uint64_t fileCount = 0;
    for (const WalkedMember& m : walk.members) fileCount += !m.folder;
    const RunSeen seen = RunDiscarding(o, form, unicode, password, config.totalSize, fileCount);
    if (!seen.problems.empty()) Fail(o.path + ": " + OneLine(seen.problems.front()));
    // What the run here went through but Windows would refuse or ask about:
    // this machine tells case apart and takes any name.
    const std::string windows = WindowsProblem(sfx, walk, page);
    if (!windows.empty()) Fail(o.path + ": not sound on Windows: " + windows);

    // Names that Windows may take for another member's short name: a note
    // for the maker; the self-extractor unpacks as the names say.
    std::vector<std::string> names;
    for (const WalkedMember& m : walk.members) names.push_back(m.name);
    for (const ShortNameAlias& a : FindShortNameAliases(names))
        std::fprintf(stderr, "marlup-sfx: %s: %s\n", terminal_text::Escape(o.path).c_str(),
                     ShortNameAliasNote(terminal_text::Escape(page.ToUtf8(names[a.alias])),
                                        terminal_text::Escape(page.ToUtf8(names[a.owner])))
                         .c_str());

    char finished[kMessageBufferSize];
    FormatText(finished, sizeof finished, SelfExtractorMessage(kMsgFilesUnzipped).c_str(), seen.filesUnzipped);
    if (seen.status != finished)
        Fail(o.path + ": the extraction did not finish" + (seen.status.empty() ? "" : " (" + seen.status + ")"));

    std::string summary = o.path + ": sound: " + Count(seen.filesUnzipped, "file", "files") + ", " +
                          Count(seen.folders, "folder", "folders") + ", " + Count(seen.bytes, "byte", "bytes");
    // The mode, when the file records one: a file of ASCII names reads the
    // same in every code page and says nothing more.
    if (unicode) summary += "; Unicode mode (UTF-8 names)";
    else if (form.stored || form.overridden) summary += "; names in code page " + std::to_string(form.names);
    if (signature.present && signature.afterSections && signature.inFile)
        summary += "; signed (a certificate table of " + std::to_string(signature.size) + " bytes after the archive)";
    else if (signature.present)
        summary += "; its certificate table entry points at " + std::to_string(signature.offset) +
                   ", not after the archive";
    // What Windows and scanners will see besides the archive; a line that
    // fails means the user's run would break or be endangered.
    const std::vector<WindowsLine> windowsLines = CheckWindows(sfx, page);
    const std::string windowsBlock = FormatWindowsBlock(windowsLines);
    for (const WindowsLine& line : windowsLines)
        if (line.verdict == Verdict::kFails) {
            std::printf("%s", windowsBlock.c_str());
            std::fflush(stdout);
            Fail(o.path + ": fails on Windows: " + line.topic + ": " + line.text);
        }
    std::printf("%s\n%s", terminal_text::Escape(summary).c_str(), windowsBlock.c_str());
    return 0;
}

}  // namespace

std::string VerifyHelp() { return kVerifyHelp; }

int CommandVerify(Arguments& args) { return Verify(ParseOptions(args)); }

}  // namespace sfxtool

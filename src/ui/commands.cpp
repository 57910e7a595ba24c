#include "ui/commands.h"

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "resources/resource_pack.h"
#include "container/dialog_state.h"
#include "ui/main_dialog.h"

const char kArchiveToolKey[] = "marlup\\shell\\open\\command";

namespace {

// The program's path and the self-extractor's path, each in double quotes,
// with room for the path written as Windows quotes it (below): nothing is
// ever cut.
constexpr uint32_t kToolCommandSize = 2 * kToolValueSize + 2 * kModulePathSize + 8;

void ShowToolNotFound() {
    PlatMessageBox(Dialog.Window, MessageText(kMsgToolNotFound), kProductCaption, Mb::Ok);
}

// A path that names one file wherever the program stands: a drive letter, a
// colon and a separator, or a network name. Anything else would have the
// system look the program up in folders that include the downloads folder
// this self-extractor usually runs from.
bool IsFullPath(const char* path) {
    char c = path[0];
    int letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return 1;
    return (c == '\\' || c == '/') && (path[1] == '\\' || path[1] == '/');
}

// Append text in double quotes, as Windows programs take a quoted argument
// apart: a double quote inside is written \", and the backslashes before it,
// or before the closing quote, are doubled. A path on Windows holds neither,
// so it goes in unchanged; on other systems a file name may hold a quote,
// and it must still reach the tool as one argument.
void AppendQuoted(char* command, const char* text) {
    uint32_t at = TextLength(command);
    command[at++] = '"';
    for (const char* p = text;; ++p) {
        uint32_t backslashes = 0;
        while (p[backslashes] == '\\') ++backslashes;
        if (!p[backslashes] || p[backslashes] == '"') backslashes *= 2;
        for (uint32_t i = 0; i < backslashes; ++i) command[at++] = '\\';
        while (*p == '\\') ++p;
        if (!*p) break;
        if (*p == '"') command[at++] = '\\';
        command[at++] = *p;
    }
    command[at++] = '"';
    command[at] = 0;
}

// The open command with this file in place of the value's arguments, and
// the program it starts, taken whole from the value: in double quotes when
// the value starts with one (the usual "C:\Program Files\...\tool.exe" "%1"),
// else up to the first blank. The path goes in whole, in double quotes;
// nothing read from the archive ever goes into the command. 0 when the value
// names no program by its full path.
int BuildToolCommand(char* command, char* program) {
    uint32_t at = 0;
    if (command[0] == '"') {
        while (command[at + 1] && command[at + 1] != '"') {
            program[at] = command[at + 1];
            ++at;
        }
        program[at] = 0;
        if (!command[at + 1]) return 0;  // no closing quote: no program named
        command[0] = 0;
        AppendQuoted(command, program);
        AppendText(command, " ", kToolCommandSize);
    } else {
        while (command[at] && command[at] != ' ') {
            program[at] = command[at];
            ++at;
        }
        program[at] = 0;
        // A value without a blank names the tool alone: it is given this file
        // after a blank, as a value with arguments would be, rather than
        // started with nothing to open.
        command[at++] = ' ';
        command[at] = 0;
    }
    if (!IsFullPath(program)) return 0;
    AppendQuoted(command, Startup.ModulePath);
    // A disk set whose disks carry .ZIP files: the tool gets the Zip file of
    // the same name, whose extension stands just before the closing quote.
    uint32_t flags = SfxFlags();
    if ((flags & kSfxDiskSet) && !(flags & kSfxExeDiskFiles)) {
        uint32_t length = TextLength(command);
        CopyBytes(command + length - 4, "zip", 3);
    }
    return 1;
}

}  // namespace

void ShowHelp() {
    // The full file name, also when the description line had to shorten it.
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgHelp),
               FileNamePart(Startup.ModulePath));
    PlatMessageBox(Dialog.Window, Startup.MessageBuffer, kProductCaption, Mb::Ok);
}

void ShowAbout() { PlatMessageBox(Dialog.Window, MessageText(kMsgAbout), kProductCaption, Mb::Ok); }

void BrowseForTargetFolder() {
    void* allocator = PlatShellAllocator(Startup.Shell);
    if (!allocator) return;
    // The display name is filled by the browser and not used.
    char displayName[kTargetFolderSize];
    ShellBrowseRequest request = {Dialog.Window, displayName, MessageText(kMsgUnzipToFolder),
                                  Bif::ReturnOnlyFsDirs | Bif::ReturnFsAncestors};
    if (void* item = PlatShellBrowse(Startup.Shell, request)) {
        // What counts is the field: Unzip reads the folder back from it.
        if (PlatShellItemPath(Startup.Shell, item, Startup.TargetFolder))
            PlatSetWindowText(PlatDialogItem(Dialog.Window, kIdFolder), Startup.TargetFolder);
        PlatShellFree(allocator, item);
    }
    PlatShellRelease(allocator);
}

int RunArchiveTool() {
    char command[kToolCommandSize];
    char program[kToolValueSize];
    command[0] = 0;
    // SHIFT held skips the lookup, and the dialog stays as if no tool were
    // registered. An empty value names no tool; it would otherwise start
    // this file itself. Nor does a program without its full path: it would
    // be searched for, from this file's own folder on.
    if (PlatShiftKeyDown() || !PlatClassesRootValue(kArchiveToolKey, command, kToolValueSize) ||
        !command[0] || !BuildToolCommand(command, program)) {
        ShowToolNotFound();
        return 0;
    }
    // Any status but 0 closes the dialog, an error number included: the
    // launch was attempted, and the system had the resources for it.
    return PlatStartProgram(program, command, nullptr, nullptr) != 0;
}

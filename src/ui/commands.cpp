#include "ui/commands.h"

#include "common/text.h"
#include "container/abort.h"
#include "container/startup.h"
#include "resources/resource_pack.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"

const char kArchiveToolKey[] = "marlup\\shell\\open\\command";

namespace {

// The value kept up to its first blank, then the self-extractor's path in
// double quotes: room for both whole, so that nothing is ever cut.
constexpr uint32_t kToolCommandSize = kToolValueSize + 2 + kModulePathSize;

void ShowToolNotFound() {
    PlatMessageBox(Dialog.window, MessageText(kMsgToolNotFound), kProductCaption, MB_OK);
}

// The open command with this file in place of the value's arguments. The
// path goes in whole, in double quotes; nothing read from the archive ever
// goes into the command.
void BuildToolCommand(char* command) {
    uint32_t at = 0;
    while (command[at] && command[at] != ' ') ++at;
    // A value without a blank names the tool alone: it is given this file
    // after a blank, as a value with arguments would be, rather than started
    // with nothing to open.
    command[at++] = ' ';
    command[at] = 0;
    AppendText(command, "\"", kToolCommandSize);
    AppendText(command, Startup.ModulePath, kToolCommandSize);
    AppendText(command, "\"", kToolCommandSize);
    // A disk set whose disks carry .ZIP files: the tool gets the Zip file of
    // the same name, whose extension stands just before the closing quote.
    uint32_t flags = SfxFlags();
    if ((flags & kSfxDiskSet) && !(flags & kSfxExeDiskFiles)) {
        uint32_t length = TextLength(command);
        CopyBytes(command + length - 4, "zip", 3);
    }
}

}  // namespace

void ShowHelp() {
    // The full file name, also when the description line had to shorten it.
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgHelp),
               FileNamePart(Startup.ModulePath));
    PlatMessageBox(Dialog.window, Startup.MessageBuffer, kProductCaption, MB_OK);
}

void ShowAbout() { PlatMessageBox(Dialog.window, MessageText(kMsgAbout), kProductCaption, MB_OK); }

void BrowseForTargetFolder() {
    void* allocator = PlatShellAllocator(Startup.Shell);
    if (!allocator) return;
    // The display name is filled by the browser and not used.
    char displayName[kTargetFolderSize];
    ShellBrowseRequest request = {Dialog.window, displayName, MessageText(kMsgUnzipToFolder),
                                  BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS};
    if (void* item = PlatShellBrowse(Startup.Shell, request)) {
        // What counts is the field: Unzip reads the folder back from it.
        if (PlatShellItemPath(Startup.Shell, item, Startup.TargetFolder))
            PlatSetWindowText(PlatDialogItem(Dialog.window, kIdFolder), Startup.TargetFolder);
        PlatShellFree(allocator, item);
    }
    PlatShellRelease(allocator);
}

int RunArchiveTool() {
    char command[kToolCommandSize];
    command[0] = 0;
    // SHIFT held skips the lookup, and the dialog stays as if no tool were
    // registered. An empty value names no tool; it would otherwise start
    // this file itself.
    if (PlatShiftKeyDown() || !PlatClassesRootValue(kArchiveToolKey, command, kToolValueSize) ||
        !command[0]) {
        ShowToolNotFound();
        return 0;
    }
    BuildToolCommand(command);
    // Any status but 0 closes the dialog, an error number included: the
    // launch was attempted, and the system had the resources for it.
    return PlatLaunch(command) != 0;
}

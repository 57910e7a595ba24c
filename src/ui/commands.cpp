#include "ui/commands.h"

#include "common/text.h"
#include "container/abort.h"
#include "container/startup.h"
#include "resources/resource_pack.h"
#include "ui/dialog_state.h"

void ShowHelp() {
    // The full file name, also when the description line had to shorten it.
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgHelp),
               FileNamePart(Startup.ModulePath));
    PlatMessageBox(Dialog.window, Startup.MessageBuffer, kProductCaption, MB_OK);
}

void ShowAbout() { PlatMessageBox(Dialog.window, MessageText(kMsgAbout), kProductCaption, MB_OK); }

// The secondary commands of the main dialog: Help, About, Browse and Run
// archive tool. Each runs inside the dialog's command handling and keeps no
// state of its own.
#pragma once
#include <stdint.h>

void ShowHelp();
void ShowAbout();
// Let the user pick the target folder with the shell's folder browser; the
// folder field shows the choice.
void BrowseForTargetFolder();
// Hand this self-extractor to the archive tool registered for it: 1 when a
// launch was attempted (the dialog then closes), 0 when the tool was not
// found (a message said so).
int RunArchiveTool();

// Where the archive tool's open command is registered, under HKEY_CLASSES_ROOT.
extern const char kArchiveToolKey[];
// The registry value's room, terminator included; a longer value counts as
// not found.
constexpr uint32_t kToolValueSize = 261;

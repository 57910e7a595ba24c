// The secondary commands of the main dialog.
#pragma once

void ShowHelp();
void ShowAbout();

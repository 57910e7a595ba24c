// marlup-sfx: builds, inspects, checks and runs self-extractors on this machine.
#include "marlup-sfx/commands.h"

int main(int argc, char** argv) { return sfxtool::RunTool(argc, argv); }

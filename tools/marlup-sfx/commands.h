// marlup-sfx subcommands. Each takes the arguments after its own name and
// returns the process exit status.
#pragma once

int CommandBuild(int argc, char** argv);   // build.cpp
int CommandInfo(int argc, char** argv);    // info.cpp
int CommandList(int argc, char** argv);    // list.cpp
int CommandVerify(int argc, char** argv);  // verify.cpp
int CommandRun(int argc, char** argv);     // run.cpp

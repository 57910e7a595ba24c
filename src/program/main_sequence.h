// The program: the main sequence that starts every subsystem, runs the main
// dialog (the program's main loop) and tears down. It is the one layer that
// calls all the others, which is why it stands above the user interface.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// The main sequence; returns the exit code, always 0.
int StartSelfExtractor(PlatInstance instance, char* commandTail);
// The whole program: skip the name, run the main sequence.
int RunSelfExtractor(char* commandLine);
void InitialiseContainer();
void TearDown();
// Put every process-wide state back to its initial values (for a new run in
// the same process, which the host tools and tests do).
void ResetProcessState();

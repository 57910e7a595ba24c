// The fatal-error reports: one message box with the error icon and the
// system's caption, owned by the main dialog once it exists, then the
// unwind to the abort point (container/abort.h) with code 2. Also the write
// check and the message pump of a run, which end in the same unwind.
#pragma once
#include <stdint.h>

#include "container/abort.h"

[[noreturn]] void FatalError(const char* text);
[[noreturn]] void HeaderCorruptError();
// "Error reading <ModulePath>. ... <code>" as a fatal error.
[[noreturn]] void ReadError(int code);
// After every write of output data: stop the run on a failed or short write,
// then pump the window messages (which may end in a confirmed abort).
void CheckWrite(int32_t written, uint32_t meant);
// 1 when the user has just confirmed the abort question, else 0.
int PumpDuringRun();

extern const char kProductCaption[];       // "Marlup Self-Extractor"
extern const char kHeaderCorruptText[];
extern const char kNotEnoughMemoryText[];  // the decoder's allocation failure
extern const char kNoMemoryForResourcesText[];

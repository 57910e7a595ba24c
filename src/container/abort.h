// The abort point: every unrecoverable condition shows one message box and
// unwinds here, abandoning whatever was in progress.
//
// The point is a saved execution context with a non-local return. Frames
// that may be jumped over hold no objects with destructors, and no jump ever
// crosses a frame of the system's (a dialog or window procedure).
#pragma once
#include <stdint.h>
#if defined(_WIN32)
// GCC's own form: a few words, no library unwinding.
using AbortContext = void* [5];
#define MARLUP_SAVE_CONTEXT(ctx) __builtin_setjmp(ctx)
#define MARLUP_RESUME_CONTEXT(ctx) __builtin_longjmp(ctx, 1)
#else
#include <setjmp.h>
using AbortContext = jmp_buf;
#define MARLUP_SAVE_CONTEXT(ctx) setjmp(ctx)
#define MARLUP_RESUME_CONTEXT(ctx) longjmp(ctx, 1)
#endif

// Unwind codes.
enum : int {
    kUnwindNone = 0,      // not an unwind: the run's walk came to its end
    kUnwindCancel = 1,    // Cancel at an overwrite prompt
    kUnwindFatal = 2,     // fatal error, confirmed abort, refused disk prompt
};

struct AbortState {
    AbortContext startup;   // recorded by start-up before initialisation
    AbortContext run;       // recorded by each extraction run
    AbortContext* current;  // the point in force, nullptr before start-up records one
    int code;               // the code being delivered
};
extern AbortState Abort;

// Record an abort point in the calling routine, used as
//     Abort.current = &Abort.run;
//     if (ABORT_POINT_RESUMED(run)) { ... Abort.code holds the code ... }
// It must stand directly in the routine that is to resume (it returns
// twice); locals changed after it and read after a resume must be volatile.
#define ABORT_POINT_RESUMED(slot) (MARLUP_SAVE_CONTEXT(Abort.slot) != 0)

[[noreturn]] void UnwindToAbortPoint(int code);
// Message box with the text, the error icon and the system's caption, owned
// by the main dialog once it exists; then unwind with code 2.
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

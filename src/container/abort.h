// The abort point: the unwind mechanism alone. Every unrecoverable
// condition ends in UnwindToAbortPoint, abandoning whatever was in progress;
// the messages that come before it are composed in container/fatal_errors.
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
    AbortContext StartupPoint;   // recorded by start-up before initialisation
    AbortContext RunPoint;       // recorded by each extraction run
    AbortContext* CurrentPoint;  // the point in force, nullptr before start-up records one
    int Code;               // the code being delivered
    // A fatal message was shown since the last run ended: the code 2 that
    // follows is an error, not the user's own abort or refused disk prompt
    // (the exit code of after_unpack tells the two apart). Set by FatalError.
    int FatalSeen;
};
extern AbortState Abort;

// Record an abort point in the calling routine, used as
//     Abort.CurrentPoint = &Abort.RunPoint;
//     if (ABORT_POINT_RESUMED(RunPoint)) { ... Abort.Code holds the code ... }
// It must stand directly in the routine that is to resume (it returns
// twice); locals changed after it and read after a resume must be volatile.
#define ABORT_POINT_RESUMED(slot) (MARLUP_SAVE_CONTEXT(Abort.slot) != 0)

[[noreturn]] void UnwindToAbortPoint(int code);

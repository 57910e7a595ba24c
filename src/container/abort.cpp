/*
 * The single abort state, and delivery of a code by resuming the point in force.
 */
#include "container/abort.h"

AbortState Abort;

void UnwindToAbortPoint(int code) {
    Abort.Code = code;
    MARLUP_RESUME_CONTEXT(*Abort.CurrentPoint);
    __builtin_unreachable();
}

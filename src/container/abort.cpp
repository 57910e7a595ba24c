#include "container/abort.h"

AbortState Abort;

void UnwindToAbortPoint(int code) {
    Abort.code = code;
    MARLUP_RESUME_CONTEXT(*Abort.current);
    __builtin_unreachable();
}

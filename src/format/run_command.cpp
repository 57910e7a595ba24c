/*
 * Splits a zero-terminated run command in one pass into the program's offset and length and the
 * offset where its arguments begin.
 */
#include "format/run_command.h"

RunCommandParts SplitRunCommand(const char* command) {
    RunCommandParts parts;
    uint32_t at = 0;
    char stop = ' ';
    if (command[0] == '"') {
        stop = '"';
        at = 1;
    }
    parts.programStart = at;
    while (command[at] && command[at] != stop) ++at;
    parts.programLength = at - parts.programStart;
    // Passes the closing quote or ending blank, never the terminator: "\"a b\" x" gives start 1,
    // length 3, arguments at 6.
    if (command[at]) ++at;
    while (command[at] == ' ') ++at;
    parts.argumentsStart = at;
    return parts;
}

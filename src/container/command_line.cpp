/*
 * Reads the command line in place. SkipProgramName finds the tail. TakeProgramArguments cuts off
 * everything after a standalone "--", and must run before ParseSwitches so those arguments are
 * never read as switches. ParseSwitches reads /AUTO, its negative form and the target folder.
 * UseLongFileName swaps a path's last part for its long form.
 */
#include "container/startup.h"

#include "common/text.h"
#include "resources/resource_pack.h"

char* SkipProgramName(char* commandLine) {
    if (!commandLine[0]) return commandLine;
    // A quoted name ends at its closing quote and an unquoted one at its first blank. The first
    // character is passed over either way, so an opening quote is never taken for the closing one.
    char stop = commandLine[0] == '"' ? '"' : ' ';
    char* p = commandLine + 1;
    while (*p && *p != stop) ++p;
    // Returns the text past the stop character, so "\"a b.exe\" /auto" gives " /auto". With no
    // stop character it returns the empty tail at the terminator.
    return *p ? p + 1 : p;
}

void ParseSwitches(char* tail) {
    char* p = tail;
    while (*p && *p != '-' && *p != '/') ++p;
    if (!*p) return;
    char* word = p + 1;
    // The word must hold at least four characters, so a lone '-' or '/' or a short word is no
    // switch.
    if (TextLength(word) < 4) return;
    // Upper-cases the switch word in place by clearing bit 0x20, up to its first blank only; the
    // folder after it keeps its case.
    for (char* q = word; *q && *q != ' '; ++q) *q = char(*q & 0xDF);
    if (TextsEqual(word, MessageText(kMsgSwitchNoAuto), 6)) {
        Startup.Unattended = 0;
        return;
    }
    if (!TextsEqual(word, MessageText(kMsgSwitchAuto), 4)) return;
    Startup.Unattended = 1;
    char* arg = word + 4;
    while (*arg == ' ') ++arg;
    if (!*arg) return;
    int quoted = *arg == '"';
    if (quoted) ++arg;
    // A folder argument longer than the buffer is cut to 260 characters.
    CopyText(Startup.TargetFolder, arg, kTargetFolderSize);
    // A quoted folder ends at its closing quote. An unquoted one keeps everything to the tail's
    // end, blanks included.
    if (quoted)
        for (char* q = Startup.TargetFolder; *q; ++q)
            if (*q == '"') {
                *q = 0;
                break;
            }
}

char* TakeProgramArguments(char* tail) {
    int quoted = 0;
    for (char* p = tail; *p; ++p) {
        if (*p == '"') quoted ^= 1;
        // Passes over a "--" inside quotes or touching other text, so "a--b" and "--x" are not
        // taken.
        if (quoted || p[0] != '-' || p[1] != '-' || (p != tail && p[-1] != ' ') || (p[2] && p[2] != ' ')) continue;
        // The blanks before it go with it: an unquoted /AUTO folder runs to
        // the tail's end.
        char* end = p;
        while (end > tail && end[-1] == ' ') --end;
        *end = 0;
        p += 2;
        while (*p == ' ') ++p;
        // For "/auto C:\x -- a b" the tail becomes "/auto C:\x" and "a b" is returned.
        return p;
    }
    return nullptr;
}

void UseLongFileName(char* path, uint32_t size) {
    char longName[kModulePathSize];
    if (!PlatLongFileName(path, longName, sizeof longName)) return;
    char* name = const_cast<char*>(FileNamePart(path));
    // The long name replaces only the last part of the path, cut to the room left in the size-byte
    // buffer after the folder part.
    CopyText(name, longName, size - uint32_t(name - path));
}

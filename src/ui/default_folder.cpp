#include "ui/default_folder.h"

#include "common/text.h"
#include "container/config_block.h"
#include "format/member_names.h"
#include "platform/platform.h"
#include "resources/resource_pack.h"

namespace {

constexpr uint32_t kCandidateSize = kTargetFolderSize;
constexpr uint32_t kWindowsFolderSize = 250;

}  // namespace

bool HasUnsupportedCharacters(const char* path) {
    if (!path) return 0;
    // A folder of separators alone would turn a member name that starts
    // with one into a network path (\\host\share).
    int separatorsOnly = path[0] != 0;
    for (const char* p = path; *p;) {
        const char* next = PlatCharNext(p);
        if (next - p >= 2 && (p[0] == '/' || p[0] == '\\' || p[1] == '/' || p[1] == '\\')) return 1;
        if (!IsNameSeparator(*p)) separatorsOnly = 0;
        p = next;
    }
    return separatorsOnly;
}

int UsableVariableFolder(const char* name, char* candidate) {
    uint32_t length = PlatEnvironmentVariable(name, candidate, kCandidateSize);
    // A value longer than the candidate's room is not taken: the read reports
    // the size it needs, and a cut folder name would be a different folder.
    if (length == 0 || length >= kCandidateSize || !candidate[0]) return 0;
    return !HasUnsupportedCharacters(candidate);
}

int WindowsTempFolder(char* candidate) {
    uint32_t length = PlatWindowsDirectory(candidate, kWindowsFolderSize);
    // As for the variables, a Windows folder that does not fit is not used.
    if (length == 0 || length >= kWindowsFolderSize) return 0;
    AppendBackslash(candidate, kCandidateSize);
    AppendText(candidate, MessageText(kMsgTempFolderName), kCandidateSize);
    PlatPathKind kind = PlatPathInfo(candidate);
    if (kind == kPathMissing) {
        if (!PlatCreateFolder(candidate)) return 0;
    } else if (kind != kPathFolder) {
        return 0;
    }
    return !HasUnsupportedCharacters(candidate);
}

int ChooseDefaultFolder(char* target) {
    char candidate[kCandidateSize];
    FillBytes(candidate, 0, sizeof candidate);
    if (!UsableVariableFolder("TMP", candidate) && !UsableVariableFolder("TEMP", candidate)) {
        FillBytes(candidate, 0, sizeof candidate);
        if (!WindowsTempFolder(candidate)) return 0;
    }
    StripTrailingBackslash(candidate);
    CopyText(target, candidate, kTargetFolderSize);
    return 1;
}

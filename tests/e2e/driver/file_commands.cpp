// Script commands for what happens to files beside the program under test.
//
//   wait-file PATH   wait until an entry named PATH (a Windows path) exists,
//                    as GetFileAttributesA finds it. The shell that runs the
//                    scenario does its part (a change made on the Unix side
//                    while the program waits at a box, say) and then makes
//                    PATH, so that the script goes on only once it is done.
#include <windows.h>

#include <cstdio>
#include <string>

#include "extra_commands.h"
#include "script.h"

namespace {

constexpr DWORD kFilePollMs = 50;

int WaitFile(const ScriptLine& line, DWORD timeoutMs, std::string* why) {
    if (line.words.size() != 1 || !line.settings.empty()) {
        *why = "wait-file takes one path";
        return 2;
    }
    const std::string& path = line.words[0];
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > timeoutMs) {
            *why = path + " is not there after " + std::to_string(timeoutMs / 1000) + " s";
            return 1;
        }
        Sleep(kFilePollMs);
    }
    std::printf("file %s\n", path.c_str());
    std::fflush(stdout);
    return 0;
}

const ExtraCommandRegistration kWaitFile("wait-file", WaitFile);

}  // namespace

// The stub's entry point.
#include "container/config_block.h"
#include "container/installer_config.h"
#include "program/main_sequence.h"
#include "platform/win32/win32.h"

// The block the builder patches (config_block.S).
extern "C" uint8_t ConfigBlockData[kConfigBlockSize];

namespace {

// Before anything can load a library: from here on the libraries that the
// system's own code loads by name (Shell32's, the folder browser's) are
// looked for in the system folder only, never in the program's own folder,
// which is usually the downloads folder where a planted copy may wait. The
// call is missing on the oldest systems, which go on without it.
void SearchLibrariesInSystemFolderOnly() {
    using SetDefaultDllDirectoriesEntry = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    auto entry = reinterpret_cast<SetDefaultDllDirectoriesEntry>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (entry) entry(kSearchSystem32);
}

}  // namespace

// The stub is compiled as one whole program (cmake/stub.cmake): the entry
// point is the one function the outside calls, so it stays visible.
extern "C" __attribute__((force_align_arg_pointer, externally_visible)) void WinEntry() {
    SearchLibrariesInSystemFolderOnly();
    LoadedConfigBlock = ConfigBlockData;
    // Before the command line is read: in Unicode mode it is taken wide.
    Win32UnicodeMode = (SfxFlags() & kSfxUnicode) != 0;
    // The command line is changed in place: the switch word is upper-cased.
    PlatExitProcess(uint32_t(RunSelfExtractor(const_cast<char*>(PlatCommandLine()))));
}

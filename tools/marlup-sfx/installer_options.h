// marlup-sfx's installer options: the program started after unpacking
// (--run, --run-wait), the temporary mode, exit codes, and the built file's
// own icon, version information and manifest. The build takes them out of
// its arguments first; the rest of the tool reads them back from a built
// file (info, verify).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/installer_config.h"
#include "marlup-sfx/assemble.h"
#include "marlup-sfx/pe_resources.h"
#include "marlup-sfx/sfx_file.h"
#include "marlup-sfx/sfx_input.h"

namespace sfxtool {

extern const char kInstallerUsage[];

// The program part of a command and its arguments: a quoted program runs
// to its closing quote, an unquoted one to the first blank.
struct RunCommand {
    std::string program;
    std::string arguments;
};
RunCommand SplitRunCommand(const std::string& command);

// A version text's leading numbers ("1.2.3-beta" gives 1 2 3 0); nullopt
// when it does not start with one or a part passes 65535.
std::optional<std::vector<uint16_t>> ParseVersionNumbers(const std::string& text);

// Whether the archive holds the program as a file (names compared as
// Windows compares them: either separator, any case of ASCII letters).
bool ArchiveHoldsProgram(const std::vector<std::string>& memberNames, const std::string& program);

class InstallerBuild {
public:
    // Takes its options out of the build's arguments, wherever they stand;
    // throws ToolError for a bad value.
    InstallerBuild(int argc, char** argv);
    int argc() const { return int(rest_.size()) - 1; }
    char** argv() { return rest_.data(); }

    // Puts the option bits and the command into the build's configuration,
    // after checking that the archive (a folder or a ZIP file) holds the
    // program. Changes nothing when no installer option was given.
    void Apply(uint32_t* flags, std::string (&strings)[kConfigStringCount], bool* anyString,
               const std::string& fromPath, const std::string& zipPath, int codePage, bool followSymlinks) const;
    // Writes the icon, version information and manifest into the stub's
    // resources; nothing when none was asked for.
    void ApplyResources(Stub* stub) const;

private:
    std::vector<char*> rest_;
    uint32_t flags_ = 0;
    bool run_ = false;
    std::string command_;
    std::string iconPath_;
    ResourceEdits edits_;
    std::vector<std::string> given_;  // the options given, for the checks
};

// info: the installer settings of a built file, one line each; nothing
// for a file without any.
void PrintInstallerSettings(const InputFile& file, const ConfigBlock& config);
// verify: why the program a self-extractor starts is not in its archive,
// or "" when it is (or none is named).
std::string CheckRunProgram(const InputFile& file, const ConfigBlock& config);

}  // namespace sfxtool

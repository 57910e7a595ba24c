// marlup-sfx's installer options: the program started after unpacking
// (--run, --run-wait), the temporary mode, exit codes, and the built file's
// own icon, version information and manifest. The build takes them out of
// its arguments first; the rest of the tool reads them back from a built
// file (info, verify).
#pragma once
#include <cstdint>
#include <map>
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

// The program part of a command and its arguments, by the stub's rule
// (format/run_command.h).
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

class Arguments;

// Whether the builder's manifest names version 6 of the common controls
// (themed controls on Windows). Decided from the dialogs as they look with
// it: see MakeManifest's caller.
extern const bool kManifestCommonControls6;

class InstallerBuild {
public:
    // Takes the build's current argument when it is one of the installer
    // options, with its value; throws ToolError for a bad value.
    bool Take(Arguments& args);
    // Checks the options together, once every argument is read.
    void Check();

    // Puts the option bits and the command into the build's configuration,
    // after checking that the archive (a folder or a ZIP file) holds the
    // program. Changes nothing when no installer option was given.
    void Apply(uint32_t* flags, std::string (&strings)[kConfigStringCount], bool* anyString,
               const std::string& fromPath, const std::string& zipPath, int codePage, bool followSymlinks) const;
    // Writes the icon, version information and manifest into the stub's
    // resources; nothing when none was asked for.
    void ApplyResources(Stub* stub) const;

private:
    std::map<std::string, std::string> version_;
    std::string level_;
    bool noManifest_ = false;
    uint32_t flags_ = 0;
    bool run_ = false;
    std::string command_;
    std::string iconPath_;
    ResourceEdits edits_;
};

// info: the installer settings of a built file, one line each; nothing
// for a file without any. Returns CheckRunProgram's verdict.
std::string PrintInstallerSettings(const SelfExtractor& sfx);
// verify: why the program a self-extractor starts is not in its archive,
// or "" when it is (or none is named).
std::string CheckRunProgram(const SelfExtractor& sfx);

}  // namespace sfxtool

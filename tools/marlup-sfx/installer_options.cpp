/*
 * Handles the installer options of the build and reads them back from a built file. Take consumes
 * each installer option into the InstallerBuild fields. Check then validates them together and
 * prepares the resource edits. Apply merges the flag bits and the stored command into the
 * configuration strings, and ApplyResources rewrites the stub's resources. Check must run before
 * Apply: it is what adds kSfxRunProgram to flags_, so with only --run given, an unchecked Apply
 * would see zero flags and store nothing. PrintInstallerSettings and CheckRunProgram decode the
 * same flags, the kStrUnused string and the stub's PE resources from a finished self-extractor.
 */
#include "marlup-sfx/installer_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "container/installer_config.h"
#include "format/member_names.h"
#include "format/run_command.h"
#include "marlup-sfx/archive_walk.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/folder_scan.h"
#include "marlup-sfx/manifest.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

// In the closing example ARGS holds no %*, so the arguments after the lone -- are appended after
// "/quiet", as the parenthesised command line shows.
const char kInstallerUsage[] =
    "\n"
    "Making an installer:\n"
    "  --run \"PROGRAM ARGS\"   after a run that unpacked everything, start PROGRAM (one\n"
    "                         of the archive's files, relative to the target folder;\n"
    "                         quote it when it holds a blank) with ARGS\n"
    "  --run-wait             wait for the program to end; with --exit-codes its exit\n"
    "                         code is the self-extractor's\n"
    "  --temporary            unpack unattended into a new folder under the user's\n"
    "                         temporary folder, run the program, wait, then remove the\n"
    "                         folder with everything in it (needs --run)\n"
    "  --exit-codes           exit code 0 unpacked (or the waited program's code), 1\n"
    "                         cancelled or aborted, 2 an error (default: always 0)\n"
    "                         Arguments given to the self-extractor after a lone --\n"
    "                         go to the program: where ARGS holds %*, else after ARGS\n"
    "  --zone-mark on|off     on (the default): when the self-extractor carries a Mark\n"
    "                         of the Web (a Zone.Identifier stream, as downloads do),\n"
    "                         every file it writes gets the same one; off: none\n"
    "  --icon FILE.ico        the file's icon: every size and depth the .ico holds\n"
    "  --version-info KEY=VALUE\n"
    "                         version information shown in Explorer's Properties;\n"
    "                         repeatable. KEY: FileVersion, ProductVersion,\n"
    "                         ProductName, CompanyName, FileDescription,\n"
    "                         LegalCopyright, OriginalFilename\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                         the execution level of the file's manifest (default:\n"
    "                         asInvoker, so that Windows neither elevates setup.exe by\n"
    "                         its name nor moves refused writes to VirtualStore)\n"
    "  --manifest default|none\n"
    "                         every self-extractor carries a manifest (asInvoker,\n"
    "                         supported Windows Vista to 10/11, DPI aware); none\n"
    "                         leaves it out, and Windows runs it as a legacy program\n"
    "\n"
    "  marlup-sfx build --from dist -o setup.exe --temporary --run 'setup.exe /quiet' \\\n"
    "      --exit-codes --execution-level asInvoker --version-info ProductName=Demo\n"
    "  setup.exe -- /log \"C:\\Logs\\setup.log\"    (setup.exe /quiet /log C:\\Logs\\setup.log)\n";

// Without the dependency the dialogs keep the classic controls, whose look
// and metrics the dialog templates were laid out for.
const bool kManifestCommonControls6 = false;

namespace {

// The order here is the order the --version-info error message lists. Matching against these names
// ignores ASCII case (through Folded), and the map stores the spelling given here.
const char* const kVersionKeys[] = {"FileVersion",    "ProductVersion", "ProductName",    "CompanyName",
                                    "FileDescription", "LegalCopyright", "OriginalFilename"};
// Compared exactly, so "asinvoker" is refused.
const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Maps a byte to the form used for comparing names: '/' becomes '\\' and ASCII a-z become upper
// case; every other byte, including those above 0x7F, is kept. For example "bin/a.exe" folds to
// "BIN\\A.EXE".
char Fold(char c) { return c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = Fold(c);
    return out;
}

// What stands for the program in the configuration: backslashes, quoted
// when it holds a blank.
std::string StoredCommand(const RunCommand& run) {
    // For example program "my tools/run.exe" with arguments "/q" is stored as "\"my
    // tools\\run.exe\" /q". Only a space triggers the quotes.
    std::string program = run.program;
    std::replace(program.begin(), program.end(), '/', '\\');
    std::string out = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
    if (!run.arguments.empty()) out += " " + run.arguments;
    return out;
}

// Returns the reason the program part is refused, or "" when it is accepted. It rejects an empty
// name, a leading separator, any ':' and any path step that is exactly "..".
std::string ProgramProblem(const std::string& program) {
    if (program.empty()) return "names no program";
    if (program[0] == '\\' || program[0] == '/') return "names the program by an absolute path";
    if (program.find(':') != std::string::npos) return "names a drive or a stream (':')";
    std::string step;
    // Running i up to size() closes the last step too, so "a/.." is caught; "a/..b" and "..x" are
    // steps of their own and pass.
    for (size_t i = 0; i <= program.size(); ++i) {
        if (i == program.size() || program[i] == '/' || program[i] == '\\') {
            if (step == "..") return "leaves the target folder ('..')";
            step.clear();
        } else {
            step += program[i];
        }
    }
    return "";
}

// Text from a file, safe for a terminal: control characters as \xHH.
std::string Printable(const std::string& text) {
    // Bytes from 0x80 up pass through unchanged; a tab becomes "\x09" and DEL becomes "\x7F".
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string VersionText(const std::vector<uint16_t>& v) {
    // Reads exactly the first four elements, so v must hold at least four; every caller passes
    // four.
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

}  // namespace

// The offsets come from the stub's splitter run on the same text, so both sides agree on where the
// program ends. The arguments run from argumentsStart to the end of the command.
RunCommand SplitRunCommand(const std::string& command) {
    // The stub's own rule; a command never holds a zero byte (it is one of
    // the zero-terminated configuration strings).
    const RunCommandParts parts = ::SplitRunCommand(command.c_str());
    return RunCommand{command.substr(parts.programStart, parts.programLength), command.substr(parts.argumentsStart)};
}

std::optional<std::vector<uint16_t>> ParseVersionNumbers(const std::string& text) {
    std::vector<uint16_t> parts;
    size_t i = 0;
    // The uint8_t cast keeps bytes above 0x7F from reaching isdigit as negative values.
    while (parts.size() < 4 && i < text.size() && std::isdigit(uint8_t(text[i]))) {
        uint32_t value = 0;
        while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
            value = value * 10 + uint32_t(text[i++] - '0');
            // Checked after every digit, so value stays below 655360 and uint32_t cannot overflow;
            // "70000" fails on its fifth digit.
            if (value > 65535) return std::nullopt;
        }
        parts.push_back(uint16_t(value));
        // A dot is consumed only when a digit follows it; otherwise parsing ends and the rest of
        // the text is ignored.
        if (i + 1 < text.size() && text[i] == '.' && std::isdigit(uint8_t(text[i + 1]))) ++i;
        else break;
    }
    if (parts.empty()) return std::nullopt;
    parts.resize(4, 0);
    return parts;
}

// Both the program and each member name go through the same join rule and Fold before an exact
// comparison, so "bin/Setup.exe" matches a member "BIN\\setup.exe". The scan is linear and stops
// at the first match.
bool ArchiveHoldsProgram(const std::vector<std::string>& memberNames, const std::string& program, NameCharStep step) {
    // The stub joins the program to the target folder as it joins a
    // file's name: one leading separator dropped.
    auto joined = [step](const std::string& name) {
        return Folded(name.substr(JoinSkip(name.c_str(), uint32_t(name.size()), step)));
    };
    const std::string wanted = joined(program);
    for (const std::string& name : memberNames)
        if (joined(name) == wanted) return true;
    return false;
}

// Returns false for a non-option and for an option outside this set, so the caller can offer the
// argument elsewhere. A repeated --run, --zone-mark, --icon, --manifest or --execution-level keeps
// the last value. Bad values go to Fail.
bool InstallerBuild::Take(Arguments& args) {
    if (!args.IsOption()) return false;
    const std::string arg = args.Current();
    auto value = [&args] { return args.Value(); };
    if (arg == "--run") {
        command_ = value();
        run_ = true;
    } else if (arg == "--run-wait") {
        flags_ |= kSfxRunWait;
    } else if (arg == "--temporary") {
        // The temporary mode always waits, because the folder is removed only after the program
        // ends.
        flags_ |= kSfxTemporary | kSfxRunWait;
    } else if (arg == "--exit-codes") {
        flags_ |= kSfxExitCodes;
    } else if (arg == "--zone-mark") {
        const std::string v = value();
        if (v != "on" && v != "off") Fail("--zone-mark takes on or off, not '" + v + "'");
        // "off" sets kSfxNoZoneMark and "on" clears it, so "--zone-mark off --zone-mark on" ends
        // with the bit clear.
        flags_ = v == "off" ? flags_ | kSfxNoZoneMark : flags_ & ~uint32_t(kSfxNoZoneMark);
    } else if (arg == "--icon") {
        iconPath_ = value();
        std::vector<uint8_t> bytes;
        std::string error;
        // The icon file is read and parsed here rather than at build time, so a bad file is
        // reported while the arguments are being read.
        if (!ReadWholeFile(iconPath_, &bytes, &error)) Fail(iconPath_ + ": cannot read: " + error);
        IconFile icon;
        if (!ReadIconFile(bytes, &icon, &error)) Fail("--icon " + iconPath_ + ": " + error);
        edits_.icon = std::move(icon);
    } else if (arg == "--version-info") {
        const std::string pair = value();
        // The value is everything after the first '='; it may be empty or contain further '='
        // signs.
        const size_t eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const char* const* known = std::find_if(std::begin(kVersionKeys), std::end(kVersionKeys),
                                                [&](const char* k) { return Folded(k) == Folded(key); });
        // Without '=' the whole text is taken as the key, so this test also covers an unknown key.
        if (eq == std::string::npos || known == std::end(kVersionKeys)) {
            std::string keys;
            for (const char* k : kVersionKeys) keys += std::string(keys.empty() ? "" : ", ") + k;
            Fail("--version-info takes KEY=VALUE with KEY one of " + keys + ", not '" + pair + "'");
        }
        // The key is stored under the spelling from kVersionKeys, so "productname=a" and
        // "ProductName=b" count as the same key given twice.
        if (version_.count(*known)) Fail("--version-info " + std::string(*known) + " is given twice");
        version_[*known] = pair.substr(eq + 1);
    } else if (arg == "--manifest") {
        const std::string kind = value();
        if (kind != "none" && kind != "default") Fail("--manifest takes default or none, not '" + kind + "'");
        noManifest_ = kind == "none";
    } else if (arg == "--execution-level") {
        level_ = value();
        if (std::find(std::begin(kLevels), std::end(kLevels), level_) == std::end(kLevels))
            Fail("--execution-level takes asInvoker, highestAvailable or requireAdministrator, not '" + level_ + "'");
    } else {
        return false;
    }
    return true;
}

// Only the program's own path is checked here; whether the archive holds it waits for Apply, once
// the archive is known. --exit-codes and --zone-mark need no --run.
void InstallerBuild::Check() {
    const std::map<std::string, std::string>& version = version_;
    if (run_) {
        flags_ |= kSfxRunProgram;
        const std::string problem = ProgramProblem(SplitRunCommand(command_).program);
        if (!problem.empty()) Fail("--run '" + command_ + "' " + problem + "; PROGRAM is one of the archive's files");
    } else if (flags_ & (kSfxRunWait | kSfxTemporary)) {
        Fail(std::string() + (flags_ & kSfxTemporary ? "--temporary" : "--run-wait") +
             " needs --run \"PROGRAM ARGS\": the program to wait for");
    }

    if (!version.empty()) {
        std::optional<std::vector<uint16_t>> file, product;
        // Only these two keys feed the numeric fields; any other key is text alone.
        for (const char* key : {"FileVersion", "ProductVersion"}) {
            auto it = version.find(key);
            if (it == version.end()) continue;
            auto numbers = ParseVersionNumbers(it->second);
            if (!numbers)
                Fail("--version-info " + std::string(key) + " '" + it->second +
                     "' does not start with a version number such as 1.2.3.4 (each part at most 65535)");
            (std::string(key) == "FileVersion" ? file : product) = numbers;
        }
        // One version number given serves both numeric fields.
        const std::vector<uint16_t> zero(4, 0);
        // Trace: with only ProductVersion=2.1, both f and p are 2.1.0.0. With only
        // FileVersion=1.5, p copies f. With neither key given (say only ProductName), both are
        // 0.0.0.0.
        const std::vector<uint16_t> f = file ? *file : product ? *product : zero;
        const std::vector<uint16_t> p = product ? *product : f;
        edits_.version = MakeVersionResource(version, f.data(), p.data());
    }
    // level_ is empty exactly when --execution-level was never given.
    if (noManifest_ && !level_.empty())
        Fail("--execution-level " + level_ + " and --manifest none together: the level is a manifest's setting");
    // Unless --manifest none is given, a manifest is always built, with kDefaultExecutionLevel
    // when no level was given.
    if (!noManifest_) edits_.manifest = MakeManifest(level_.empty() ? kDefaultExecutionLevel : level_, kManifestCommonControls6);
}

// Returns before touching anything when flags_ is zero. That includes a build with only
// --zone-mark on, or only resource options.
void InstallerBuild::Apply(uint32_t* flags, std::string (&strings)[kConfigStringCount], bool* anyString,
                           const std::string& fromPath, const std::string& zipPath, int codePage,
                           bool followSymlinks) const {
    if (!flags_) return;
    // strings[kStrFolder] holds the --folder value, which the temporary mode's own folder would
    // make meaningless.
    if ((flags_ & kSfxTemporary) && !strings[kStrFolder].empty())
        Fail("--folder and --temporary together: a temporary self-extractor unzips into a new folder of its own");
    *flags |= flags_;
    if (!run_) return;

    RunCommand run = SplitRunCommand(command_);
    std::vector<std::string> names;
    CodePage page;
    std::string error, why;
    if (!page.Open(codePage, &error)) Fail("--codepage: " + error);
    // The command is kept in the form of the names (their code page, or
    // UTF-8 in Unicode mode), as the self-extractor passes it on.
    std::string program, arguments;
    // Converts both parts into the names' encoding, so the comparison below and the stored command
    // use the same bytes the stub will see.
    if (!page.FromUtf8(run.program, &program, &why) || !page.FromUtf8(run.arguments, &arguments, &why))
        Fail("--run '" + command_ + "': " + WithUnicodeHint(why));
    run = RunCommand{program, arguments};
    // A folder is scanned with the same code page and symlink setting the build uses; a ZIP file
    // contributes its entry names, minus directory entries that end in a separator.
    if (!fromPath.empty()) {
        for (const SourceEntry& e : ScanFolder(fromPath, ScanOptions{&page, followSymlinks}))
            if (!e.folder) names.push_back(e.zipName);
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(zipPath, &bytes, &error)) Fail(zipPath + ": cannot read: " + error);
        ZipArchive zip;
        ZipError zipError;
        // A damaged archive is refused by the build itself, with its reason.
        if (!ReadZip(bytes, &zip, &zipError)) return;
        for (const ZipEntry& e : zip.entries)
            if (!e.name.empty() && e.name.back() != '/' && e.name.back() != '\\') names.push_back(e.name);
    }
    if (!ArchiveHoldsProgram(names, run.program, page.Step()))
        Fail("--run: the archive holds no file '" + SplitRunCommand(command_).program +
             "'; PROGRAM is one of its files, relative to the target folder");
    const std::string stored = StoredCommand(run);
    // kRunCommandSize counts the terminator, so the text may hold at most kRunCommandSize - 1
    // bytes.
    if (stored.size() >= kRunCommandSize)
        Fail("--run text is " + std::to_string(stored.size()) + " bytes; the self-extractor holds at most " +
             std::to_string(kRunCommandSize - 1));
    // The command goes into the kStrUnused slot, which RunCommandOf and CheckRunProgram read back.
    strings[kStrUnused] = stored;
    *anyString = true;
    // Checked after the command is added, because the joined total, terminators included, is what
    // the stub reads.
    const size_t total = JoinConfigStrings(strings).size();
    if (total > kConfigStringsMax)
        Fail("the texts take " + std::to_string(total) +
             " bytes with their terminators; the self-extractor reads at most " + std::to_string(kConfigStringsMax));
}

// After the rewrite the PE image is parsed again so that stub->image matches the new bytes; a
// failed parse stops the build.
void InstallerBuild::ApplyResources(Stub* stub) const {
    if (edits_.Empty()) return;
    stub->bytes = ApplyResourceEdits(stub->bytes, stub->path, edits_);
    std::string error;
    if (!ReadPeImage(stub->bytes, &stub->image, &error)) Fail(stub->path + ": with new resources: " + error);
}

namespace {

// The nodes of a version resource, walked for info: key and text value.
void WalkVersion(std::span<const uint8_t> v, size_t at, size_t end, int depth,
                 std::vector<std::pair<std::string, std::string>>* strings) {
    // Each node starts with its total length, its value length and its type, followed by a
    // zero-terminated UTF-16 key. Depth 0 is the root, and only text nodes at depth 3 become (key,
    // value) pairs. A node shorter than its header, or one running past end, stops the walk of its
    // level.
    while (at + kVerNodeKey <= end && depth < 4) {
        const uint16_t length = ReadLe16(&v[at + kVerNodeLength]);
        const uint16_t valueLength = ReadLe16(&v[at + kVerNodeValueLength]), type = ReadLe16(&v[at + kVerNodeType]);
        if (length < kVerNodeKey || at + length > end) return;
        size_t p = at + kVerNodeKey;
        std::string key;
        while (p + 2 <= at + length && ReadLe16(&v[p])) {
            // Keeps only the low byte of each UTF-16 unit, which is exact for ASCII keys.
            key += char(ReadLe16(&v[p]) & 0xFF);
            p += 2;
        }
        // Skips the key's terminator and rounds up to a multiple of 4. For example, a key ending
        // at at+38 moves p to at+40, then to at+40.
        p = (p + 2 + 3) & ~size_t(3);
        // For text nodes the value length counts UTF-16 units, so a value length of 6 means 12
        // bytes; for other types it counts bytes.
        const size_t valueBytes = type == kVerNodeText ? size_t(valueLength) * 2 : valueLength;
        if (type == kVerNodeText && valueLength && depth == 3) {
            std::string text;
            // Stops at the value's end, at the node's end or at a zero unit, whichever comes
            // first; non-ASCII units print as '?'.
            for (size_t q = p; q + 2 <= std::min(p + valueBytes, at + size_t(length)) && ReadLe16(&v[q]); q += 2) {
                const uint16_t c = ReadLe16(&v[q]);
                text += c < 0x80 ? char(c) : '?';
            }
            strings->emplace_back(key, text);
        }
        // Children start after the value, aligned to 4, and are bounded by this node's end.
        const size_t children = (p + valueBytes + 3) & ~size_t(3);
        if (depth < 3) WalkVersion(v, children, at + length, depth + 1, strings);
        // The next sibling starts at this node's end, rounded up to a multiple of 4.
        at = (at + length + 3) & ~size_t(3);
    }
}

}  // namespace

// A stub with its resources is some tens of kilobytes; a larger stub part is
// not read for the resource summary, so that info's memory stays small.
constexpr uint64_t kMaxStubRead = 4 * 1024 * 1024;

// The command of --run as the configuration strings hold it; empty when they
// cannot be read.
static std::string RunCommandOf(const SelfExtractor& sfx) {
    // Used by both the info printout and the %* test, so both read the same slot Apply writes.
    const auto strings = sfx.Strings();
    return strings ? strings->text[kStrUnused] : "";
}

// Prints the run, wait, temporary and exit-code lines only for their flag bits. The zone-mark line
// is printed in every case. The icon, version and manifest lines are printed only when the stub's
// resources can be read.
std::string PrintInstallerSettings(const SelfExtractor& sfx) {
    const InputFile& input = sfx.File();
    const ConfigBlock& c = sfx.Config();
    // Masks the configuration flags down to kInstallerFlags; the zone-mark line reads c.flags
    // directly.
    const uint32_t flags = c.flags & kInstallerFlags;
    std::string problem;
    if (flags & kSfxRunProgram) {
        const std::string command = RunCommandOf(sfx);
        problem = CheckRunProgram(sfx);
        std::printf("run             \"%s\": %s\n", Printable(command).c_str(),
                    problem.empty() ? "the program is in the archive" : problem.c_str());
        // The temporary mode counts as waiting, as Take sets kSfxRunWait along with it.
        std::printf("                %s\n", flags & (kSfxRunWait | kSfxTemporary)
                                                ? "waits for it to end before the self-extractor ends"
                                                : "does not wait for it");
    }
    if (flags & kSfxTemporary)
        std::printf("temporary       unzips unattended into a new folder under the user's temporary folder, "
                    "removed with everything in it at the end\n");
    if (flags & kSfxExitCodes)
        std::printf("exit codes      0 unzipped%s, 1 cancelled or aborted, 2 an error\n",
                    flags & kSfxRunWait ? " (the program's own code once it has ended)" : "");
    if (flags & kSfxRunProgram)
        std::printf("                arguments after a lone -- on its command line go to the program%s\n",
                    RunCommandOf(sfx).find("%*") != std::string::npos ? ", in place of %*" : ", after its own");
    std::printf("zone mark       %s\n", c.flags & kSfxNoZoneMark
                                           ? "not passed on (--zone-mark off): the files it writes carry no Mark of the Web"
                                           : "passed on: when this file carries a Mark of the Web (a Zone.Identifier "
                                             "stream), every file it writes gets the same one");

    // The resources lie in the stub's part of the file, before the payload
    // section: only that part is read, and only when it is of a stub's size.
    const uint64_t stubEnd = std::min<uint64_t>(c.stringsOffset ? c.stringsOffset : c.archiveOffset, input.Size());
    // When the stub's part is too large, no resource lines are printed, but the run verdict is
    // still returned.
    if (stubEnd > kMaxStubRead) return problem;
    const std::vector<uint8_t> head = input.ReadUpTo(0, size_t(stubEnd));
    const std::span<const uint8_t> file(head);
    PeImage image;
    std::string error;
    std::vector<PeResource> resources;
    if (!ReadPeHeaders(file, input.Size(), &image, &error, true)) return problem;
    // Only what was read can be looked at: a section past the stub's part
    // (the payload, or one a damaged table places there) is left out, so
    // that no resource is read from outside these bytes.
    std::erase_if(image.sections, [&](const PeSection& section) {
        return uint64_t(section.rawOffset) + section.rawSize > file.size();
    });
    // From here on the image claims only the bytes that were read, so later offset checks are
    // bounded by head.
    image.fileSize = uint32_t(file.size());
    if (!ReadResources(file, image, &resources, &error)) return problem;
    bool manifest = false;
    for (const PeResource& r : resources) {
        if (r.type == kRtGroupIcon) {
            std::vector<IconGroupEntry> entries;
            if (!ReadIconGroup(file, image, r, &entries, &error)) continue;
            std::string sizes;
            for (const IconGroupEntry& e : entries)
                sizes += (sizes.empty() ? "" : ", ") + std::to_string(e.width) + "x" + std::to_string(e.height) + " " +
                         std::to_string(e.bitCount) + "-bit";
            // For example, two entries print "icon            2 images: 16x16 32-bit, 32x32
            // 32-bit".
            std::printf("icon            %zu image%s: %s\n", entries.size(), entries.size() == 1 ? "" : "s", sizes.c_str());
        } else if (r.type == kRtVersion) {
            const auto at = image.RvaToOffset(r.dataRva, r.size);
            // The resource must be large enough to hold the fixed version block at its offset.
            if (!at || r.size < kVerFixedInfo + kVerFixedSize) continue;
            const uint8_t* fixed = &file[*at + kVerFixedInfo];
            if (ReadLe32(fixed + kVerFixedSignature) != kVerFixedSignatureValue) continue;
            auto numbers = [&](uint32_t ms, uint32_t ls) {
                return VersionText({uint16_t(ms >> 16), uint16_t(ms), uint16_t(ls >> 16), uint16_t(ls)});
            };
            std::printf("version         file %s, product %s\n",
                        numbers(ReadLe32(fixed + kVerFixedFileVersionMs), ReadLe32(fixed + kVerFixedFileVersionLs)).c_str(),
                        numbers(ReadLe32(fixed + kVerFixedProductVersionMs),
                                ReadLe32(fixed + kVerFixedProductVersionLs)).c_str());
            std::vector<std::pair<std::string, std::string>> strings;
            // The walk sees only this resource's bytes, so its bounds checks cannot leave the
            // resource.
            WalkVersion(file.subspan(*at, r.size), 0, r.size, 0, &strings);
            for (const auto& [key, value] : strings)
                std::printf("                %s: %s\n", Printable(key).c_str(), Printable(value).c_str());
        } else if (r.type == kRtManifest) {
            const auto at = image.RvaToOffset(r.dataRva, r.size);
            if (!at) continue;
            // A manifest resource whose data cannot be located is skipped without counting, so the
            // "none" line follows.
            manifest = true;
            const std::string text(file.begin() + *at, file.begin() + *at + r.size);
            std::printf("manifest        %s\n", Printable(DescribeManifest(ReadManifestSettings(text))).c_str());
        }
    }
    if (!manifest)
        std::printf("manifest        none: Windows runs it as a legacy program (installer detection, VirtualStore, "
                    "stretched at high DPI)\n");
    return problem;
}

// Returns "" when no program is started. The program is split by the stub's rule, and folder
// members are left out before the comparison.
std::string CheckRunProgram(const SelfExtractor& sfx) {
    if (!(sfx.Config().flags & kSfxRunProgram)) return "";
    const auto strings = sfx.Strings();
    if (!strings) return "names no program: the configuration strings cannot be read";
    const std::string program = SplitRunCommand(strings->text[kStrUnused]).program;
    if (program.empty()) return "names no program to start";
    std::vector<std::string> names;
    for (const WalkedMember& m : sfx.Walk().members)
        if (!m.folder) names.push_back(m.name);
    // The names are read in the code page the file records (one byte a
    // character when it records none).
    if (!ArchiveHoldsProgram(names, program, NameStepForCodePage(sfx.Config().codePage)))
        return "the program it starts, " + Printable(program) + ", is not in its archive";
    return "";
}

}  // namespace sfxtool

// Help, About, Browse and Run archive tool, pressed in the main dialog of the
// headless window model, with the host's stand-ins for the shell's folder
// browser, the registry and the launch of a command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "container/config_block.h"
#include "container/startup.h"
#include "platform/host/host_process.h"
#include "resources/resource_pack.h"
#include "ui/commands.h"
#include "ui/main_dialog.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

namespace {

// The classes-root value the Run archive tool button reads; cases write their command here, after
// Press has emptied the table.
const std::string kToolKey = "marlup\\shell\\open\\command";

// What one pressed button left behind, collected after the run so the checks can read it.
struct Pressed {
    RunOutcome run;
    int idleCalls = 0;  // 1: the dialog ended on the button itself
    std::string modulePath;
    std::string field;  // the folder field at the end
};

// Starts a self-extractor, presses one button, and closes the dialog when it
// is still open afterwards.
Pressed Press(int button, const std::function<void(HostMachine&)>& configure = nullptr,
              uint32_t flags = 0, const std::string& fileName = "") {
    Pressed result;
    // Clears the process records so HostProcesses().starts and .started hold only this run's
    // launches.
    HostResetProcesses();
    SfxImageRecipe recipe;
    recipe.flags = flags;
    // The first string is the default folder; every case that leaves the field alone expects
    // "C:\out" in it.
    recipe.strings = {"C:\\out", "", "", "", ""};
    // Shared so the idle hook, copied into the host, and Press both see the same count after the
    // run.
    auto calls = std::make_shared<int>(0);
    // A disk set starts from disk 1: its self-extractor lies on a drive whose
    // label names that disk, so that no disk is asked for.
    std::string diskOne = TempDir() + "/disk-one";
    bool diskSet = flags & kSfxDiskSet;
    if (diskSet) {
        std::filesystem::create_directories(diskOne);
        // Drive C is later mapped to this folder, so the self-extractor finds the label of disk 1
        // on its own drive.
        extract_test::WriteFile(diskOne + "/.windows-label", "PKBACK# 001\n");
    }
    std::string name = fileName.empty() ? "set.exe" : fileName;
    result.run = RunImage(
        MakeSfxImage(recipe).bytes, "", nullptr,
        [&](HostMachine& m) {
            // HostReset may fill this table from MARLUP_ARCHIVE_TOOL; emptying it means only a
            // value the case sets is found.
            m.shell.classesRoot.clear();
            if (diskSet) {
                // The module path is put on drive C so that the disk-set self-extractor sees
                // itself on the labelled disk.
                m.files.driveRoots['C'] = diskOne;
                m.process.modulePath = "C:\\" + name;
            }
            // The idle hook is set after configure, so a configure that set one is overridden.
            if (configure) configure(m);
            // The first idle call presses the button and every later one Cancel, so a count of 1
            // means the button ended the dialog and 2 means it stayed open until Cancel.
            m.windows.idleHook = [calls, button](HostWindow* d) { HostClick(d, (*calls)++ ? Id::Cancel : button); };
        },
        diskSet ? "disk-one/" + name : fileName);
    result.idleCalls = *calls;
    result.modulePath = Startup.ModulePath;
    // A run that showed no dialog leaves the field empty; the caller's checks fail, not the suite.
    if (result.run.dialog)
        if (HostWindow* field = result.run.dialog->Child(kIdFolder)) result.field = field->text;
    return result;
}

// Replaces every occurrence; the search resumes after the inserted text, so a `to` that contains
// `from` is not replaced again, and "$P $P" with "$P" -> "x" gives "x x".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(Help, NamesTheWholeFileEvenWhenTheDescriptionCannot) {
    // A short name and a 34-character one; the box must name each whole.
    for (std::string name : {std::string("setup.exe"), std::string(30, 'x') + ".exe"}) {
        Pressed p = Press(kIdHelp, nullptr, 0, name);
        ASSERT_EQ(p.run.boxes.size(), 1u);
        const HostMessageBoxRecord& box = p.run.boxes[0];
        EXPECT_EQ(box.text, "To unzip all files in " + name +
                                " press the \"Unzip\" button. Files will be unzipped to the folder "
                                "specified in the \"Unzip To Folder\" field. This folder will be created "
                                "if it does not exist.\n\nYou can also unzip this file with a standard zip "
                                "utility like Marlup or PKUNZIP.");
        EXPECT_EQ(box.caption, "Marlup Self-Extractor");
        EXPECT_EQ(box.flags, Mb::Ok);
        EXPECT_EQ(box.owner, p.run.dialog);
        EXPECT_EQ(p.idleCalls, 2);  // the dialog stayed open
    }
}

TEST(About, CreditsTheToolAndNamesNoAddress) {
    Pressed p = Press(kIdAbout);
    ASSERT_EQ(p.run.boxes.size(), 1u);
    const HostMessageBoxRecord& box = p.run.boxes[0];
    EXPECT_EQ(box.flags, Mb::Ok);
    EXPECT_EQ(box.owner, p.run.dialog);
    EXPECT_NE(box.text.find("self-extracting Zip file was created"), std::string::npos);
    EXPECT_NE(box.text.find("Marlup Self-Extractor"), std::string::npos);
    // The About text must hold none of these pieces of a web or mail address.
    for (const char* address : {"http", "www.", "@", ".com"}) EXPECT_EQ(box.text.find(address), std::string::npos);
    EXPECT_EQ(p.idleCalls, 2);
}

// ------------------------------------------------------------ Run archive tool

TEST(RunArchiveTool, BuildsTheCommandFromTheRegisteredValue) {
    const std::string tool = "\"C:\\Tools\\marlup.exe\" \"%1\"";
    // "C:\t.exe " is 9 characters, plus 251 gives 260, the longest value a case expects to be
    // taken; one more is refused.
    const std::string longValue = "C:\\t.exe " + std::string(251, 'a');  // 260 characters
    struct Case {
        const char* what;
        std::optional<std::string> value;  // none: no such key
        bool shift;
        uint32_t flags;
        uint32_t status;      // what the launch answers
        std::string command;  // $P is the self-extractor's path; empty: nothing launched
        bool closes;
    } cases[] = {
        {"typical", tool, false, 0, 33, "\"C:\\Tools\\marlup.exe\" \"$P\"", true},
        {"arguments after the first blank are replaced", std::string("C:\\Tools\\marlup.exe /open %1 /x"),
         false, 0, 33, "C:\\Tools\\marlup.exe \"$P\"", true},
        {"a quoted path is taken whole", std::string("\"C:\\Program Files\\m.exe\" \"%1\""),
         false, 0, 33, "\"C:\\Program Files\\m.exe\" \"$P\"", true},
        {"a quoted path followed by nothing", std::string("\"C:\\Program Files\\m.exe\""), false, 0, 33,
         "\"C:\\Program Files\\m.exe\" \"$P\"", true},
        {"a quoted path never closed names no program", std::string("\"C:\\Program Files\\m.exe %1"),
         false, 0, 33, "", false},
        {"a bare name is not searched for", std::string("marlup.exe \"%1\""), false, 0, 33, "", false},
        {"nor a path relative to a folder", std::string("tools\\marlup.exe \"%1\""), false, 0, 33, "", false},
        {"nor one on the current drive", std::string("\\tools\\marlup.exe \"%1\""), false, 0, 33, "", false},
        {"nor a drive's current folder", std::string("C:marlup.exe \"%1\""), false, 0, 33, "", false},
        {"a quoted bare name", std::string("\"marlup.exe\" \"%1\""), false, 0, 33, "", false},
        {"a network path is full", std::string("\\\\srv\\tools\\m.exe %1"), false, 0, 33,
         "\\\\srv\\tools\\m.exe \"$P\"", true},
        {"no blank: the path is added", std::string("C:\\Tools\\marlup.exe"), false, 0, 33,
         "C:\\Tools\\marlup.exe \"$P\"", true},
        {"SHIFT held", tool, true, 0, 33, "", false},
        {"no value", std::nullopt, false, 0, 33, "", false},
        {"an empty value", std::string(""), false, 0, 33, "", false},
        {"260 characters fit", longValue, false, 0, 33, "C:\\t.exe \"$P\"", true},
        {"261 do not", longValue + "a", false, 0, 33, "", false},
        {"no resources for the launch", tool, false, 0, 0, "\"C:\\Tools\\marlup.exe\" \"$P\"", false},
        {"a launch error still closes", tool, false, 0, 31, "\"C:\\Tools\\marlup.exe\" \"$P\"", true},
        {"disk set of .ZIP files", tool, false, kSfxDiskSet, 33, "\"C:\\Tools\\marlup.exe\" \"$Z\"", true},
        {"disk set of .EXE files", tool, false, kSfxDiskSet | kSfxExeDiskFiles, 33,
         "\"C:\\Tools\\marlup.exe\" \"$P\"", true},
        {".EXE bit alone", tool, false, kSfxExeDiskFiles, 33, "\"C:\\Tools\\marlup.exe\" \"$P\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets the registry value (or leaves it absent), the SHIFT state and the status
        // the launch answers.
        Pressed p = Press(kIdRunTool, [&](HostMachine& m) {
            if (c.value) m.shell.classesRoot[kToolKey] = *c.value;
            m.shell.shiftDown = c.shift;
            HostProcesses().startHook = [&](const HostProcessStart&) { return HostStartAnswer{c.status}; };
        }, c.flags);
        // The module path with its last three characters "exe" made "zip", so C:\set.exe gives
        // C:\set.zip; only the disk set of .ZIP files expects it, through $Z.
        std::string zipPath = p.modulePath.substr(0, p.modulePath.size() - 3) + "zip";
        // No command means nothing was launched and a single "not found" box, owned by the dialog,
        // stood in its place.
        if (c.command.empty()) {
            EXPECT_TRUE(HostProcesses().starts.empty());
            ASSERT_EQ(p.run.boxes.size(), 1u);
            // rfind from position 0 returns 0 only when the text starts with this prefix.
            EXPECT_EQ(p.run.boxes[0].text.rfind("Marlup not found on your system.\n\n", 0), 0u);
            EXPECT_EQ(p.run.boxes[0].flags, Mb::Ok);
            EXPECT_EQ(p.run.boxes[0].owner, p.run.dialog);
        } else {
            ASSERT_EQ(HostProcesses().starts.size(), 1u);
            const HostProcessStart& start = HostProcesses().starts[0];
            // The expected line with $P and $Z replaced by the paths this run saw.
            EXPECT_EQ(start.commandLine, Replace(Replace(c.command, "$P", p.modulePath), "$Z", zipPath));
            // The program started is the command's first word, named whole;
            // it runs on its own, in this program's folder.
            EXPECT_EQ(start.program, HostCommandWords(start.commandLine)[0]);
            EXPECT_EQ(start.folder, "");
            EXPECT_FALSE(start.handedBack);
            EXPECT_TRUE(p.run.boxes.empty());
        }
        // A launch attempt, even one that failed with status 31, ends the dialog on the button; a
        // refusal leaves it open for Cancel.
        EXPECT_EQ(p.idleCalls, c.closes ? 1 : 2);
        // The checks expect a result of 1 whether the dialog ended on the button or on Cancel.
        EXPECT_EQ(p.run.dialog->result, 1);
    }
}

// A host program in the variable is given its Windows form, as a registry
// value would hold it.
TEST(RunArchiveTool, TheValueMayComeFromTheEnvironment) {
    struct Case {
        const char* variable;
        const char* value;
    } cases[] = {
        {"/opt/marlup/bin/marlup \"%1\"", "\"Z:\\opt\\marlup\\bin\\marlup\" \"%1\""},
        {"\"/opt/my tools/marlup\" \"%1\"", "\"Z:\\opt\\my tools\\marlup\" \"%1\""},
        {"/opt/marlup", "\"Z:\\opt\\marlup\""},
        {"\"C:\\Tools\\m.exe\" %1", "\"C:\\Tools\\m.exe\" %1"},
    };
    for (const Case& c : cases) {
        setenv("MARLUP_ARCHIVE_TOOL", c.variable, 1);
        // HostReset is what reads the variable, so it must follow each setenv.
        HostReset();
        EXPECT_EQ(Host().shell.classesRoot[kToolKey], c.value) << c.variable;
    }
    unsetenv("MARLUP_ARCHIVE_TOOL");
    HostReset();
    // With the variable gone, the table starts empty.
    EXPECT_TRUE(Host().shell.classesRoot.empty());
}

// On the host the command is not handed to a shell: the self-extractor's
// path reaches the tool as one argument, exactly as it is, whatever its name
// holds.
TEST(RunArchiveTool, TheHostStartsTheToolWithThePathAsOneArgument) {
    std::string dir = extract_test::FreshFolder();
    std::string script = dir + "/tool.sh";
    // The script writes each argument it receives on its own line, so args.txt shows how the path
    // was split.
    extract_test::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir +
                                        "/args.txt\"\n");
    chmod(script.c_str(), 0755);
    // One name holds shell substitutions, the other quotes that would split it into extra
    // arguments if the line went through a shell.
    for (const char* name : {"a $(touch pwned) `touch pwned2` b.exe", "x\" \"--injected=1\" \"y.exe"}) {
        SCOPED_TRACE(name);
        Pressed p = Press(kIdRunTool, [&](HostMachine& m) {
            m.shell.classesRoot[kToolKey] = "\"" + WindowsPathFromHost(script) + "\" \"%1\"";
        }, 0, name);
        ASSERT_EQ(HostProcesses().started.size(), 1u);
        int status = 0;
        // started holds real process ids; waiting for the script makes sure args.txt is written
        // before it is read.
        ASSERT_EQ(waitpid(HostProcesses().started[0], &status, 0), HostProcesses().started[0]);
        // Exactly one line: the whole module path as a single argument.
        EXPECT_EQ(extract_test::ReadFile(dir + "/args.txt"), p.modulePath + "\n");
        // The first four characters of the name appear in the path, so the odd name was really
        // used.
        EXPECT_NE(p.modulePath.find(std::string(name).substr(0, 4)), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists("pwned"));
        EXPECT_FALSE(std::filesystem::exists("pwned2"));
        // No substitution ran in the current folder or in the temporary folder.
        EXPECT_FALSE(std::filesystem::exists(TempDir() + "/pwned"));
        EXPECT_EQ(p.idleCalls, 1);
    }
}

// The program is the one the value names: a program of that name in the
// current folder or on PATH is never started instead.
TEST(RunArchiveTool, NoFolderIsSearchedForTheProgram) {
    std::string dir = extract_test::FreshFolder();
    std::string planted = dir + "/marlup";
    extract_test::WriteFile(planted, "#!/bin/sh\ntouch \"" + dir + "/planted-ran\"\n");
    chmod(planted.c_str(), 0755);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The planted program is first on PATH and in the current folder, so any search would find it.
    setenv("PATH", (dir + ":" + path).c_str(), 1);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct Case {
        const char* value;
        bool closes;  // a launch was attempted
    } cases[] = {{"marlup \"%1\"", false}, {"\"marlup\" \"%1\"", false}, {".\\marlup %1", false},
                 {"Z:\\no\\such\\marlup %1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Pressed p = Press(kIdRunTool, [&](HostMachine& m) { m.shell.classesRoot[kToolKey] = c.value; });
        EXPECT_TRUE(HostProcesses().started.empty());
        EXPECT_EQ(p.idleCalls, c.closes ? 1 : 2);
    }
    // The working folder and PATH are restored before the final check so later tests see them
    // unchanged.
    ASSERT_EQ(chdir(here), 0);
    setenv("PATH", path.c_str(), 1);
    // The planted program never ran under any case.
    EXPECT_FALSE(extract_test::Exists(dir + "/planted-ran"));
}

TEST(RunArchiveTool, AToolThatCannotBeFoundStillClosesTheDialog) {
    Pressed p = Press(kIdRunTool, [](HostMachine& m) {
        m.shell.classesRoot[kToolKey] = "Z:\\no\\such\\tool \"%1\"";
    });
    EXPECT_TRUE(HostProcesses().started.empty());
    EXPECT_TRUE(p.run.boxes.empty());
    EXPECT_EQ(p.idleCalls, 1);
}

TEST(HostCommandWords, SplitLikeAWindowsCommandLine) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"tool", {"tool"}},
        {"\"C:\\Program Files\\t.exe\" \"C:\\a b.exe\"", {"C:\\Program Files\\t.exe", "C:\\a b.exe"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"a\\\\\\\" b\"", {"a\\\" b"}},
        {"\"$(touch x)\" `y`", {"$(touch x)", "`y`"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(HostCommandWords(c.line), c.words) << c.line;
}

// ------------------------------------------------------------ Browse

TEST(Browse, TheChosenFolderGoesToTheField) {
    // "C:\" is 3 characters, plus 256 gives 259, which fits in the field; one more is refused and
    // the field keeps "C:\out".
    const std::string path259 = "C:\\" + std::string(256, 'p');
    struct Case {
        const char* what;
        bool allocator;
        std::optional<std::string> chosen;  // none: Cancel
        std::string field;
        bool itemFreed;
    } cases[] = {
        {"a folder", true, std::string("C:\\picked\\here"), "C:\\picked\\here", true},
        {"a host folder", true, std::string("/usr/share"), "Z:\\usr\\share", true},
        {"an item without a file-system path", true, std::string(""), "C:\\out", true},
        {"Cancel", true, std::nullopt, "C:\\out", false},
        {"no allocator", false, std::string("C:\\never"), "C:\\out", false},
        {"259 characters", true, path259, path259, true},
        {"260 characters have no room", true, path259 + "q", "C:\\out", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        ShellBrowseRequest seen{};
        std::string title;
        Pressed p = Press(kIdBrowse, [&](HostMachine& m) {
            // When no allocator is given the browser is never asked, and nothing is taken or
            // freed.
            m.shell.allocatorFails = !c.allocator;
            m.shell.browseHook = [&](const ShellBrowseRequest& request) {
                ++asked;
                seen = request;
                title = request.title;
                return c.chosen;
            };
        });
        EXPECT_EQ(p.field, c.field);
        EXPECT_EQ(asked, c.allocator ? 1 : 0);
        if (c.allocator) {
            EXPECT_EQ(seen.owner, p.run.dialog);
            EXPECT_EQ(title, "Unzip to Folder:");
            EXPECT_EQ(seen.flags, 9u);
            EXPECT_NE(seen.displayName, nullptr);
        }
        HostMachine& m = Host();
        // Every item the browser gave is freed and every allocator taken is released, whatever the
        // case chose.
        EXPECT_EQ(m.shell.itemsFreed, c.itemFreed ? 1 : 0);
        EXPECT_EQ(m.shell.itemsFreed, m.shell.itemsGiven);
        EXPECT_EQ(m.shell.allocatorsReleased, m.shell.allocatorsTaken);
        // Browse leaves the dialog open, so Cancel closes it on the second idle call.
        EXPECT_EQ(p.idleCalls, 2);
    }
}

// Unzip takes the folder from the field, so the browsed folder is where the
// files go.
TEST(Browse, UnzipUsesTheBrowsedFolder) {
    std::string root = extract_test::FreshFolder();
    SfxImageRecipe recipe;
    recipe.strings = {"C:\\out", "", "", "", ""};
    recipe.archive = extract_test::MakeZip({{.name = "f.txt", .data = "browsed"}});
    auto step = std::make_shared<int>(0);
    RunOutcome run = RunImage(MakeSfxImage(recipe).bytes, "", nullptr, [&](HostMachine& m) {
        // Drive C is the fresh folder, so both C:\chosen and C:\out are checked on disk under it.
        m.files.driveRoots['C'] = root;
        m.shell.browseHook = [](const ShellBrowseRequest&) { return std::optional<std::string>("C:\\chosen"); };
        m.windows.idleHook = [step](HostWindow* d) {
            static const int kButtons[] = {kIdBrowse, kIdUnzip, Id::Cancel};
            // Browse, then Unzip, then Cancel for every later idle call; std::min keeps the index
            // at 2.
            HostClick(d, kButtons[std::min((*step)++, 2)]);
        };
    });
    EXPECT_EQ(run.targetFolder, "C:\\chosen");
    EXPECT_EQ(extract_test::ReadFile(root + "/chosen/f.txt"), "browsed");
    // Nothing went to the default folder, so only the browsed one was used.
    EXPECT_FALSE(extract_test::Exists(root + "/out/f.txt"));
}

}  // namespace

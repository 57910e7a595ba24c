// marlup-sfx's one command convention, as people meet it from a shell:
// --help and --version, usage errors, where it finds its stub once
// installed, and what `run` says about where the files went.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_process.h"

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(ToolCommandLine, HelpAndVersion) {
    const ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("marlup-sfx ", 0), 0u) << version.out;
    // --help wherever an option may stand, but not as an option's value or
    // in the command tail that `run` hands the self-extractor.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", "some.exe", "--help"}, {"verify", "--codepage", "932", "-h"}, {"build", "--level", "9", "--help"}}) {
        const ToolRun help = RunTool(args);
        EXPECT_EQ(help.status, 0) << args[0];
        EXPECT_EQ(help.out.rfind("usage: marlup-sfx " + args[0], 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
    const ToolRun asValue = RunTool({"build", "--info", "--help"});
    EXPECT_EQ(FirstLine(asValue.err), "marlup-sfx: give one of --from DIR and --zip IN.zip\n") << asValue.err;
}

TEST(ToolCommandLine, UsageErrorsNameTheProblemThenTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* line;   // the first line on standard error
        const char* usage;  // how the next line starts
    } cases[] = {
        {{}, "marlup-sfx: which command?\n", "usage: marlup-sfx COMMAND"},
        {{"unpack", "x.exe"}, "marlup-sfx: unknown command 'unpack'\n", "usage: marlup-sfx COMMAND"},
        {{"--verbose"}, "marlup-sfx: unknown option '--verbose'\n", "usage: marlup-sfx COMMAND"},
        {{"info"}, "marlup-sfx: which file?\n", "usage: marlup-sfx info [--codepage N] FILE\n"},
        {{"info", "a.exe", "b.exe"}, "marlup-sfx: unexpected argument 'b.exe'\n", "usage: marlup-sfx info [--codepage N] FILE\n"},
        {{"list", "--codepage"}, "marlup-sfx: --codepage needs a value\n", "usage: marlup-sfx list [--codepage N] FILE\n"},
        {{"verify", "--quick", "a.exe"}, "marlup-sfx: unknown option '--quick'\n", "usage: marlup-sfx verify "},
        {{"run", "--x", "a.exe"}, "marlup-sfx: unknown option '--x'\n", "usage: marlup-sfx run [--codepage N] FILE"},
        // The name is escaped like any text from outside.
        {{"info", "--\x1b[2J"}, "marlup-sfx: unknown option '--\\x1B[2J'\n", "usage: marlup-sfx info [--codepage N] FILE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FirstLine(r.err), c.line);
        EXPECT_EQ(r.err.substr(FirstLine(r.err).size()).rfind(c.usage, 0), 0u) << r.err;
    }
}

TEST(ToolCommandLine, CodePagesOutsideTheListAreRefusedNamingIt) {
    for (const char* command : {"list", "verify"}) {
        const ToolRun r = RunTool({command, "--codepage", "65001", "x.exe"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "marlup-sfx: --codepage 65001 is not known: it takes one of 1252 (default), 1250-1258, 874, 932, "
                  "936, 949, 950, 437, 850\n");
    }
}

// The tool finds its stub beside itself or, installed, in
// ../share/marlup-sfx/ from its own folder, whatever the current folder;
// without one it names --stub.
TEST(ToolInstalled, FindsItsStubFromItsOwnPlace) {
    const fs::path root = FreshFolder("installed");
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "share" / "marlup-sfx");
    fs::create_directories(root / "elsewhere" / "in");
    fs::copy_file(ToolPath(), root / "prefix" / "bin" / "marlup-sfx");
    fs::copy_file(StubFile(), root / "prefix" / "share" / "marlup-sfx" / "marlupsfx.exe");
    WriteText(root / "elsewhere" / "in" / "a.txt", "a\n");

    const ToolRun built = RunProgram({"sh", "-c", "cd '" + (root / "elsewhere").string() + "' && '" +
                                                      (root / "prefix" / "bin" / "marlup-sfx").string() +
                                                      "' build --from in -o out.exe"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out.rfind("marlup-sfx: wrote out.exe: 1 member, ", 0), 0u) << built.out;
    EXPECT_EQ(ReadText(root / "elsewhere" / "out.exe").substr(0, 2), "MZ");

    fs::remove(root / "prefix" / "share" / "marlup-sfx" / "marlupsfx.exe");
    const ToolRun lost = RunProgram({(root / "prefix" / "bin" / "marlup-sfx").string(), "build", "--from",
                                     (root / "elsewhere" / "in").string(), "-o", (root / "elsewhere" / "x.exe").string()});
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err, "marlup-sfx: no stub: marlupsfx.exe is neither in " + (root / "prefix" / "bin").string() +
                            " nor in " + (root / "prefix" / "share" / "marlup-sfx").string() + "; --stub STUB names one\n");
}

// `run` says where the files went, as a path of this machine; a folder on a
// drive this machine does not map gets the variable that maps it.
TEST(RunTarget, SaysWhereTheFilesWentOrWhichVariableMapsTheDrive) {
    const fs::path dir = FreshFolder("runtarget");
    fs::create_directories(dir / "in");
    WriteText(dir / "in" / "a.txt", "a\n");
    WriteText(dir / "in" / "b.txt", "b\n");
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "s.exe", "--folder", "C:\\Demo"}).status, 0);

    const ToolRun unmapped = RunTool({"run", dir / "s.exe", "/AUTO"});
    EXPECT_EQ(unmapped.status, 0);
    EXPECT_NE(unmapped.out.find("Drive C is not a valid drive"), std::string::npos) << unmapped.out;
    EXPECT_EQ(unmapped.err, "marlup-sfx: " + (dir / "s.exe").string() +
                                ": its folder C:\\Demo is on drive C:, which this machine does not map; "
                                "MARLUP_DRIVE_C=/some/folder maps it, or give a folder on Z: (/AUTO /tmp/out)\n");

    fs::create_directories(dir / "c");
    const ToolRun mapped = RunTool({"run", dir / "s.exe", "/AUTO"}, "", {"MARLUP_DRIVE_C=" + (dir / "c").string()});
    EXPECT_EQ(mapped.err, "");
    EXPECT_NE(mapped.out.find("marlup-sfx: 2 files unzipped into " + (dir / "c" / "Demo").string() + "\n"),
              std::string::npos)
        << mapped.out;
    EXPECT_EQ(ReadText(dir / "c" / "Demo" / "b.txt"), "b\n");

    // -info unpacks nothing and needs no drive: nothing is said.
    const ToolRun info = RunTool({"run", dir / "s.exe", "-info"});
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out.find("marlup-sfx:"), std::string::npos) << info.out;
}

// An archive of folders only unpacks no file, but its folders went somewhere
// and `run` says where; a run that fails before its end says nothing.
TEST(RunTarget, SaysWhereTheFoldersWentForAnArchiveOfFoldersOnly) {
    const fs::path dir = FreshFolder("runfolders");
    fs::create_directories(dir / "in" / "a" / "b");
    fs::create_directories(dir / "in" / "c");
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "f.exe"}).status, 0);
    const ToolRun r = RunTool({"run", dir / "f.exe", "/AUTO", (dir / "out").string()});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("marlup-sfx: 0 files unzipped into " + (dir / "out").string() + "\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_directory(dir / "out" / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "c"));

    // The target is a file: the run stops at its first folder.
    WriteText(dir / "blocked", "");
    const ToolRun blocked = RunTool({"run", dir / "f.exe", "/AUTO", (dir / "blocked").string()});
    EXPECT_NE(blocked.out.find("Could not create"), std::string::npos) << blocked.out;
    EXPECT_EQ(blocked.out.find("unzipped into"), std::string::npos) << blocked.out;
}

}  // namespace

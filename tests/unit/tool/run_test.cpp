// marlup-sfx run as people use it from a terminal or a script: boxes printed
// on standard output, answers read from standard input, the safe answer at
// the end of input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/sfx_fixture.h"

namespace {

// The tool and the unbuilt stub are both taken from the build's binary folder, given at compile
// time as MARLUP_BIN_DIR.
const std::string kTool = std::string(MARLUP_BIN_DIR) + "/marlup-sfx";
const std::string kStub = std::string(MARLUP_BIN_DIR) + "/marlupsfx.exe";

// The status is the tool's exit code, or -1 when the shell did not exit normally. The out field
// holds standard output and standard error merged, in the order a terminal would show them.
struct Result {
    int status;
    std::string out;
};

// The tool runs through the shell, with standard input read from a file and both output streams
// sent to one file. Arguments are pasted in unquoted, so callers quote text with spaces
// themselves, as the --info option in the tests does.
Result Tool(const std::string& arguments, const std::string& input) {
    std::string dir = TempDir();
    // The temporary stream is flushed and closed at the end of this statement, before the shell
    // opens the file. Empty input gives an empty file, which the tool meets as end of input at
    // once.
    std::ofstream(dir + "/stdin.txt") << input;
    std::string command = kTool + " " + arguments + " <" + dir + "/stdin.txt >" + dir + "/stdout.txt 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(dir + "/stdout.txt");
    std::stringstream out;
    out << in.rdbuf();
    // A child killed by a signal, or a failed system call, reports -1 instead of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.str()};
}

// A self-extractor made by the real builder from the real stub.
std::string Build(const std::string& name, const std::string& options) {
    std::string dir = TempDir();
    std::ofstream(dir + "/hello.txt") << "hello\n";
    std::string zip = dir + "/hello.zip";
    // The rm -f stops zip from adding to an archive left by an earlier build in the same folder. A
    // failing zip returns an empty path, and the later run then fails on it.
    if (std::system(("cd " + dir + " && rm -f hello.zip && zip -q hello.zip hello.txt").c_str()) != 0) return "";
    std::string out = dir + "/" + name;
    // Building uses empty input. A non-zero status is recorded with the tool's output, but the
    // path is still returned.
    Result r = Tool("build --stub " + kStub + " --zip " + zip + " -o " + out + " " + options, "");
    EXPECT_EQ(r.status, 0) << r.out;
    return out;
}

TEST(RunCommand, InfoBoxIsPrintedAndNeedsNoAnswer) {
    std::string sfx = Build("info.exe", "--info 'Made for the tests.'");
    Result r = Tool("run " + sfx + " -info", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "--- Marlup Self-Extractor ---\nMade for the tests.\n[OK]\n");
}

TEST(RunCommand, NoticeAnsweredFromStandardInput) {
    std::string sfx = Build("notice.exe", "--notice 'Install?' --notice-buttons yesno --info I");
    const std::string box = "--- Marlup Self-Extractor ---\nInstall?\n[Yes] [No]\n";
    const std::string dialog = "=== Marlup Self-Extractor - notice.exe ===\n";
    struct Case {
        const char* input;
        std::string before;  // what precedes the dialog, or all there is
        bool dialogShown;
    } cases[] = {
        {"yes\n", box, true},
        {"n\n", box, false},
        {"", box, false},  // end of input: No
        {"maybe\nY\n", box + "(answer with one of the buttons)\n", true},
    };
    // End of input counts as No, the safe answer, so nothing follows the box. With "maybe\nY\n",
    // "maybe" is no button and prints the hint line, then "Y" answers Yes and the dialog opens.
    for (const Case& c : cases) {
        Result r = Tool("run " + sfx, c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        // When the dialog opens, only the prefix is compared, box and then dialog title, because
        // the dialog's own text follows.
        if (c.dialogShown)
            EXPECT_EQ(r.out.substr(0, c.before.size() + dialog.size()), c.before + dialog) << c.input;
        else
            EXPECT_EQ(r.out, c.before) << c.input;
    }
}

TEST(RunCommand, DialogDrivenFromStandardInput) {
    std::string sfx = Build("dialog.exe", "--folder 'C:\\unused'");
    // "frobnicate" is no command and prints the hint. "about" shows the about box right after it.
    // "close" ends the dialog with status 0.
    Result r = Tool("run " + sfx, "frobnicate\nabout\nclose\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("To unzip all files in dialog.exe to the specified folder press the Unzip button.\n"
                         "Folder: C:\\unused\n[ ] Overwrite files without prompting\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(type one of the commands)\n--- Marlup Self-Extractor ---\nThis self-extracting"),
              std::string::npos)
        << r.out;
}

TEST(RunCommand, DamagedFileShowsTheHeaderCorruptBox) {
    // Byte 0x50 lies in the DOS program, which only a CRC from offset 0 covers.
    std::string sfx = Build("damaged.exe", "--info I --crc-from-start");
    {
        // Opening for both input and output keeps the file's bytes and overwrites just one. The
        // inner scope closes the stream before the tool reads the file.
        std::fstream f(sfx, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x50);
        f.put('\x7f');
    }
    // The CRC covers the changed byte, so the corrupt-header box is shown. Showing that box still
    // ends with status 0.
    Result r = Tool("run " + sfx + " -info", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "--- Marlup Self-Extractor (error) ---\n"
              "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error\n"
              "[OK]\n");
}

TEST(RunCommand, UnbuiltStubIsIncompleteAndNotASelfExtractorIsRefused) {
    // The stub with no configuration from build gives the incomplete box, with status 0.
    Result r = Tool("run " + kStub, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "--- Marlup Self-Extractor (error) ---\n"
              "This is an incomplete self-extractor;\nplease re-create the file and try again.\n[OK]\n");
    // This build runs for the hello.zip it leaves behind, which the next line reads again through
    // TempDir(). A plain zip given to run is refused with status 1.
    Build("plain.exe", "");
    Result bad = Tool("run " + TempDir() + "/hello.zip", "");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not a self-extractor"), std::string::npos);
}

}  // namespace

// Archives from streaming writers (sizes and CRC only in data descriptors
// after the data) become self-extractors that extract and verify.
#include <gtest/gtest.h>

#include <string>

#include "support/tool_process.h"

namespace {

// zip writing to a pipe cannot go back to fill in its local headers.
std::filesystem::path StreamedZip(const std::filesystem::path& dir, const std::string& password) {
    // a.txt holds one short line, which the last test compares with the extracted copy byte for
    // byte.
    WriteText(dir / "a.txt", "hello streamed\n");
    std::string numbers;
    // Each line is i*7919 mod 10007, so b.txt gets 5000 lines of varied numbers; for i = 2 that is
    // 15838 - 10007 = 5831.
    for (int i = 0; i < 5000; ++i) numbers += std::to_string(i * 7919 % 10007) + "\n";
    WriteText(dir / "b.txt", numbers);
    std::filesystem::path zip = dir / "streamed.zip";
    // A password, when given, becomes "-P pw " before the "-" that sends the archive to standard
    // output; an empty one adds no option, so the plain run is "zip -q - a.txt b.txt".
    std::string command = "cd '" + dir.string() + "' && zip -q " + (password.empty() ? "" : "-P " + password + " ") +
                          "- a.txt b.txt | cat > streamed.zip";
    ToolRun made = RunProgram({"sh", "-c", command});
    // EXPECT rather than ASSERT, since the helper returns a path; a failed zip is reported here
    // and the caller's later checks fail on the file.
    EXPECT_EQ(made.status, 0) << made.err;
    return zip;
}

TEST(StreamedArchives, ExtractByteForByte) {
    for (std::string password : {"", "pw"}) {
        std::filesystem::path dir = FreshFolder(password.empty() ? "streamed" : "streamed-encrypted");
        std::filesystem::path zip = StreamedZip(dir, password);
        std::filesystem::path sfx = dir / "out.exe";
        std::vector<std::string> build = {"build", "--zip", zip.string(), "-o", sfx.string()};
        if (!password.empty()) build.push_back("--password-prompt");
        ToolRun built = RunTool(build);
        ASSERT_EQ(built.status, 0) << built.err;
        // The plain archive gets "x" for -P, a password its unencrypted members never use, so one
        // command line tests both self-extractors as ZIP files.
        EXPECT_EQ(RunProgram({"unzip", "-tq", "-P", password.empty() ? "x" : password, sfx.string()}).status, 0);

        WriteText(dir / "password", password + "\n");
        std::vector<std::string> verify = {"verify", sfx.string()};
        if (!password.empty()) verify.insert(verify.end(), {"--password-file", (dir / "password").string()});
        ToolRun verified = RunTool(verify);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        EXPECT_NE(verified.out.find("sound: 2 files"), std::string::npos) << verified.out;
    }
}

TEST(StreamedArchives, PlainRunExtractsTheSameBytes) {
    std::filesystem::path dir = FreshFolder("streamed-run");
    std::filesystem::path zip = StreamedZip(dir, "");
    std::filesystem::path sfx = dir / "out.exe";
    ASSERT_EQ(RunTool({"build", "--zip", zip.string(), "-o", sfx.string()}).status, 0);
    std::filesystem::create_directory(dir / "target");
    // The target is given in Windows form on drive Z: with every '/' made '\', so /tmp/t/target
    // becomes Z:\tmp\t\target.
    std::string target = "Z:" + (dir / "target").string();
    for (char& c : target)
        if (c == '/') c = '\\';
    ToolRun run = RunTool({"run", sfx.string(), "/AUTO", target});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("2 file(s) unzipped successfully"), std::string::npos) << run.out;
    // b.txt is compared with its source file rather than a literal, since its 5000 lines are built
    // at run time.
    EXPECT_EQ(ReadText(dir / "target" / "b.txt"), ReadText(dir / "b.txt"));
    EXPECT_EQ(ReadText(dir / "target" / "a.txt"), "hello streamed\n");
}

}  // namespace

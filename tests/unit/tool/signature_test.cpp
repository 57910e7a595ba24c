// A self-extractor signed after it was built, as people ship them: a
// throwaway self-signed certificate (openssl), osslsigncode to sign and to
// check the signature, then the signed file must still extract, still read
// as an archive, and pass verify. A file whose header CRC covers the NT
// headers must refuse itself once signed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

// The stub's header-corrupt text. The run check expects it inside the error box, and verify's
// output expects it after the file name.
const char kHeaderCorrupt[] = "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

struct Certificate {
    fs::path key, cert;
};

// The static lambda runs once per test process, so every test shares one certificate. If openssl
// fails, that is recorded, but the paths are still returned and signing then fails on its own.
const Certificate& TestCertificate() {
    static Certificate made = [] {
        const fs::path dir = FreshFolder("certificate");
        Certificate c{dir / "key.pem", dir / "cert.pem"};
        // -nodes leaves the key unencrypted, so osslsigncode reads it without a pass phrase.
        const ToolRun r = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.key, "-out",
                                      c.cert, "-days", "2", "-subj", "/CN=Marlup test signer"});
        EXPECT_EQ(r.status, 0) << "openssl could not make a certificate (make build installs it)\n" << r.err;
        return c;
    }();
    return made;
}

ToolRun Sign(const fs::path& in, const fs::path& out) {
    const Certificate& c = TestCertificate();
    // The signed copy goes to out and leaves in as it was, so the two files' sizes can be
    // compared.
    return RunProgram({"osslsigncode", "sign", "-certs", c.cert, "-key", c.key, "-n", "Marlup test", "-in", in, "-out", out});
}

// Each test runs once for each stub named by the parameter.
class Signing : public testing::TestWithParam<const char*> {
protected:
    // A folder made into a self-extractor from the stub under test.
    fs::path Built(const fs::path& dir, std::vector<std::string> options = {}) {
        fs::create_directories(dir / "in" / "docs");
        WriteText(dir / "in" / "readme.txt", "signed and sound\n");
        std::string text;
        // The lines take 70 + 720 + 8100 + 40000 = 48890 bytes. With readme.txt, the tree holds 2
        // files and 1 folder, as verify must report.
        for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
        WriteText(dir / "in" / "docs" / "long.txt", text);
        std::vector<std::string> args = {"build", "--stub", StubFile(GetParam()), "--from", dir / "in", "-o", dir / "built.exe"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir / "built.exe";
    }
};

TEST_P(Signing, SignedFileStaysValidEverywhere) {
    const fs::path dir = FreshFolder("signed");
    const fs::path built = Built(dir);
    const fs::path signedFile = dir / "signed.exe";
    const ToolRun signing = Sign(built, signedFile);
    ASSERT_EQ(signing.status, 0) << signing.out << signing.err;
    // Signing adds the signature to the file, so the signed copy must be larger than the built
    // one.
    ASSERT_GT(fs::file_size(signedFile), fs::file_size(built));

    const ToolRun checked = RunProgram({"osslsigncode", "verify", "-CAfile", TestCertificate().cert, "-in", signedFile});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

    // unzip -t checks that the archive still reads once the signature has been added.
    EXPECT_EQ(RunProgram({"unzip", "-tq", signedFile}).status, 0);

    const ToolRun verified = RunTool({"verify", signedFile});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.err, "");
    EXPECT_NE(verified.out.find(": sound: 2 files, 1 folder, "), std::string::npos) << verified.out;
    // Verify reports the signature as bytes after the archive, not as a fault.
    EXPECT_NE(verified.out.find("bytes after the archive)"), std::string::npos) << verified.out;

    const std::string info = RunTool({"info", signedFile}).out;
    EXPECT_NE(info.find("signing         possible"), std::string::npos) << info;
    EXPECT_NE(info.find(", after the archive\n"), std::string::npos) << info;
    // Here the header CRC still matches after signing, unlike with --crc-from-start below.
    EXPECT_NE(info.find(": matches, from offset"), std::string::npos) << info;

    const fs::path target = dir / "extracted";
    fs::create_directories(target);
    const ToolRun ran = RunTool({"run", signedFile, "/AUTO", target});
    EXPECT_EQ(ran.out.find("(error)"), std::string::npos) << ran.out;
    // A run that shows no error box must give the very tree that went in.
    EXPECT_EQ(TreeOf(target), TreeOf(dir / "in"));
}

TEST_P(Signing, CrcFromTheStartRefusesItselfOnceSigned) {
    const fs::path dir = FreshFolder("fromstart");
    const fs::path built = Built(dir, {"--crc-from-start"});
    // Before signing it is sound, with a warning.
    const ToolRun before = RunTool({"verify", built});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.err.find("warning: its header CRC covers the NT headers"), std::string::npos) << before.err;
    EXPECT_NE(RunTool({"info", built}).out.find("signing         BREAKS IT"), std::string::npos);

    const fs::path signedFile = dir / "signed.exe";
    ASSERT_EQ(Sign(built, signedFile).status, 0);
    const fs::path target = dir / "extracted";
    fs::create_directories(target);
    const ToolRun ran = RunTool({"run", signedFile, "/AUTO", target});
    EXPECT_EQ(ran.out, std::string("--- Marlup Self-Extractor (error) ---\n") + kHeaderCorrupt + "\n[OK]\n");
    // An empty target shows the stub refused before unpacking anything.
    EXPECT_TRUE(fs::is_empty(target));

    const ToolRun verified = RunTool({"verify", signedFile});
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.err.find("which signing changed"), std::string::npos) << verified.err;
    // Verify names the cause and repeats the stub's own message after the file name.
    EXPECT_NE(verified.err.find(signedFile.string() + ": " + kHeaderCorrupt + "\n"), std::string::npos) << verified.err;
}

// The test names come from character 9 of the stub's name. In "marlupsfx64.exe" it is '6', giving
// pe32plus, and in "marlupsfx.exe" it is '.', giving pe32.
INSTANTIATE_TEST_SUITE_P(Stubs, Signing, testing::Values("marlupsfx.exe", "marlupsfx64.exe"),
                         [](const auto& info) { return std::string(info.param[9] == '6' ? "pe32plus" : "pe32"); });

}  // namespace

// marlup-sfx build's installer options: what they put into the configuration
// and the resources, what they refuse, and that a build without them is the
// assembler's own output, untouched. The resources are read back with
// icoutils' wrestool, a reader that shares nothing with the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/installer_config.h"
#include "marlup-sfx/assemble.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/manifest.h"
#include "marlup-sfx/sfx_file.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using namespace sfxtool;

// A folder with a program and a document, and the same as a ZIP archive.
struct Input {
    // dir is a fresh folder for one test, from is the folder the builder reads with --from, and
    // zip is the same tree packed as in.zip beside it.
    fs::path dir, from, zip;
};

// The files begin with "MZ" but are not programs, because the builder only checks that a --run
// target is a file in the archive. "My Tool.exe" holds a space for the quoted-command case, and
// bin/ is a folder for the case where --run names a folder.
Input MakeInput(const std::string& name) {
    Input in;
    in.dir = FreshFolder(name);
    in.from = in.dir / "from";
    fs::create_directories(in.from / "bin");
    WriteText(in.from / "bin" / "setup.exe", "MZ not really a program\n");
    WriteText(in.from / "My Tool.exe", "MZ neither\n");
    WriteText(in.from / "readme.txt", "read me\n");
    in.zip = in.dir / "in.zip";
    // Zipping from inside the folder with "." makes the entries relative (bin/setup.exe,
    // readme.txt), which is how --run names them. A failed zip is only an EXPECT, so the test goes
    // on and fails later at the build.
    EXPECT_EQ(RunProgram({"sh", "-c", "cd '" + in.from.string() + "' && zip -qr '" + in.zip.string() + "' ."}).status, 0);
    return in;
}

// The options go after the fixed arguments, so each case adds only its own flags. The stub, the
// input kind (--from folder or --zip archive) and -o are always given.
ToolRun Build(const Input& in, const std::vector<std::string>& options, const fs::path& out, bool fromFolder = false) {
    std::vector<std::string> args = {"build", "--stub", StubFile(), fromFolder ? "--from" : "--zip",
                                     fromFolder ? in.from : in.zip, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(args);
}

// Each character of the file text becomes one byte, so the config block and archive offsets can be
// used as indexes.
std::vector<uint8_t> Bytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The configuration block is decoded at the first marker the file holds.
ConfigBlock BlockOf(const std::vector<uint8_t>& file) {
    const auto at = FindFirstMarker(file);
    EXPECT_TRUE(at.has_value());
    return DecodeConfigBlock(&file[*at]);
}

std::string SecondString(const std::vector<uint8_t>& file) {
    const ConfigBlock c = BlockOf(file);
    if (!c.stringsOffset) return "<none>";
    // The string region runs from stringsOffset up to archiveOffset, where the archive begins. The
    // entry at kStrUnused is the one the --run command ends up in.
    return SplitConfigStrings(std::span(file).subspan(c.stringsOffset, c.archiveOffset - c.stringsOffset)).text[kStrUnused];
}

// Forward slashes in --run become backslashes (bin/setup.exe becomes bin\setup.exe), quotes around
// a spaced name are kept, and an upper-case path is matched and kept as typed. --temporary adds
// kSfxRunWait on its own.
TEST(InstallerBuild, OptionsBecomeFlagBitsAndTheSecondString) {
    const Input in = MakeInput("settings");
    // Each case holds the options, whether to build from the folder, the installer flag bits it
    // expects, the stored command and substrings that "info" must print.
    struct Case {
        std::vector<std::string> options;
        bool fromFolder;
        uint32_t bits;
        std::string command;
        std::vector<std::string> infoLines;
    } cases[] = {
        {{"--run", "bin/setup.exe /S /D=x"}, false, kSfxRunProgram, "bin\\setup.exe /S /D=x",
         {"run             \"bin\\setup.exe /S /D=x\": the program is in the archive", "does not wait for it",
          "#2 run       \"bin\\\\setup.exe /S /D=x\"\n"}},
        {{"--run", "\"my tool.exe\"", "--run-wait", "--exit-codes"}, true,
         kSfxRunProgram | kSfxRunWait | kSfxExitCodes, "\"my tool.exe\"",
         {"waits for it to end", "exit codes      0 unzipped (the program's own code"}},
        {{"--temporary", "--run", "BIN\\SETUP.EXE"}, false, kSfxRunProgram | kSfxRunWait | kSfxTemporary,
         "BIN\\SETUP.EXE", {"temporary       unzips unattended into a new folder"}},
        {{"--exit-codes"}, false, kSfxExitCodes, "<none>", {"exit codes      0 unzipped, 1 cancelled"}},
    };
    for (const Case& c : cases) {
        // The first and last option identify a failing case. For "--run x" both parts are printed.
        SCOPED_TRACE(c.options[0] + " " + c.options.back());
        // A fresh output folder per case keeps one case's file from being read by the next.
        const fs::path out = FreshFolder("built") / "setup.exe";
        const ToolRun built = Build(in, c.options, out, c.fromFolder);
        ASSERT_EQ(built.status, 0) << built.err;
        const std::vector<uint8_t> file = Bytes(out);
        // kInstallerFlags masks out bits the builder sets anyway, such as the CRC flag, so only
        // the bits these options control are compared.
        EXPECT_EQ(BlockOf(file).flags & kInstallerFlags, c.bits);
        EXPECT_EQ(SecondString(file), c.command);
        const ToolRun info = RunTool({"info", out});
        // Each expected line is a substring of the info output, not a whole line. One case checks
        // both the human line and the "#2 run" dump line, where backslashes appear doubled.
        for (const std::string& line : c.infoLines) EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
        const ToolRun verified = RunTool({"verify", out});
        EXPECT_EQ(verified.status, 0) << verified.err;
    }
}

// Every refusal must exit with status 1, name its reason on stderr and leave no output file
// behind.
TEST(InstallerBuild, RefusesWhatCannotWorkAndWritesNothing) {
    const Input in = MakeInput("refusals");
    // These icon fixtures follow the .ico header of reserved, type and count words. text.ico has
    // no such header. cursor.cur has type 2, the cursor type, with one image. cut.ico claims two
    // images but is followed by only 16 bytes, which is one 16-byte directory entry.
    WriteText(in.dir / "text.ico", "just some text\n");
    WriteText(in.dir / "cursor.cur", std::string("\0\0\2\0\1\0", 6) + std::string(40, '\0'));
    WriteText(in.dir / "cut.ico", std::string("\0\0\1\0\2\0", 6) + std::string(16, '\0'));
    struct Case {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--run", "setup.exe"}, "the archive holds no file 'setup.exe'"},
        {{"--run", "bin"}, "the archive holds no file 'bin'"},
        {{"--run", "..\\bin\\setup.exe"}, "leaves the target folder"},
        {{"--run", "C:\\Windows\\notepad.exe"}, "names a drive"},
        {{"--run", "/bin/setup.exe"}, "absolute path"},
        {{"--run-wait"}, "--run-wait needs --run"},
        {{"--temporary"}, "--temporary needs --run"},
        {{"--temporary", "--run", "readme.txt", "--folder", "C:\\x"}, "--folder and --temporary together"},
        {{"--icon", (in.dir / "text.ico").string()}, "not an icon file"},
        {{"--icon", (in.dir / "cursor.cur").string()}, "a cursor file, not an icon"},
        {{"--icon", (in.dir / "cut.ico").string()}, "icon file cut short"},
        {{"--icon", (in.dir / "missing.ico").string()}, "cannot read"},
        {{"--version-info", "Comments=hello"}, "KEY one of FileVersion"},
        {{"--version-info", "FileVersion=beta"}, "does not start with a version number"},
        {{"--version-info", "FileVersion=1.70000"}, "does not start with a version number"},
        {{"--version-info", "ProductName=a", "--version-info", "productname=b"}, "ProductName is given twice"},
        {{"--execution-level", "admin"}, "takes asInvoker, highestAvailable or requireAdministrator"},
        {{"--run", "readme.txt " + std::string(600, 'x')}, "the self-extractor holds at most 511"},
    };
    // Each case gets its own fresh output path, so a file left by an earlier case cannot hide a
    // missing refusal.
    for (const Case& c : cases) {
        const fs::path out = FreshFolder("refused") / "out.exe";
        const ToolRun r = Build(in, c.options, out);
        // The status must be exactly 1, not any non-zero value.
        EXPECT_EQ(r.status, 1) << c.options[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The output must not exist even partly, so a refused build writes nothing before it
        // fails.
        EXPECT_FALSE(fs::exists(out)) << c.options[0];
    }
}

// Up to four dot-separated parts are read from the start of the text, and missing parts become
// zero. Reading stops at the first non-digit, as in "-beta" or a trailing dot, and a fifth part is
// dropped. A part above 65535, a leading letter or an empty text yields no value.
TEST(InstallerBuild, VersionNumbersAreTheTextsLeadingParts) {
    struct Case {
        const char* text;
        std::vector<uint16_t> parts;  // empty: refused
    } cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},   {"1.2", {1, 2, 0, 0}},      {"10.0.19041-beta", {10, 0, 19041, 0}},
        {"2.5.", {2, 5, 0, 0}},      {"1.2.3.4.5", {1, 2, 3, 4}}, {"65535.0", {65535, 0, 0, 0}},
        {"65536", {}},               {"v1.0", {}},                {"", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseVersionNumbers(c.text);
        // value_or maps a refusal to an empty vector, which is how a case marks "refused".
        EXPECT_EQ(parsed.value_or(std::vector<uint16_t>{}), c.parts) << c.text;
    }
}

// Without any of these options the builder's output is what the assembler
// makes of the same stub and archive on its own: with --manifest none, of
// the bare stub; by default, of the stub with the default manifest added.
TEST(InstallerBuild, WithoutTheOptionsTheOutputIsTheAssemblersOwn) {
    const Input in = MakeInput("identical");
    // All four combinations are covered: with or without the default manifest, and with no options
    // or with --folder plus --unattended.
    for (const bool manifest : {false, true}) {
        for (std::vector<std::string> options :
             {std::vector<std::string>{}, std::vector<std::string>{"--folder", "C:\\Demo", "--unattended"}}) {
            // Whether the strings are expected is taken before "--manifest none" is appended,
            // since after that the options are never empty.
            const bool texts = !options.empty();
            if (!manifest) options.insert(options.end(), {"--manifest", "none"});
            const fs::path out = FreshFolder("plain") / "plain.exe";
            ASSERT_EQ(Build(in, options, out).status, 0);
            AssembleInput input;
            input.archiveName = in.zip;
            input.archive = Bytes(in.zip);
            // kSfxCrcFromSections is expected in every build, with or without options.
            input.flags = kSfxCrcFromSections;
            // --folder puts its text in the kStrFolder slot and marks that strings exist.
            // --unattended sets only a flag bit.
            if (texts) {
                input.strings[kStrFolder] = "C:\\Demo";
                input.anyString = true;
                input.flags |= kSfxUnattended;
            }
            Stub stub = ReadStub(StubFile());
            if (manifest) {
                ResourceEdits edits;
                edits.manifest = MakeManifest(kDefaultExecutionLevel, kManifestCommonControls6);
                // The same default manifest edit is applied to the stub by hand. The PE image is
                // then read again, because the edit changes the layout the assembler works from.
                stub.bytes = ApplyResourceEdits(stub.bytes, stub.path, edits);
                std::string why;
                ASSERT_TRUE(ReadPeImage(stub.bytes, &stub.image, &why)) << why;
            }
            const Assembled made = AssembleSelfExtractor(stub, std::move(input));
            std::vector<uint8_t> expected;
            // The output is the concatenation of the assembled pieces, and it must match the built
            // file byte for byte.
            for (const auto piece : made.Pieces()) expected.insert(expected.end(), piece.begin(), piece.end());
            EXPECT_TRUE(Bytes(out) == expected) << "options: " << options.size() << ", manifest " << manifest;
        }
    }
}

// --- resources ------------------------------------------------------------

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
// The value is written little-endian as two 16-bit halves, the low half first.
void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v)), Put16(s, uint16_t(v >> 16)); }

// An .ico with a 16x16 32-bit and a 32x32 8-bit image, laid out as icon
// writers lay them out: directory, then the images in order.
std::string MakeIcon() {
    // Two images are built: 16x16 at 32 bits and 32x32 at 8 bits.
    struct Image {
        int size, bits;
    } images[] = {{16, 32}, {32, 8}};
    std::vector<std::string> data;
    for (const Image& im : images) {
        std::string b;
        // This is a 40-byte BITMAPINFOHEADER. The height is doubled because an icon image stacks
        // the colour bitmap and the AND mask. Next come 1 plane, the bit count and six zero
        // fields.
        Put32(b, 40), Put32(b, uint32_t(im.size)), Put32(b, uint32_t(2 * im.size));
        Put16(b, 1), Put16(b, uint16_t(im.bits));
        for (int i = 0; i < 6; ++i) Put32(b, 0);
        // Only the 8-bit image needs a palette, which is 256 colours of 4 bytes each.
        if (im.bits == 8) b += std::string(256 * 4, '\x40');
        // Both images get 1024 pixel bytes, from 16*16*32/8 and 32*32*8/8. The i*7 pattern keeps
        // the bytes from being uniform.
        for (int i = 0; i < im.size * im.size * im.bits / 8; ++i) b += char(i * 7);
        // Each mask row is padded to 32 bits. For 16 wide that is 16 rows of 4 bytes, or 64 bytes.
        // For 32 wide it is 32 rows of 4 bytes, or 128 bytes. Both come out as size*4.
        b += std::string(im.size * 4, '\0');  // the mask: rows of 32 bits
        data.push_back(b);
    }
    std::string ico;
    // The header is reserved 0, type 1 (icon) and a count of 2.
    Put16(ico, 0), Put16(ico, 1), Put16(ico, 2);
    // The images start after the 6-byte header and two 16-byte entries, at 38. The image sizes are
    // 40+1024+64=1128 and 40+1024+1024+128=2216, so the offsets are 38 and 1166.
    uint32_t offset = 6 + 16 * 2;
    for (size_t i = 0; i < 2; ++i) {
        // Each directory entry holds width, height, a colour count of 0 and a reserved 0, then 1
        // plane and the bit count, then the byte count and offset.
        ico += char(images[i].size), ico += char(images[i].size), ico += '\0', ico += '\0';
        Put16(ico, 1), Put16(ico, uint16_t(images[i].bits));
        Put32(ico, uint32_t(data[i].size())), Put32(ico, offset);
        offset += uint32_t(data[i].size());
    }
    for (const std::string& d : data) ico += d;
    return ico;
}

// The UTF-16LE text of a resource, cut to 8 bits: enough to find keys and values.
std::string Narrow(const std::string& utf16) {
    std::string out;
    // Each UTF-16 unit with a non-zero high byte becomes '?'. Otherwise its low byte is kept, so é
    // (U+00E9) survives as the byte 0xE9. An odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) out += utf16[i + 1] ? '?' : utf16[i];
    return out;
}

struct Certificate {
    fs::path key, cert;
};
// A function-local static creates the key and a self-signed certificate only once per test
// process. The key is unencrypted (-nodes) so signing needs no passphrase.
const Certificate& TestCertificate() {
    static Certificate made = [] {
        const fs::path dir = FreshFolder("installer-certificate");
        Certificate c{dir / "key.pem", dir / "cert.pem"};
        EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.key, "-out", c.cert,
                              "-days", "2", "-subj", "/CN=Marlup installer test"})
                      .status,
                  0);
        return c;
    }();
    return made;
}

// The parameter is the stub's file name, so the resource checks run on both stubs.
class InstallerResources : public testing::TestWithParam<const char*> {};

TEST_P(InstallerResources, IconVersionAndManifestAreSeenAndTheFileStillSigns) {
    const Input in = MakeInput("resources");
    const fs::path ico = in.dir / "app.ico";
    WriteText(ico, MakeIcon());
    const fs::path out = in.dir / "setup.exe";
    // "1.2.3-rc1" checks that the fixed version takes only the leading numbers while the text is
    // kept whole. The UTF-8 é in CompanyName checks the conversion to UTF-16.
    const ToolRun built = RunTool({"build", "--stub", StubFile(GetParam()), "--zip", in.zip, "-o", out, "--icon", ico,
                                   "--version-info", "FileVersion=1.2.3-rc1", "--version-info", "ProductName=Demo Setup",
                                   "--version-info", "CompanyName=Caf\xC3\xA9 Ltd", "--execution-level", "asInvoker",
                                   "--run", "bin/setup.exe", "--run-wait"});
    ASSERT_EQ(built.status, 0) << built.err;

    // The icon group put back together is the .ico itself. (wrestool adds
    // bytes of its own after the last image, for the stub's own icon too.)
    const ToolRun icon = RunProgram({"wrestool", "-x", "--type=14", out});
    ASSERT_EQ(icon.status, 0) << icon.err << " (make build installs icoutils)";
    EXPECT_TRUE(icon.out.substr(0, MakeIcon().size()) == MakeIcon()) << icon.out.size() << " bytes";
    // One icon group, the stub's own icons gone.
    const ToolRun listed = RunProgram({"wrestool", "-l", out});
    // wrestool prints one line per resource. Five lines mean the two icons, one group, the version
    // and the manifest, with none of the stub's own icons left.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 5) << listed.out;  // 2 icons, group, version, manifest

    const ToolRun version = RunProgram({"wrestool", "-x", "-R", "--type=16", out});
    ASSERT_EQ(version.status, 0) << version.err;
    const std::string& v = version.out;
    // Above 92 bytes, the reads at offsets up to 59 below fall inside the resource.
    ASSERT_GT(v.size(), 92u);
    // VS_VERSIONINFO begins with three 16-bit words. The UTF-16 key with its terminator then fills
    // 32 bytes, padding brings it to 40, and the VS_FIXEDFILEINFO signature sits there. The
    // version words follow at 48, 52 and 56.
    EXPECT_EQ(Narrow(v.substr(6, 32)), std::string("VS_VERSION_INFO\0", 16));
    EXPECT_EQ(ReadLe32(&v[40]), 0xFEEF04BDu);
    EXPECT_EQ(ReadLe32(&v[48]), 0x00010002u);  // file version 1.2 ...
    EXPECT_EQ(ReadLe32(&v[52]), 0x00030000u);  // ... .3.0
    EXPECT_EQ(ReadLe32(&v[56]), 0x00010002u);  // the product version follows the file version
    const std::string text = Narrow(v);
    for (const char* expected : {"FileVersion", "1.2.3-rc1", "ProductName", "Demo Setup", "040904B0", "Translation"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // In "Café Ltd", é is U+00E9, which is E9 00 in UTF-16LE, so the bytes of "fé L" show that the
    // UTF-8 pair was converted.
    EXPECT_NE(v.find(std::string("f\0\xE9\0 \0L", 7)), std::string::npos);  // UTF-8 became UTF-16

    const ToolRun manifest = RunProgram({"wrestool", "-x", "-R", "--type=24", out});
    EXPECT_NE(manifest.out.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << manifest.out;
    EXPECT_NE(manifest.out.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), std::string::npos);

    const ToolRun info = RunTool({"info", out});
    for (const char* line : {"icon            2 images: 16x16 32-bit, 32x32 8-bit", "version         file 1.2.3.0, product 1.2.3.0",
                             "ProductName: Demo Setup",
                             "manifest        asInvoker, uiAccess false; dpiAware true (sharp at any scaling); "
                             "supportedOS Vista, 7, 8, 8.1, 10/11"})
        EXPECT_NE(info.out.find(line), std::string::npos) << info.out;

    const fs::path signedFile = in.dir / "signed.exe";
    const Certificate& c = TestCertificate();
    const ToolRun signing = RunProgram({"osslsigncode", "sign", "-certs", c.cert, "-key", c.key, "-n", "Demo", "-in", out,
                                        "-out", signedFile});
    // The signing output is checked with osslsigncode against the same certificate as its CA. The
    // tool's own verify must still pass and report the signature, and unzip must still find the
    // archive intact in the signed file.
    ASSERT_EQ(signing.status, 0) << signing.out << signing.err;
    const ToolRun checked = RunProgram({"osslsigncode", "verify", "-CAfile", c.cert, "-in", signedFile});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const ToolRun verified = RunTool({"verify", signedFile});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("signed"), std::string::npos) << verified.out;
    EXPECT_EQ(RunProgram({"unzip", "-tq", signedFile}).status, 0);
}

// The test name suffix is "Pe32Plus" for the stub whose name contains "64" and "Pe32" otherwise.
INSTANTIATE_TEST_SUITE_P(BothStubs, InstallerResources, testing::Values("marlupsfx.exe", "marlupsfx64.exe"),
                         [](const auto& info) { return std::string(std::string(info.param).find("64") != std::string::npos ? "Pe32Plus" : "Pe32"); });

// A stub whose resource section is its last (as one written by the builder
// is) gets its tree rewritten where it stands; what was not replaced stays.
TEST(InstallerBuild, ResourcesOfALastResourceSectionAreRewrittenInPlace) {
    const fs::path dir = FreshFolder("in-place");
    const std::string ico = MakeIcon();
    ResourceEdits icon;
    IconFile parsed;
    std::string why;
    ASSERT_TRUE(ReadIconFile(std::vector<uint8_t>(ico.begin(), ico.end()), &parsed, &why)) << why;
    icon.icon = parsed;
    // The second edit starts from the output of the first, whose resource section is already the
    // last one.
    const std::vector<uint8_t> once = ApplyResourceEdits(Bytes(StubFile()), "stub", icon);
    ResourceEdits manifest;
    manifest.manifest = MakeManifest("requireAdministrator");
    const std::vector<uint8_t> twice = ApplyResourceEdits(once, "stub", manifest);
    PeImage a, b;
    ASSERT_TRUE(ReadPeImage(once, &a, &why)) << why;
    ASSERT_TRUE(ReadPeImage(twice, &b, &why)) << why;
    // An unchanged section count, .rsrc still last and the same resource directory RVA show the
    // tree was rewritten where it was, not appended as a new section.
    EXPECT_EQ(a.sections.size(), b.sections.size());
    EXPECT_EQ(a.sections.back().name, ".rsrc");
    EXPECT_EQ(a.Directory(kDirResource).rva, b.Directory(kDirResource).rva);

    const fs::path stub = dir / "stub.exe";
    WriteText(stub, std::string(twice.begin(), twice.end()));
    // The icon from the first edit must survive the manifest edit.
    EXPECT_TRUE(RunProgram({"wrestool", "-x", "--type=14", stub}).out.substr(0, ico.size()) == ico);
    EXPECT_NE(RunProgram({"wrestool", "-x", "-R", "--type=24", stub}).out.find("level=\"requireAdministrator\""),
              std::string::npos);
    // It is still a stub the builder takes, and the result is sound.
    const Input in = MakeInput("in-place-input");
    // The twice-edited stub must still be accepted by build, and its output must pass verify.
    const ToolRun built = RunTool({"build", "--stub", stub, "--zip", in.zip, "-o", dir / "out.exe"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(RunTool({"verify", dir / "out.exe"}).status, 0);
}

TEST(InstallerBuild, VerifyRefusesARunBitWithoutItsProgram) {
    const Input in = MakeInput("no-program");
    const fs::path out = in.dir / "out.exe";
    // A raw --flags value is taken by the builder without checking for a program, and --info makes
    // a string region exist. Only verify then refuses the file, with status 1.
    ASSERT_EQ(Build(in, {"--flags", "1000000", "--info", "x"}, out).status, 0);
    const ToolRun verified = RunTool({"verify", out});
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.err.find("names no program to start"), std::string::npos) << verified.err;
}

}  // namespace

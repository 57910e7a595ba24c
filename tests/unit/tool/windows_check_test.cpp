// What Windows and scanners see of a self-extractor beyond its archive: the
// manifest every build carries (read back with icoutils' wrestool), the
// image's flags, the PE checksum (osslsigncode computes its own), the
// TimeDateStamp from SOURCE_DATE_EPOCH, and verify's "Windows" block with
// the files that must fail it: bytes appended after signing, data in the
// certificate table's padding, a changed byte under the signature, a DLL
// Windows would look for beside the file, a path Windows cannot create.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "format/config_block.h"
#include "marlup-sfx/manifest.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/pe_resources.h"
#include "marlup-sfx/windows_check.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using namespace sfxtool;

// Reads the whole file through ReadText and copies its characters into a byte vector, so PE
// parsing and byte-for-byte comparisons work on raw file contents.
std::vector<uint8_t> Bytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

PeImage ImageOf(const fs::path& path) {
    PeImage image;
    std::string why;
    // EXPECT rather than ASSERT: a file that does not parse is reported, and the caller still gets
    // a default PeImage and keeps running, so later checks on it fail with their own messages.
    EXPECT_TRUE(ReadPeImage(Bytes(path), &image, &why)) << why;
    return image;
}

// A small folder.
fs::path Folder(const fs::path& dir) {
    // Folder builds the same two files under dir/in on every call, so each Build in a test
    // archives identical input: a short readme and a guide of 3000 numbered lines, large enough to
    // span several disks in the disk-set build.
    fs::create_directories(dir / "in" / "docs");
    WriteText(dir / "in" / "readme.txt", "read me\n");
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    WriteText(dir / "in" / "docs" / "guide.txt", text);
    return dir / "in";
}

ToolRun Build(const fs::path& dir, const std::string& name, std::vector<std::string> options = {},
              std::vector<std::string> env = {}, const char* stub = "marlupsfx.exe") {
    // Each build packs dir/in with the chosen stub and writes dir/name; name may carry a
    // subfolder, as in "set/setup.exe". Extra options follow the fixed ones, and env goes to the
    // tool's environment, such as SOURCE_DATE_EPOCH.
    std::vector<std::string> args = {"build", "--stub", StubFile(stub), "--from", Folder(dir), "-o", dir / name};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(args, "", env);
}

// Type 24 is the PE manifest resource type; -x -R extracts the raw resource bytes to stdout, so
// the result is the manifest XML exactly as it is embedded, or empty when there is none.
std::string ManifestOf(const fs::path& file) { return RunProgram({"wrestool", "-x", "-R", "--type=24", file}).out; }

struct Certificate {
    fs::path key, cert;
};
const Certificate& TestCertificate() {
    // The function-local static runs the lambda once per test process, so every Signed call in
    // every test uses one key and one self-signed certificate generated by openssl.
    static Certificate made = [] {
        const fs::path dir = FreshFolder("windows-view-certificate");
        Certificate c{dir / "key.pem", dir / "cert.pem"};
        EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.key, "-out", c.cert,
                              "-days", "2", "-subj", "/CN=Marlup Windows view test"})
                      .status,
                  0);
        return c;
    }();
    return made;
}

fs::path Signed(const fs::path& in) {
    // The signed copy goes beside the input with a "signed-" prefix, so the unsigned file stays on
    // disk for tests that compare or modify it.
    const fs::path out = in.parent_path() / ("signed-" + in.filename().string());
    const Certificate& c = TestCertificate();
    const ToolRun r =
        RunProgram({"osslsigncode", "sign", "-certs", c.cert, "-key", c.key, "-n", "Marlup test", "-in", in, "-out", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return out;
}

// The line of verify's Windows block on that topic.
std::string BlockLine(const std::string& out, const std::string& topic) {
    // The search text starts with a newline and two spaces, so it matches only a topic at the
    // start of an indented block line, not the same word inside another line's text. The result
    // keeps the two spaces but drops the newline. For example, "...\n  image        ok: ...\n"
    // with topic "image" gives "  image        ok: ...".
    const size_t at = out.find("\n  " + topic + " ");
    if (at == std::string::npos) return "<no " + topic + " line>";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// --- the manifest ----------------------------------------------------------

TEST(DefaultManifest, EveryBuildCarriesItAndInfoShowsIt) {
    const fs::path dir = FreshFolder("manifest-default");
    // Both stubs get the manifest; each build gets a different file name so both outputs stay on
    // disk.
    for (const char* stub : {"marlupsfx.exe", "marlupsfx64.exe"}) {
        const std::string name = std::string("default-") + stub;
        ASSERT_EQ(Build(dir, name, {}, {}, stub).status, 0);
        const std::string text = ManifestOf(dir / name);
        // Each fragment must appear somewhere in the extracted manifest; the test checks for the
        // fragments rather than comparing the whole manifest text.
        for (const char* part : {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
                                 "e2011457-1546-43c5-a5fe-008deee3d3f0", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
                                 ">true</dpiAware>"})
            EXPECT_NE(text.find(part), std::string::npos) << stub << ": " << part << "\n" << text;
        // info must describe the same manifest on one line, which shows that the tool reads back
        // what it embedded.
        const ToolRun info = RunTool({"info", dir / name});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("manifest        asInvoker, uiAccess false; dpiAware true (sharp at any scaling); "
                                "supportedOS Vista, 7, 8, 8.1, 10/11"),
                  std::string::npos)
            << info.out;
    }
    // The bare stub itself carries none.
    EXPECT_EQ(RunProgram({"wrestool", "-l", "--type=24", StubFile()}).out, "");
}

TEST(DefaultManifest, ExecutionLevelChangesOnlyTheLevelAndNoneLeavesItOut) {
    const fs::path dir = FreshFolder("manifest-level");
    ASSERT_EQ(Build(dir, "default.exe").status, 0);
    ASSERT_EQ(Build(dir, "admin.exe", {"--execution-level", "requireAdministrator"}).status, 0);
    std::string expected = ManifestOf(dir / "default.exe");
    const std::string from = "level=\"asInvoker\"";
    ASSERT_NE(expected.find(from), std::string::npos);
    // Only the first occurrence of the level attribute is replaced. The admin manifest must then
    // match this exactly, so --execution-level changes nothing else in it.
    expected.replace(expected.find(from), from.size(), "level=\"requireAdministrator\"");
    EXPECT_EQ(ManifestOf(dir / "admin.exe"), expected);

    ASSERT_EQ(Build(dir, "none.exe", {"--manifest", "none"}).status, 0);
    EXPECT_EQ(RunProgram({"wrestool", "-l", "--type=24", dir / "none.exe"}).out, "");
    // Without the manifest the stub's resources are left as they were: the
    // file is the stub's sections and the archive's, nothing added.
    EXPECT_EQ(ImageOf(dir / "none.exe").sections.size(), ImageOf(StubFile()).sections.size() + 1);
    EXPECT_EQ(ImageOf(dir / "default.exe").sections.size(), ImageOf(StubFile()).sections.size() + 2);
    const ToolRun info = RunTool({"info", dir / "none.exe"});
    EXPECT_NE(info.out.find("manifest        none: Windows runs it as a legacy program"), std::string::npos) << info.out;

    // Each refused option set is a usage error: exit status 1, the quoted message on stderr, and
    // no output file left behind.
    struct Refused {
        std::vector<std::string> options;
        const char* says;
    } refused[] = {
        {{"--manifest", "none", "--execution-level", "asInvoker"}, "--execution-level asInvoker and --manifest none together"},
        {{"--manifest", "off"}, "--manifest takes default or none, not 'off'"},
    };
    for (const Refused& r : refused) {
        const ToolRun run = Build(dir, "refused.exe", r.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "refused.exe"));
    }
}

// These cases run the manifest reader and describer directly on text, without building.
TEST(DefaultManifest, SettingsAreReadAsWindowsReadsThem) {
    struct Case {
        const char* name;
        std::string text;
        const char* described;
        bool dpiAware;
    } cases[] = {
        {"the builder's", MakeManifest("highestAvailable"),
         "highestAvailable, uiAccess false; dpiAware true (sharp at any scaling); supportedOS Vista, 7, 8, 8.1, 10/11", true},
        {"common controls", MakeManifest("asInvoker", true),
         "asInvoker, uiAccess false; dpiAware true (sharp at any scaling); supportedOS Vista, 7, 8, 8.1, 10/11; "
         "Common Controls 6",
         true},
        {"prefixed elements, dpiAwareness first",
         "<asmv1:assembly><asmv3:trustInfo><asmv3:requestedExecutionLevel uiAccess='true' level='requireAdministrator'/>"
         "</asmv3:trustInfo><asmv3:windowsSettings><dpiAware>true</dpiAware><dpiAwareness>unaware</dpiAwareness>"
         "</asmv3:windowsSettings><supportedOS Id=\"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}\"/>"
         "<supportedOS Id=\"{aaaaaaaa-0000-0000-0000-000000000000}\"/></asmv1:assembly>",
         "requireAdministrator, uiAccess true; dpiAwareness unaware (not aware); supportedOS 8.1, "
         "aaaaaaaa-0000-0000-0000-000000000000",
         false},
        {"per monitor", "<dpiAwareness> PerMonitorV2, PerMonitor </dpiAwareness>",
         "no execution level; dpiAwareness PerMonitorV2, PerMonitor (sharp at any scaling); no supportedOS (Windows "
         "treats it as a Vista program)",
         true},
        {"no manifest at all", "not xml", "no execution level; not DPI aware; no supportedOS (Windows treats it as a Vista program)",
         false},
    };
    for (const Case& c : cases) {
        // The cases cover namespace-prefixed elements, single-quoted attributes in either order,
        // surrounding whitespace inside dpiAwareness, an unknown supportedOS GUID reported as bare
        // lowercase text, and text that is not XML, which yields every default. In the prefixed
        // case dpiAware says true and dpiAwareness says unaware, and the result is not aware, so
        // dpiAwareness takes precedence.
        const ManifestSettings m = ReadManifestSettings(c.text);
        EXPECT_EQ(DescribeManifest(m), c.described) << c.name;
        EXPECT_EQ(DpiAware(m), c.dpiAware) << c.name;
    }
}

// --- the image's flags, checksum and time stamp ----------------------------

TEST(StubImageFlags, NoSehAndTerminalServerAwareBesideAslrAndDep) {
    for (const char* stub : {"marlupsfx.exe", "marlupsfx64.exe"}) {
        const std::vector<uint8_t> b = Bytes(StubFile(stub));
        const PeImage image = ImageOf(StubFile(stub));
        // DllCharacteristics sits at offset 70 of the optional header in both PE32 and PE32+, so
        // one read serves both stubs.
        const uint16_t flags = ReadLe16(&b[image.OptionalHeaderOffset() + 70]);
        EXPECT_TRUE(flags & 0x0040) << stub << ": dynamic base";
        EXPECT_TRUE(flags & 0x0100) << stub << ": NX compatible";
        EXPECT_TRUE(flags & 0x8000) << stub << ": terminal-server aware";
        // NO_SEH is required only of the PE32 stub; the PE32+ stub is checked for the other three
        // bits only.
        if (!image.Pe32Plus()) {
            EXPECT_TRUE(flags & 0x0400) << stub << ": no SEH";
        }
        // No link time in it: the same sources give the same bytes.
        EXPECT_EQ(image.timeDateStamp, 0u) << stub;
    }
}

// osslsigncode computes the checksum itself: it prints "PE checksum" with
// the value when the file holds that one, and the two values with a warning
// when not.
void ExpectRightChecksum(const fs::path& file) {
    // The file may be unsigned; the test relies on verify still printing the computed checksum
    // line.
    const ToolRun r = RunProgram({"osslsigncode", "verify", "-in", file});
    const std::vector<uint8_t> b = Bytes(file);
    const uint32_t field = ReadLe32(&b[ImageOf(file).OptionalHeaderOffset() + kOhCheckSum]);
    char line[40];
    // %08X gives eight uppercase hex digits, the form osslsigncode prints. For example, 0x0001A2B3
    // becomes "\nPE checksum   : 0001A2B3\n". The newlines on both sides require a whole line, and
    // the newline prepended to out lets the match also work when it is the first line.
    std::snprintf(line, sizeof line, "\nPE checksum   : %08X\n", field);
    const std::string out = "\n" + r.out;
    // A zero field means no checksum was written, which would pass osslsigncode's comparison for a
    // different reason.
    EXPECT_NE(field, 0u) << file;
    EXPECT_EQ(r.out.find("invalid PE checksum"), std::string::npos) << file << "\n" << r.out;
    EXPECT_NE(out.find(line), std::string::npos) << file << "\n" << r.out;
}

TEST(BuiltImage, ChecksumIsRightOnEveryRoadAndLeftOutWhereTheCrcCoversIt) {
    const fs::path dir = FreshFolder("checksum");
    // From a folder (streamed, then read back), from a ZIP archive (made in
    // memory), with texts of odd length that put the archive at an odd
    // offset, and the first file of a disk set.
    ASSERT_EQ(Build(dir, "folder.exe").status, 0);
    ExpectRightChecksum(dir / "folder.exe");
    ASSERT_EQ(Build(dir, "odd.exe", {"--info", "odd", "--manifest", "none"}).status, 0);
    ExpectRightChecksum(dir / "odd.exe");
    // zip runs from inside dir/in, so the archive's paths are relative, as in the folder build.
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -qr ../in.zip ."}).status, 0);
    ASSERT_EQ(RunTool({"build", "--stub", StubFile(), "--zip", dir / "in.zip", "-o", dir / "zip.exe", "--folder", "C:\\x"}).status, 0);
    ExpectRightChecksum(dir / "zip.exe");
    // With --disk-set the output name becomes a set; the first disk is written as
    // set/disk1/setup.exe, and that file is the one carrying the stub's checksum.
    ASSERT_EQ(Build(dir, "set/setup.exe", {"--disk-set", "40000"}).status, 0);
    ExpectRightChecksum(dir / "set" / "disk1" / "setup.exe");
    EXPECT_EQ(RunTool({"verify", dir / "folder.exe"}).status, 0);

    // A header CRC from offset 0 covers the field, which would cover the CRC:
    // the field stays zero, as it is for a program never given one.
    ASSERT_EQ(Build(dir, "fromstart.exe", {"--crc-from-start"}).status, 0);
    const std::vector<uint8_t> b = Bytes(dir / "fromstart.exe");
    // The field is read straight from the optional header: --crc-from-start must leave it zero,
    // and verify must still accept the file.
    EXPECT_EQ(ReadLe32(&b[ImageOf(dir / "fromstart.exe").OptionalHeaderOffset() + kOhCheckSum]), 0u);
    EXPECT_EQ(RunTool({"verify", dir / "fromstart.exe"}).status, 0);
}

TEST(BuiltImage, SourceDateEpochStampsItAndRebuildsAreIdentical) {
    const fs::path dir = FreshFolder("stamp");
    // 1700000000 fits in the 32-bit TimeDateStamp.
    const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1700000000"};
    const std::vector<std::string> installer = {"--run", "readme.txt", "--execution-level", "highestAvailable",
                                                "--version-info", "FileVersion=1.2", "--folder", "C:\\Demo"};
    for (const auto& [name, options] : {std::pair{std::string("plain"), std::vector<std::string>{}},
                                        std::pair{std::string("installer"), installer}}) {
        ASSERT_EQ(Build(dir / "one", name + ".exe", options, epoch).status, 0);
        ASSERT_EQ(Build(dir / "two", name + ".exe", options, epoch).status, 0);
        // Two builds in separate folders from identical input and the same epoch must give
        // identical bytes, including the installer build with its run command, execution level,
        // version info and folder.
        EXPECT_TRUE(Bytes(dir / "one" / (name + ".exe")) == Bytes(dir / "two" / (name + ".exe"))) << name;
        EXPECT_EQ(ImageOf(dir / "one" / (name + ".exe")).timeDateStamp, 1700000000u) << name;
        ExpectRightChecksum(dir / "one" / (name + ".exe"));
    }
    // Without it, the stub's own (no link time).
    ASSERT_EQ(Build(dir / "three", "plain.exe").status, 0);
    // Without SOURCE_DATE_EPOCH the built file keeps the stub's stamp, which StubImageFlags
    // expects to be zero.
    EXPECT_EQ(ImageOf(dir / "three" / "plain.exe").timeDateStamp, ImageOf(StubFile()).timeDateStamp);

    // 4294967296 is 2^32, one more than TimeDateStamp can hold, and "soon" is not a number. Each
    // must stop the build with status 1 and a message that names the variable.
    for (const char* bad : {"SOURCE_DATE_EPOCH=4294967296", "SOURCE_DATE_EPOCH=soon"}) {
        const ToolRun r = Build(dir / "four", "bad.exe", {}, {bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << r.err;
    }
}

// --- verify's Windows block ------------------------------------------------

TEST(VerifyWindows, ADefaultBuildPassesUnsignedAndSigned) {
    const fs::path dir = FreshFolder("verify-windows");
    ASSERT_EQ(Build(dir, "plain.exe", {"--folder", "C:\\Demo"}).status, 0);
    ToolRun r = RunTool({"verify", dir / "plain.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    // verify's output carries a "Windows:" block whose lines BlockLine picks out by topic.
    EXPECT_NE(r.out.find("\nWindows:\n"), std::string::npos) << r.out;
    EXPECT_EQ(BlockLine(r.out, "signature"),
              "  signature    note: not signed: Windows warns of an unknown publisher before it runs it");
    EXPECT_EQ(BlockLine(r.out, "image"),
              "  image        ok: ASLR with relocations, DEP, no writable and executable section, no SEH handlers "
              "(NO_SEH), terminal-server aware: what Windows and scanners expect of a current program");
    EXPECT_NE(BlockLine(r.out, "manifest").find("ok: asInvoker, uiAccess false; dpiAware true"), std::string::npos) << r.out;
    EXPECT_NE(BlockLine(r.out, "imports").find("ok: "), std::string::npos) << r.out;
    EXPECT_NE(BlockLine(r.out, "imports").find("USER32.dll"), std::string::npos) << r.out;
    EXPECT_EQ(BlockLine(r.out, "longest path"),
              "  longest path ok: 22 characters, C:\\Demo\\docs\\guide.txt under C:\\Demo: within the 259 Windows allows");

    const fs::path signedFile = Signed(dir / "plain.exe");
    r = RunTool({"verify", signedFile});
    ASSERT_EQ(r.status, 0) << r.err;
    // After signing, verify checks the Authenticode digest against the file's bytes and reports
    // one signature.
    EXPECT_NE(BlockLine(r.out, "signature").find("ok: Authenticode, one signature, its SHA-256 digest matching the file"),
              std::string::npos)
        << r.out;

    // A weaker image is a note: DEP, NO_SEH and terminal-server awareness
    // taken away (outside the header CRC, which starts at the section table).
    std::string weak = ReadText(dir / "plain.exe");
    // The same DllCharacteristics offset as in StubImageFlags.
    const size_t flags = ImageOf(dir / "plain.exe").OptionalHeaderOffset() + 70;
    // Clears DEP (0x0100), NO_SEH (0x0400) and terminal-server awareness (0x8000) but leaves
    // dynamic base (0x0040), so the note lists the three that are missing and the ASLR that is
    // kept.
    WriteLe16(&weak[flags], uint16_t(ReadLe16(&weak[flags]) & ~(0x0100 | 0x0400 | 0x8000)));
    WriteText(dir / "weak.exe", weak);
    r = RunTool({"verify", dir / "weak.exe"});
    // A weaker image is only a note, so verify still exits 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BlockLine(r.out, "image"),
              "  image        note: no DEP (data pages may run as code), neither NO_SEH nor a SafeSEH table (any handler "
              "address on the stack is taken), not terminal-server aware (a terminal server redirects its Windows "
              "folder); has ASLR with relocations, no writable and executable section");

    // No manifest is a note, not a failure.
    ASSERT_EQ(Build(dir, "bare.exe", {"--manifest", "none"}).status, 0);
    r = RunTool({"verify", dir / "bare.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(BlockLine(r.out, "manifest").find("note: none: Windows runs it as a legacy program"), std::string::npos) << r.out;
}

// One way to break a signed file. change edits the file's bytes in place, topic is the Windows
// block line expected to fail, and says is a fragment of its reason.
struct Tamper {
    const char* name;
    std::function<void(std::string& file)> change;
    const char* topic;
    const char* says;
};

TEST(VerifyWindows, WhatEndangersTheRunFailsWithItsReason) {
    const fs::path dir = FreshFolder("verify-windows-fails");
    ASSERT_EQ(Build(dir, "plain.exe").status, 0);
    const fs::path signedFile = Signed(dir / "plain.exe");
    const std::string original = ReadText(signedFile);
    const PeImage image = ImageOf(signedFile);
    // Each data directory entry is 8 bytes, an address and then a size, so securityEntry + 4 is
    // the certificate table's size. For this entry the PE format stores a file offset rather than
    // an RVA, which is why table is used directly as an index into the file.
    const uint32_t securityEntry = image.OptionalHeaderOffset() + kOhDirectoriesPe32 + 8 * kDirSecurity;
    const uint32_t table = image.Directory(kDirSecurity).rva;
    // A zero address would mean signing produced no certificate table to alter.
    ASSERT_GT(table, 0u);
    auto setLe32 = [](std::string& f, size_t at, uint32_t v) { WriteLe32(&f[at], v); };
    const Tamper cases[] = {
        {"bytes appended after signing", [](std::string& f) { f += "appended"; }, "signature",
         "8 bytes after the certificate table, which the signature does not cover"},
        // The certificate table and its entry grown over data: the CVE-2013-3900 form.
        {"data in the certificate table's padding",
         [&](std::string& f) {
             // 16 bytes go on the end of the file, right after the certificate table. Then both
             // the directory's size and the first dword of the table, its length, grow by 16, so
             // the table formally covers bytes the signature never hashed.
             f += std::string("\x01hidden\x02", 8) + std::string(8, '\x7F');
             setLe32(f, securityEntry + 4, ReadLe32(&f[securityEntry + 4]) + 16);
             setLe32(f, table, ReadLe32(&f[table]) + 16);
         },
         "signature", "inside the certificate table, which the signature does not cover (CVE-2013-3900)"},
        // A byte of the DOS header, which neither the loader nor the header
        // CRC (from the section table on) looks at: only the digest shows it.
        {"a byte under the signature changed after signing", [](std::string& f) { f[2] ^= 0x55; }, "signature",
         "does not match the file: the file was changed after it was signed"},
    };
    for (const Tamper& t : cases) {
        // Every case starts from the unchanged signed bytes and writes to the same path, so cases
        // do not add up.
        std::string file = original;
        t.change(file);
        const fs::path path = dir / "tampered.exe";
        WriteText(path, file);
        const ToolRun r = RunTool({"verify", path});
        EXPECT_EQ(r.status, 1) << t.name << "\n" << r.out;
        // A failing block line is reported on stderr as "fails on Windows: <topic>: <reason>", and
        // the block itself, marked "FAILS: ", is still printed on stdout.
        EXPECT_NE(r.err.find(std::string("fails on Windows: ") + t.topic + ": "), std::string::npos) << t.name << ": " << r.err;
        EXPECT_NE(r.err.find(t.says), std::string::npos) << t.name << ": " << r.err;
        EXPECT_NE(r.out.find("FAILS: "), std::string::npos) << t.name << ": the block is shown\n" << r.out;
    }
}

TEST(VerifyWindows, AnImportedDllOutsideWindowsKnownOnesFails) {
    const fs::path dir = FreshFolder("verify-windows-import");
    // Without a header CRC, which would see the changed import table first.
    ASSERT_EQ(Build(dir, "plain.exe", {"--no-crc"}).status, 0);
    std::string file = ReadText(dir / "plain.exe");
    const size_t at = file.find("USER32.dll");
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same 10 characters, so no offset in the file shifts and only the
    // imported DLL's name differs.
    file.replace(at, 10, "USERX2.dll");
    WriteText(dir / "planted.exe", file);
    const ToolRun r = RunTool({"verify", dir / "planted.exe"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("fails on Windows: imports: USERX2.dll is not one of Windows' known DLLs"), std::string::npos) << r.err;
}

TEST(VerifyWindows, TheDeepestPathPastWindowsLimitFailsNamingTheMember) {
    const fs::path dir = FreshFolder("verify-windows-deep");
    // 200-byte names (the most a name may take) under a folder of 62: 263.
    const std::string step(60, 'd');
    fs::create_directories(dir / "in" / step / step / step);
    const std::string name = step + "/" + step + "/" + step + "/" + std::string(17, 'f');
    WriteText(dir / "in" / name, "deep\n");
    const std::string folder = "C:\\" + std::string(59, 'p');
    // The build accepts the path; only verify rejects it.
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "deep.exe", "--folder", folder}).status, 0);
    ToolRun r = RunTool({"verify", dir / "deep.exe"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("fails on Windows: longest path: " + name + ": its path takes 263 characters, and Windows "
                         "creates no file whose path passes 259"),
              std::string::npos)
        << r.err;
    // Four characters less and it fits.
    ASSERT_EQ(RunTool({"build", "--from", dir / "in", "-o", dir / "fits.exe", "--folder", folder.substr(0, 58)}).status, 0);
    r = RunTool({"verify", dir / "fits.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(BlockLine(r.out, "longest path").find("ok: 259 characters"), std::string::npos) << r.out;
}

TEST(VerifyWindows, LongestPathCountsWhatWindowsCounts) {
    struct Case {
        const char* name;
        std::string folder;
        // Each member pairs a name with a flag that is true when the entry is a folder rather than
        // a file.
        std::vector<std::pair<std::string, bool>> members;
        size_t length;
        std::string problem;  // its start
    } cases[] = {
        {"separators and a trailing backslash", "C:\\out\\", {{"/a/b.txt", false}, {"a/", true}}, 14, ""},
        {"characters, not bytes; a surrogate pair is two", "C:\\x", {{"\xC3\xA9\xF0\x9F\x98\x80.txt", false}}, 12, ""},
        {"a file at 259 fits", "C:", {{std::string(256, 'f'), false}}, 259, ""},
        {"a file at 260 does not", "C:", {{std::string(257, 'f'), false}}, 260, std::string(257, 'f') + ": its path takes 260"},
        {"a folder at 247 fits", "C:", {{std::string(244, 'd') + "/f", false}}, 249, ""},
        {"a folder at 248 does not", "C:", {{std::string(245, 'd') + "/f", false}}, 250,
         std::string(245, 'd') + "/f: its folder's path takes 248"},
        {"a folder entry is a folder", "C:", {{std::string(245, 'd') + "/", true}}, 248,
         std::string(245, 'd') + "/: its folder's path takes 248"},
    };
    for (const Case& c : cases) {
        const LongestPath l = FindLongestPath(c.folder, c.members);
        EXPECT_EQ(l.length, c.length) << c.name;
        // Only the start of the problem text is compared; the next check requires a problem
        // exactly when one is expected.
        EXPECT_EQ(l.problem.substr(0, c.problem.size()), c.problem) << c.name;
        EXPECT_EQ(l.problem.empty(), c.problem.empty()) << c.name << ": " << l.problem;
    }
}

}  // namespace

// info, list, verify and run read a self-extractor as Windows will: the
// configuration block where the loader maps it (a decoy is refused), only
// regular files, member names under Windows' rules, and every text from the
// file escaped before a terminal sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/config_block.h"
#include "marlup-sfx/host_run.h"
#include "marlup-sfx/pe_image.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kReaders[] = {{"info"}, {"list"}, {"verify"}, {"run"}};

// A self-extractor from a zip of the named files.
fs::path Built(const fs::path& dir, const std::vector<std::string>& names, std::vector<std::string> options = {}) {
    fs::create_directories(dir / "in");
    std::string list;
    for (const std::string& name : names) {
        fs::create_directories((dir / "in" / name).parent_path());
        WriteText(dir / "in" / name, "content\n");
        list += " '" + name + "'";
    }
    EXPECT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q ../in.zip" + list}).status, 0);
    std::vector<std::string> args = {"build", "--zip", dir / "in.zip", "-o", dir / "sfx.exe"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "sfx.exe";
}

uint32_t ArchiveOffset(const std::string& bytes) {
    return ReadLe32(&bytes[bytes.find("VQD\x01sfx\x02") + kCfgArchiveOffset]);
}

// Every copy of `from` in the archive becomes `to` (of the same length): the
// local header and the central directory name a member alike.
void Rename(const fs::path& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadText(file);
    int count = 0;
    for (size_t at = ArchiveOffset(bytes); (at = bytes.find(from, at)) != std::string::npos; at += to.size(), ++count)
        bytes.replace(at, from.size(), to);
    ASSERT_GE(count, 2);
    WriteText(file, bytes);
}

TEST(ToolReading, ShowsWhereItUnpacksAndRefusesADecoyBlock) {
    const fs::path dir = FreshFolder("decoy");
    const fs::path sfx =
        Built(dir, {"a.txt"}, {"--folder", ".", "--unattended", "--no-crc", "--info", std::string(kConfigBlockSize, 'i')});
    const ToolRun info = RunTool({"info", sfx});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("in section .data"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("unpacks into    the folder the self-extractor itself is in\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("unattended      YES: opening it unpacks every file at once, without asking"),
              std::string::npos)
        << info.out;

    // A harmless block in the ConfigStrings, which the header region takes
    // in but the loader does not map (the stub's own headers leave no unused
    // stretch long enough): readers that take another marker than the
    // loader's would show it, while Windows uses the unattended block in the
    // stub's data.
    std::string bytes = ReadText(sfx);
    const size_t real = bytes.find("VQD\x01sfx\x02");
    ASSERT_NE(real, std::string::npos);
    const size_t at = bytes.find(std::string(kConfigBlockSize, 'i'));
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, ArchiveOffset(bytes));
    std::string decoy = bytes.substr(real, kConfigBlockSize);
    WriteLe32(&decoy[kCfgFlags], 0);
    bytes.replace(at, kConfigBlockSize, decoy);
    WriteText(sfx, bytes);
    auto Place = [](size_t offset) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%zX", offset);
        return std::to_string(offset) + " (0x" + hex + ")";
    };
    for (const std::vector<std::string>& reader : kReaders) {
        std::vector<std::string> args = reader;
        args.push_back(sfx);
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 1) << reader[0];
        EXPECT_EQ(r.out, "") << reader[0];
        EXPECT_EQ(r.err, "marlup-sfx: " + sfx.string() + ": refused: a second configuration block stands at " + Place(at) +
                             ", besides the one Windows uses at " + Place(real) +
                             " in section '.data'; readers that take the first one would show another archive "
                             "than the one it unpacks\n")
            << reader[0];
    }
}

std::string Place(size_t offset) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%zX", offset);
    return std::to_string(offset) + " (0x" + hex + ")";
}

// The section the stub's block opens, from the file's own section table.
sfxtool::PeSection DataSection(const std::string& bytes) {
    sfxtool::PeImage image;
    std::string error;
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(sfxtool::ReadPeImage(file, &image, &error)) << error;
    for (const sfxtool::PeSection& s : image.sections)
        if (s.name == ".data") return s;
    ADD_FAILURE() << "no .data section";
    return {};
}

// The decoy of the second form: the real block's marker changed by one byte
// (its header CRC 0), and a standard-looking block, not unattended, in the
// free bytes of the stub's image. Readers that search for the
// marker find only the decoy; the stub takes its block by address and
// refuses it.
TEST(ToolReading, ADecoyBesideADamagedBlockIsRefused) {
    const fs::path dir = FreshFolder("decoy2");
    const fs::path sfx = Built(dir, {"payload.txt"}, {"--folder", "C:\\e2e\\real", "--unattended"});
    std::string bytes = ReadText(sfx);
    const sfxtool::PeSection data = DataSection(bytes);
    const size_t real = bytes.find("VQD\x01sfx\x02");
    ASSERT_EQ(real, data.rawOffset) << "the block opens the stub's data";
    // Free bytes: the zeros at the end of the data section's raw data, or,
    // when the stub's data fills its section, those at the end of the code
    // section's (the raw data just before it), where a reader that takes the
    // first marker meets the decoy even sooner.
    const std::string zeros(kConfigBlockSize, '\0');
    size_t decoyAt = bytes.rfind(zeros, data.rawOffset + data.rawSize - kConfigBlockSize);
    if (decoyAt == std::string::npos || decoyAt < real + kConfigBlockSize)
        decoyAt = bytes.rfind(zeros, real - kConfigBlockSize);
    ASSERT_NE(decoyAt, std::string::npos);
    ASSERT_TRUE(decoyAt >= real + kConfigBlockSize || decoyAt + kConfigBlockSize <= real);
    std::string decoy = bytes.substr(real, kConfigBlockSize);
    WriteLe32(&decoy[kCfgFlags], ReadLe32(&decoy[kCfgFlags]) & ~kSfxUnattended);
    WriteLe32(&decoy[kCfgHeaderCrc], 0);
    bytes.replace(decoyAt, kConfigBlockSize, decoy);
    bytes[real + 7] = '\x03';
    WriteLe32(&bytes[real + kCfgHeaderCrc], 0);
    WriteText(sfx, bytes);
    for (const std::vector<std::string>& reader : kReaders) {
        std::vector<std::string> args = reader;
        args.push_back(sfx);
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 1) << reader[0];
        EXPECT_EQ(r.out, "") << reader[0];
        // A decoy in the data names itself; one in the code's padding is
        // refused all the same, as a file with no block where Windows maps
        // it.
        const std::string expected =
            decoyAt > real ? "refused: the configuration block Windows uses, at " + Place(real) +
                                 " (the start of section '.data'), has no standard marker, so the "
                                 "self-extractor refuses itself, while a standard one stands at " + Place(decoyAt) +
                                 "; readers that search for the marker would show another archive than the file holds"
                           : "not a self-extractor (no configuration block where Windows maps it, at " + Place(real) +
                                 ", the start of section '.data')";
        EXPECT_EQ(r.err, "marlup-sfx: " + sfx.string() + ": " + expected + "\n") << reader[0];
    }
}

// The stub itself: a block as loaded whose marker is not the standard one is
// refused as header corrupt, before anything is unpacked, CRC or not.
TEST(ToolReading, TheStubRefusesABlockWithoutTheStandardMarker) {
    for (const char* crc : {"--no-crc", "--crc-from-start"}) {
        SCOPED_TRACE(crc);
        const fs::path dir = FreshFolder("marker");
        const fs::path sfx = Built(dir, {"payload.txt"}, {crc});
        std::vector<HostMessageBoxRecord> boxes;
        RunSelfExtractorFile(sfx, " /AUTO " + WindowsPathFromHost(dir / "out"), [&](HostMachine& host, uint8_t* block) {
            block[3] ^= 0x40;
            host.windows.messageBoxHook = [&](const HostMessageBoxRecord& box) {
                boxes.push_back(box);
                return int(Id::Ok);
            };
        });
        HostReset();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// Windows maps a section's data from its raw offset rounded down to 512
// bytes: the block is read where the loader reads it, not where the section
// table says.
TEST(ToolReading, TheBlockIsReadWhereTheLoaderRoundsTheDataTo) {
    const fs::path dir = FreshFolder("rounding");
    const fs::path sfx = Built(dir, {"a.txt"}, {"--no-crc"});
    std::string bytes = ReadText(sfx);
    const sfxtool::PeSection data = DataSection(bytes);
    ASSERT_EQ(data.rawOffset % 512, 0u);
    WriteLe32(&bytes[data.headerOffset + 20], data.rawOffset + 0x30);
    WriteText(sfx, bytes);
    const ToolRun info = RunTool({"info", sfx});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("block           at " + std::to_string(data.rawOffset) + " "), std::string::npos) << info.out;
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 0) << verify.err;
}

// A folder of separators alone: build refuses to make it, verify refuses
// a file that has it.
TEST(ToolReading, AFolderOfSeparatorsAloneIsRefused) {
    const fs::path dir = FreshFolder("separators");
    fs::create_directories(dir / "in");
    WriteText(dir / "in" / "a.txt", "a");
    for (const char* folder : {"\\", "/", "\\\\", "/\\/"}) {
        SCOPED_TRACE(folder);
        const ToolRun r = RunTool({"build", "--from", dir / "in", "-o", dir / "out.exe", "--folder", folder});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is made of separators only"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
    const fs::path sfx = Built(dir / "made", {"a.txt"}, {"--folder", "Q", "--no-crc"});
    std::string bytes = ReadText(sfx);
    const size_t strings = ReadLe32(&bytes[bytes.find("VQD\x01sfx\x02") + kCfgStringsOffset]);
    ASSERT_EQ(bytes.substr(strings, 2), std::string("Q\0", 2));
    bytes[strings] = '\\';
    WriteText(sfx, bytes);
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.err, "marlup-sfx: " + sfx.string() + ": its folder '\\' is made of separators only; the "
                          "self-extractor refuses such a folder, to which a name starting with a separator would "
                          "join as a network path (\\\\host\\share)\n");
}

// Two members that land on one file where Windows keeps short names: a
// note from build and verify, never a refusal.
TEST(ToolReading, ShortNameAliasesGetANote) {
    const fs::path dir = FreshFolder("alias");
    const fs::path sfx = Built(dir, {"installer-settings.ini", "INST~KAP.INI", "other~1.txt", "cfg/PROGRA~1", "cfg/program files"});
    const std::string note1 = "note: 'INST~KAP.INI' has the form of a short (8.3) name that Windows may give "
                              "'installer-settings.ini'; on a volume with short names both can land on one file\n";
    const std::string note2 = "note: 'cfg/PROGRA~1' has the form of a short (8.3) name that Windows may give "
                              "'cfg/program files'; on a volume with short names both can land on one file\n";
    const ToolRun build = RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "again.exe"});
    EXPECT_EQ(build.status, 0);
    EXPECT_NE(build.err.find(note1), std::string::npos) << build.err;
    EXPECT_NE(build.err.find(note2), std::string::npos) << build.err;
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(verify.err, "marlup-sfx: " + sfx.string() + ": " + note1 + "marlup-sfx: " + sfx.string() + ": " + note2);
    EXPECT_NE(verify.out.find("sound: 5 files"), std::string::npos) << verify.out;
}

// A stored member with the data-descriptor flag whose central size is 16
// bytes larger: the self-extractor reads the data by its local header and
// skips the descriptor, ZIP tools read the descriptor's bytes as data.
TEST(ToolReading, VerifyComparesTheTwoHeadersOfEachMember) {
    const fs::path dir = FreshFolder("sizes");
    fs::create_directories(dir / "in");
    // The member's 25 bytes: 9 of data, then 16 that read as its descriptor.
    const std::string data = "the data\n";
    auto crc = [](const std::string& s) { return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()))); };
    std::string descriptor = "PK\x07\x08" + std::string(12, '\0');
    WriteLe32(&descriptor[4], crc(data));
    WriteLe32(&descriptor[8], 9);
    WriteLe32(&descriptor[12], 9);
    WriteText(dir / "in" / "a.txt", data + descriptor);
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q0 ../in.zip a.txt"}).status, 0);
    ASSERT_EQ(RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "sfx.exe", "--no-crc"}).status, 0);
    const fs::path sfx = dir / "sfx.exe";
    const ToolRun before = RunTool({"verify", sfx});
    ASSERT_EQ(before.status, 0) << before.err;
    // Both headers get the descriptor flag; the local one says 9 bytes.
    std::string bytes = ReadText(sfx);
    const size_t local = ArchiveOffset(bytes);
    const size_t central = bytes.find("PK\x01\x02", local);
    ASSERT_NE(central, std::string::npos);
    bytes[local + 6] = char(bytes[local + 6] | 8);
    bytes[central + 8] = char(bytes[central + 8] | 8);
    WriteLe32(&bytes[local + 14], crc(data));
    WriteLe32(&bytes[local + 18], 9);
    WriteLe32(&bytes[local + 22], 9);
    WriteText(sfx, bytes);
    // The stub unpacks the 9 bytes; unzip the 25.
    const ToolRun run = RunTool({"run", sfx, "/AUTO", dir / "out"});
    EXPECT_EQ(ReadText(dir / "out" / "a.txt"), data) << run.err;
    EXPECT_EQ(RunProgram({"unzip", "-p", sfx, "a.txt"}).out, data + descriptor);
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find("ZIP tools would show other members than it unpacks: 'a.txt' (local header at "),
              std::string::npos)
        << verify.err;
    EXPECT_NE(verify.err.find("compressed size (local 9, central 25), size (local 9, central 25)"),
              std::string::npos)
        << verify.err;
}

TEST(ToolReading, RefusesWhatIsNoRegularFile) {
    const fs::path dir = FreshFolder("special");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {fs::path("/dev/zero"), dir, dir / "fifo"}) {
        for (const std::vector<std::string>& reader : kReaders) {
            std::vector<std::string> args = reader;
            args.push_back(path);
            const ToolRun r = RunTool(args);
            EXPECT_EQ(r.status, 1) << reader[0] << " " << path;
            EXPECT_EQ(r.err, "marlup-sfx: " + path.string() + ": not a regular file\n") << reader[0];
        }
    }
}

// verify's "sound" means Windows unpacks it without a question or an error.
// A name the self-extractor refuses itself gets its own message; what only
// Windows would stop at gets the reason.
TEST(ToolReading, VerifyKeepsWindowsRules) {
    struct Case {
        const char* name;
        std::string to;  // the second member's new name
        const char* says;  // "": any message that names the member
    } cases[] = {
        {"a name Windows forbids", "wh?.txt", ""},
        {"a device name", "CON.txt", ""},
        {"a name differing only in case", "AAA.txt", ": not sound on Windows: AAA.txt: it differs only in case from 'aaa.txt'"},
        {"a duplicate, which asks to overwrite", "aaa.txt", ": not sound on Windows: aaa.txt: it comes twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder("rules");
        const fs::path sfx = Built(dir, {"aaa.txt", "zzz.txt"});
        Rename(sfx, "zzz.txt", c.to);
        const ToolRun r = RunTool({"verify", sfx});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(*c.says ? c.says : c.to), std::string::npos) << r.err;
    }
}

// A folder entry that carries data has that data walked as records: a member
// hidden there is unpacked, while ZIP tools list only the folder.
TEST(ToolReading, ListSaysWhereZipToolsShowOtherMembers) {
    const fs::path dir = FreshFolder("hidden");
    fs::create_directories(dir / "in");
    std::string hidden;
    const std::string data = "pwned\n";
    auto put16 = [&](uint16_t v) { hidden += char(v & 0xFF), hidden += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    put32(0x04034B50), put16(10), put16(0), put16(0), put16(0), put16(0);
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    put32(6), put32(6), put16(10), put16(0);
    hidden += "hidden.txt" + data;
    WriteText(dir / "in" / "hiddenfolder", hidden);
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (dir / "in").string() + "' && zip -q0 ../in.zip hiddenfolder"}).status, 0);
    ASSERT_EQ(RunTool({"build", "--zip", dir / "in.zip", "-o", dir / "sfx.exe"}).status, 0);
    // The file becomes the folder entry "hiddenfolde/" with a size, whose
    // data the walk does not pass over.
    const fs::path sfx = dir / "sfx.exe";
    Rename(sfx, "hiddenfolder", "hiddenfolde/");
    std::string bytes = ReadText(sfx);
    WriteLe32(&bytes[ArchiveOffset(bytes) + 22], 1);
    WriteText(sfx, bytes);

    EXPECT_EQ(RunProgram({"zipinfo", "-1", sfx}).out, "hiddenfolde/\n");
    const ToolRun list = RunTool({"list", sfx});
    EXPECT_NE(list.out.find(" hidden.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("differs from ZIP tools: 'hidden.txt' (local header at "), std::string::npos) << list.out;
    const ToolRun verify = RunTool({"verify", sfx});
    EXPECT_EQ(verify.status, 1) << verify.out;
}

TEST(ToolReading, TextsFromTheFileReachTheTerminalEscaped) {
    const fs::path dir = FreshFolder("escape");
    const fs::path sfx = Built(dir, {"xxxxxxxxxxxx.txt"}, {"--info", "I"});
    const std::string evil = "\x1B]0;pwned\x07\n\x9B.txt";
    Rename(sfx, "xxxxxxxxxxxx.txt", evil + std::string(16 - evil.size(), 'y'));
    // 0x9B is a character of code page 1252, shown in UTF-8 by list and verify.
    const std::string shown = "\\x1B]0;pwned\\x07\\n\xE2\x80\xBA.txt";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"list", sfx}, {"verify", sfx}, {"run", sfx, "/AUTO", dir / "out"}}) {
        const ToolRun r = RunTool(command);
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find('\x1B'), std::string::npos) << command[0] << ": " << all;
        EXPECT_EQ(all.find('\x9B'), std::string::npos) << command[0];
        EXPECT_EQ(all.find('\x07'), std::string::npos) << command[0];
        if (command[0] != "run") {
            EXPECT_NE(all.find(shown), std::string::npos) << command[0] << ": " << all;
        }
    }
}

}  // namespace

// The Mark of the Web passed on, on the host: a self-extractor carrying a
// Zone.Identifier stream (kept as Samba's streams_xattr keeps it: the
// attribute user.DosStream.Zone.Identifier:$DATA, its value the stream's
// bytes and one zero byte) gives every file it writes the same stream, and
// folders none; without a mark, or with --zone-mark off, nothing is
// written; a mark that cannot be written changes nothing else.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "marlup-sfx/host_run.h"
#include "platform/host/host_faults.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

const char kAttribute[] = "user.DosStream.Zone.Identifier:$DATA";
const std::string kMark =
    "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/get\r\nHostUrl=https://example.org/a.exe\r\n";

// The attribute's value, or nullopt when the entry has none.
std::optional<std::string> Attribute(const fs::path& path) {
    const ssize_t n = lgetxattr(path.c_str(), kAttribute, nullptr, 0);
    if (n < 0) return std::nullopt;
    std::string value(size_t(n), '\0');
    if (lgetxattr(path.c_str(), kAttribute, value.data(), value.size()) != n) return std::nullopt;
    return value;
}

bool SetAttribute(const fs::path& path, const std::string& value) {
    return setxattr(path.c_str(), kAttribute, value.data(), value.size(), 0) == 0;
}

struct Built {
    fs::path dir, sfx, target;
};

// A self-extractor of a.txt, docs/b.txt, docs/deep/c.bin (larger than one
// write) and an empty file, with the options.
Built Build(const std::string& name, std::vector<std::string> options = {}) {
    HostReset();
    Built b;
    b.dir = FreshFolder(name);
    b.target = b.dir / "target";
    fs::create_directories(b.dir / "in" / "docs" / "deep");
    WriteText(b.dir / "in" / "a.txt", "a\n");
    WriteText(b.dir / "in" / "docs" / "b.txt", "b\n");
    WriteText(b.dir / "in" / "docs" / "deep" / "c.bin", std::string(70000, 'c'));
    WriteText(b.dir / "in" / "empty.txt", "");
    b.sfx = b.dir / (name + ".exe");
    std::vector<std::string> args = {"build", "--stub", StubFile(), "--from", b.dir / "in", "-o", b.sfx, "--unattended",
                                     "--folder", WindowsPathFromHost(b.target)};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return b;
}

struct Ran {
    std::vector<std::string> boxes;
    std::vector<std::pair<std::string, std::string>> tree;
};

Ran Unpack(const Built& b) {
    Ran ran;
    RunSelfExtractorFile(b.sfx, "", [&](HostMachine& host, uint8_t*) {
        host.windows.messageBoxHook = [](const HostMessageBoxRecord&) { return int(Id::Ok); };
    });
    for (const HostMessageBoxRecord& box : Host().windows.boxes) ran.boxes.push_back(box.text);
    HostReset();
    ran.tree = TreeOf(b.target);
    return ran;
}

const std::vector<std::string> kFiles = {"a.txt", "docs/b.txt", "docs/deep/c.bin", "empty.txt"};
const std::vector<std::string> kFolders = {"docs", "docs/deep"};

bool UserAttributesWork() {
    const fs::path probe = FreshFolder("zone-probe") / "probe";
    WriteText(probe, "");
    return SetAttribute(probe, "x");
}

TEST(ZoneMark, EveryFileWrittenCarriesTheOwnMarkAndFoldersNone) {
    if (!UserAttributesWork()) GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    struct Case {
        const char* name;
        std::string stored;    // the attribute on the self-extractor
        std::string expected;  // the attribute on each file written
    } cases[] = {
        // As Samba writes it: the stream and a zero byte.
        {"samba form", kMark + '\0', kMark + '\0'},
        // Without the zero byte, as another tool may write it: the stream as
        // it stands, written back in Samba's form.
        {"bare", kMark, kMark + '\0'},
        // Longer than the room kept: cut after its last whole line.
        {"long", "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + std::string(5000, 'u') + "\r\n",
         "[ZoneTransfer]\r\nZoneId=3\r\n" + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(std::string("zone-") + (c.name[0] == 's' ? "samba" : c.name[0] == 'b' ? "bare" : "long"));
        if (!SetAttribute(b.sfx, c.stored)) {
            // ext4 keeps at most a block's worth of attributes on a file
            // (tmpfs and XFS keep more): with TMPDIR on ext4 the cut is not
            // tried.
            ASSERT_GT(c.stored.size(), 4000u) << "the file system refused the mark";
            std::printf("[  NOTE    ] %s: this file system keeps no attribute of %zu bytes\n", c.name, c.stored.size());
            continue;
        }
        const Ran ran = Unpack(b);
        ASSERT_EQ(ran.tree.size(), kFiles.size() + kFolders.size());
        for (const std::string& f : kFiles) EXPECT_EQ(Attribute(b.target / f), c.expected) << f;
        for (const std::string& f : kFolders) EXPECT_EQ(Attribute(b.target / f), std::nullopt) << f;
    }
}

TEST(ZoneMark, NothingIsWrittenWithoutAMarkOrWithTheOptionOff) {
    if (!UserAttributesWork()) GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    const Built plain = Build("zone-none");
    const Ran unmarked = Unpack(plain);
    for (const std::string& f : kFiles) EXPECT_EQ(Attribute(plain.target / f), std::nullopt) << f;

    const Built off = Build("zone-off", {"--zone-mark", "off"});
    ASSERT_TRUE(SetAttribute(off.sfx, kMark + '\0'));
    const Ran marked = Unpack(off);
    for (const std::string& f : kFiles) EXPECT_EQ(Attribute(off.target / f), std::nullopt) << f;
    // Either way the run is the same run.
    EXPECT_EQ(marked.boxes, unmarked.boxes);
    EXPECT_EQ(marked.tree, unmarked.tree);

    const ToolRun info = RunTool({"info", off.sfx});
    EXPECT_NE(info.out.find("0x20000000 no-zone-mark"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("zone mark       not passed on (--zone-mark off)"), std::string::npos) << info.out;
    const ToolRun infoOn = RunTool({"info", plain.sfx});
    EXPECT_NE(infoOn.out.find("zone mark       passed on:"), std::string::npos) << infoOn.out;
    EXPECT_EQ(RunTool({"build", "--stub", StubFile(), "--from", plain.dir / "in", "-o", plain.dir / "x.exe",
                       "--zone-mark", "maybe"})
                  .status,
              1);
}

// Each write of the mark fails in turn: the files, their bytes and the
// messages are those of a run without a mark, and every other file still
// gets its mark.
TEST(ZoneMark, AMarkThatCannotBeWrittenChangesNothingElse) {
    if (!UserAttributesWork()) GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    const Built plain = Build("zone-fault-plain");
    const Ran expected = Unpack(plain);
    for (uint64_t call = 1; call <= kFiles.size(); ++call) {
        SCOPED_TRACE("mark write #" + std::to_string(call) + " fails");
        const Built b = Build("zone-fault-" + std::to_string(call));
        ASSERT_TRUE(SetAttribute(b.sfx, kMark + '\0'));
        HostResetFaults();
        HostPlanFault(kHostZoneMark, call, HostFaultKind::kFail);
        const Ran ran = Unpack(b);
        EXPECT_TRUE(HostFaultHappened());
        EXPECT_EQ(HostCalls(kHostZoneMark), kFiles.size());
        HostResetFaults();
        EXPECT_EQ(ran.boxes, expected.boxes);
        EXPECT_EQ(ran.tree, expected.tree);
        int marked = 0;
        for (const std::string& f : kFiles) marked += Attribute(b.target / f) == kMark + '\0';
        EXPECT_EQ(marked, int(kFiles.size()) - 1);
    }
}

}  // namespace

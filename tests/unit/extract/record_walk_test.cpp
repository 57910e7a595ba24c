// The record walk: which records it reads, passes over or refuses, the
// read-error codes of short records, the name limit, and names that would
// lead out of the target folder.
#include <gtest/gtest.h>

#include "extract/record_walk.h"
#include "support/extract_fixture.h"

using namespace extract_test;

namespace {

const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";
const char kNameTooLong[] =
    "Zip contains filenames longer than are allowed by\nWindows. Marlup Self-Extractor cannot "
    "process this\nZip file.";

std::string UnsafeText(const std::string& name) {
    return "Zip contains an unsafe file name: " + name +
           ".  Marlup Self-Extractor cannot process this Zip file.";
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> a, size_t size) {
    a.resize(size);
    return a;
}

// The only message box of a run that stopped with a fatal error.
void ExpectFatal(const Extraction& e, const std::string& text) {
    EXPECT_EQ(e.code, 2);
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_EQ(e.boxes[0].text, text);
    EXPECT_EQ(e.boxes[0].caption, "Marlup Self-Extractor");
    EXPECT_EQ(e.boxes[0].flags, 0x10u);  // OK, error icon
}

const Member kFirst{.name = "first.txt", .data = "first member"};

}  // namespace

TEST(RecordWalk, EndsAtTheEndRecordAndNeverReadsPastItsComment) {
    // Junk after the comment would stop the walk if it were read.
    auto archive = Cat(MakeZip({kFirst, {.name = "d/second.txt", .data = "second"}}, "a comment"),
                       Bytes("junk that is no record"));
    Extraction e = Extract(archive);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(e.filesUnzipped, 2u);
    EXPECT_EQ(ReadFile(e.host("out/first.txt")), "first member");
    EXPECT_EQ(ReadFile(e.host("out/d/second.txt")), "second");
}

TEST(RecordWalk, ShortRecordsGiveTheirReadErrorCodes) {
    auto whole = MakeZip({kFirst});
    auto local = LocalRecords({kFirst});
    const size_t nameAt = 30, dataAt = 30 + kFirst.name.size();
    auto encrypted = LocalRecords({{.name = "e.txt", .data = "secret", .method = 0, .password = "pw"}});
    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        int code;
    } cases[] = {
        {"name cut", Cut(local, nameAt + 3), 1},
        {"member data cut", Cut(local, dataAt + 2), 2},
        {"local header cut", Cut(local, 20), 4},
        {"no end record", local, 9},
        {"signature cut", Cat(local, Bytes("PK")), 9},
        {"central header cut", Cut(whole, local.size() + 30), 6},
        {"central name cut", Cut(whole, local.size() + 46 + 4), 1},
        {"end record cut", Cut(whole, whole.size() - 5), 7},
        {"encryption header cut", Cut(encrypted, 30 + 5 + 7), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.password = "pw";
        Extraction e = Extract(c.archive, o);
        ExpectFatal(e, ReadErrorText(e.modulePath, c.code));
    }
}

TEST(RecordWalk, UnknownSignaturesStopTheWalkOutsideADiskSet) {
    auto first = LocalRecords({kFirst});
    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        bool diskSet;
        std::string message;  // empty: the walk ends normally
    } cases[] = {
        {"PK00 passed over", Cat(Bytes("PK00"), MakeZip({kFirst})), false, ""},
        {"PK00 between records", Cat(Cat(first, Bytes("PK00")), MakeZip({})), false, ""},
        {"PK00 passed over in a disk set", Cat(Bytes("PK00"), MakeZip({kFirst})), true, ""},
        {"spanning signature refused", Cat(Cat(first, Bytes("PK\x07\x08")), MakeZip({})), false,
         kInvalidHeader},
        {"spanning signature passed over in a disk set", Cat(Bytes("PK\x07\x08"), MakeZip({kFirst})),
         true, ""},
        {"unknown value after a member", Cat(first, Bytes("XXXX")), false, kInvalidHeader},
        // In a disk set the walk ends at the central directory, unread.
        {"disk set ends at the central directory", Cat(Cat(first, Bytes("PK\x01\x02")), Bytes("??")),
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.diskSet = c.diskSet;
        Extraction e = Extract(c.archive, o);
        if (c.message.empty()) {
            EXPECT_EQ(e.code, 0);
            EXPECT_TRUE(e.boxes.empty());
        } else {
            ExpectFatal(e, c.message);
        }
        // Whatever follows, the member before the bad record stays.
        EXPECT_EQ(ReadFile(e.host("out/first.txt")), "first member");
    }
}

TEST(RecordWalk, NamesOfTwoHundredCharactersAreTheLimit) {
    std::string name200 = std::string(196, 'n') + ".txt";
    std::string name201 = "x" + name200;
    Extraction ok = Extract(MakeZip({{.name = name200, .data = "long"}}));
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ReadFile(ok.host("out/" + name200)), "long");

    ExpectFatal(Extract(MakeZip({kFirst, {.name = name201, .data = "x"}})), kNameTooLong);

    // The central directory's names are held to the same limit.
    auto archive = MakeZip({kFirst});
    auto local = LocalRecords({kFirst});
    std::vector<uint8_t> central(archive.begin() + long(local.size()), archive.end());
    central[28] = 201;  // name length of the one central header
    central.insert(central.begin() + 46 + long(kFirst.name.size()), 201 - kFirst.name.size(), 'c');
    Extraction e = Extract(Cat(local, central));
    ExpectFatal(e, kNameTooLong);
    EXPECT_EQ(ReadFile(e.host("out/first.txt")), "first member");
}

TEST(RecordWalk, FolderEntriesMakeFoldersAndPassOverAnEmptyBody) {
    std::string emptyDeflate = RawDeflate("");  // two bytes
    ASSERT_EQ(emptyDeflate.size(), 2u);
    auto archive = MakeZip({
        {.name = "a/b/", .method = 8, .body = emptyDeflate},
        {.name = "a/b/", .method = 0},
        {.name = "c\\", .method = 0},
        kFirst,
    });
    Extraction e = Extract(archive);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(Tree(e.host("out")), (std::map<std::string, std::string>{
                                      {"a", "d"}, {"a/b", "d"}, {"c", "d"}, {"first.txt", "first member"}}));
    EXPECT_EQ(e.filesUnzipped, 1u);
}

TEST(RecordWalk, AFolderEntryThatClaimsContentIsRefused) {
    // Passed over, its body would be read as the next record: here it is one.
    std::string hidden(reinterpret_cast<const char*>(LocalRecords({kFirst}).data()),
                       LocalRecords({kFirst}).size());
    auto archive = MakeZip({{.name = "f/", .method = 0, .body = hidden, .uncompressedSize = 5}});
    Extraction e = Extract(archive);
    ExpectFatal(e, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
                   "downloaded this file, try downloading again.");
    EXPECT_FALSE(Exists(e.host("out/f")));
    EXPECT_FALSE(Exists(e.host("out/first.txt")));
}

TEST(RecordWalk, DataDescriptorsArePassedOverAfterTheData) {
    auto archive = MakeZip({
        {.name = "one.txt", .data = std::string(3000, 'a'), .flags = 8},
        {.name = "two.txt", .data = "two", .method = 0, .flags = 8},
        kFirst,
    });
    Extraction e = Extract(archive);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.boxes.empty());
    EXPECT_EQ(ReadFile(e.host("out/one.txt")), std::string(3000, 'a'));
    EXPECT_EQ(ReadFile(e.host("out/two.txt")), "two");
    EXPECT_EQ(ReadFile(e.host("out/first.txt")), "first member");
}

TEST(RecordWalk, ExtraFieldsArePassedOver) {
    auto archive = MakeZip({{.name = "x.txt", .data = "content", .extra = std::string(37, '\x01')}});
    Extraction e = Extract(archive);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(ReadFile(e.host("out/x.txt")), "content");
}

TEST(RecordWalk, AHugeSizeIsAMoveForwardNeverBackward) {
    // A folder entry whose compressed size reads as a negative offset would
    // take the walk back to its own header, for ever.
    auto archive = Cat(LocalRecords({{.name = "loop/", .method = 0, .compressedSize = 0xFFFFFFE0u}}),
                       MakeZip({kFirst}));
    Extraction e = Extract(archive);
    ExpectFatal(e, ReadErrorText(e.modulePath, 9));
}

TEST(RecordWalk, NamesThatWouldLeaveTheTargetFolderAreRefused) {
    const char* unsafe[] = {
        "../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", "a/..",  "..\\x",
        "a/.../x",     "a/.. /x",          "C:evil.txt",        "C:/evil.txt",
        "x.txt:stream", "/../abs.txt",      "\\..\\abs.txt",     "../",  "/etc/../../",
        "NUL",          "a/com1.txt",       "CONOUT$",
    };
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        Extraction e = Extract(MakeZip({kFirst, {.name = name, .data = "evil"}, {.name = "z", .data = "z"}}));
        ExpectFatal(e, UnsafeText(name));
        // Nothing of that member, nor after it; the member before stays.
        EXPECT_EQ(Tree(e.root), (std::map<std::string, std::string>{
                                    {"archive.exe", ReadFile(e.host("archive.exe"))},
                                    {"out", "d"},
                                    {"out/first.txt", "first member"}}));
    }
}

// A file entry that names no file would have its bytes go nowhere (an empty
// name) or be written over the folder it stands in ("." as its last step):
// refused as an unsafe name, the members before it staying.
TEST(RecordWalk, AMemberThatNamesNoFileIsRefused) {
    for (const char* name : {"", ".", "sub/.", "sub\\.", "sub/ "}) {
        SCOPED_TRACE(name);
        Extraction e = Extract(MakeZip({kFirst, {.name = name, .data = "nameless"}, {.name = "last", .data = "last"}}));
        ExpectFatal(e, UnsafeText(name));
        EXPECT_EQ(Tree(e.host("out")), (std::map<std::string, std::string>{{"first.txt", "first member"}}));
    }
}

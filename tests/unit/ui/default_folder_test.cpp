// The default target folder (TMP, TEMP, the Windows folder's TEMP) and the
// test for folder names with a slash or backslash inside a double-byte
// character, on the host platform with its environment and drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/text.h"
#include "container/config_block.h"
#include "ui/default_folder.h"
#include "support/extract_fixture.h"
#include "support/sfx_fixture.h"

namespace fs = std::filesystem;

namespace {

// TMP and TEMP as a case wants them, put back as they were afterwards.
class Environment {
public:
    Environment() {
        for (const char* name : {"TMP", "TEMP"})
            if (const char* value = std::getenv(name)) saved_[name[1] == 'M' ? 0 : 1] = value;
    }
    ~Environment() {
        Set("TMP", saved_[0]);
        Set("TEMP", saved_[1]);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }

private:
    std::optional<std::string> saved_[2];
};

struct Choice {
    int result;
    std::string target;
};

// A fresh machine whose C: is a fresh folder and whose Windows folder is
// C:\WINDOWS (or `windows`), the target starting as "untouched".
Choice Choose(const std::optional<std::string>& tmp, const std::optional<std::string>& temp,
              uint32_t codePage = 1252, const std::string& windows = "C:\\WINDOWS",
              std::string* root = nullptr) {
    PrepareCore();
    std::string folder = extract_test::FreshFolder();
    fs::create_directories(folder + "/WINDOWS");
    Host().files.driveRoots['C'] = folder;
    Host().files.windowsFolder = windows;
    Host().process.codePage = codePage;
    if (root) *root = folder;
    Environment::Set("TMP", tmp);
    Environment::Set("TEMP", temp);
    char target[kTargetFolderSize];
    CopyText(target, "untouched", sizeof target);
    int result = ChooseDefaultFolder(target);
    return {result, target};
}

TEST(DefaultFolder, TheVariablesInTurn) {
    Environment kept;
    const std::string sjisBackslash = "C:\\\x83\x5C";   // a katakana whose second byte is '\'
    const std::string sjisSlash = "C:\\\x81\x2F" "x";  // a lead byte, then '/'
    struct Case {
        const char* what;
        std::optional<std::string> tmp, temp;
        uint32_t codePage;
        std::string target;
    } cases[] = {
        {"TMP", "C:\\tmp", "C:\\temp", 1252, "C:\\tmp"},
        {"a trailing backslash goes", "C:\\tmp\\", std::nullopt, 1252, "C:\\tmp"},
        {"a drive root keeps it", "C:\\", std::nullopt, 1252, "C:\\"},
        {"two backslashes stay", "C:\\tmp\\\\", std::nullopt, 1252, "C:\\tmp\\\\"},
        {"a slash stays", "C:\\tmp/", std::nullopt, 1252, "C:\\tmp/"},
        {"a folder that does not exist is taken", "C:\\not\\there", std::nullopt, 1252, "C:\\not\\there"},
        {"without TMP, TEMP", std::nullopt, "D:\\temp\\", 1252, "D:\\temp"},
        {"an empty TMP counts as none", "", "D:\\temp", 1252, "D:\\temp"},
        {"TMP too long for its room", std::string(261, 'x'), "D:\\temp", 1252, "D:\\temp"},
        {"TMP of 260 characters fits", std::string(260, 'x'), "D:\\temp", 1252, std::string(260, 'x')},
        {"a backslash inside a character skips TMP", sjisBackslash, "D:\\temp", 932, "D:\\temp"},
        {"... and a slash", sjisSlash, "D:\\temp", 932, "D:\\temp"},
        {"the same bytes are two characters on 1252", sjisBackslash, "D:\\temp", 1252, "C:\\\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Choice choice = Choose(c.tmp, c.temp, c.codePage);
        EXPECT_EQ(choice.result, 1);
        EXPECT_EQ(choice.target, c.target);
    }
}

TEST(DefaultFolder, TheWindowsFoldersTempIsMadeWhenMissing) {
    Environment kept;
    std::string root;
    Choice choice = Choose(std::nullopt, std::nullopt, 1252, "C:\\WINDOWS", &root);
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.target, "C:\\WINDOWS\\TEMP");
    EXPECT_TRUE(fs::is_directory(root + "/WINDOWS/TEMP"));

    // A Windows folder at a drive root: no doubled backslash.
    choice = Choose(std::nullopt, std::nullopt, 1252, "C:\\", &root);
    EXPECT_EQ(choice.target, "C:\\TEMP");
    EXPECT_TRUE(fs::is_directory(root + "/TEMP"));
}

TEST(DefaultFolder, NothingUsableLeavesTheTargetAlone) {
    Environment kept;
    struct Case {
        const char* what;
        std::string windows;
        bool fileInPlace;
    } cases[] = {
        {"a file where TEMP should be", "C:\\WINDOWS", true},
        {"a Windows folder that cannot hold TEMP", "C:\\no\\such\\folder", false},
        {"a Windows folder too long for its room", "C:\\" + std::string(250, 'w'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareCore();
        std::string folder = extract_test::FreshFolder();
        fs::create_directories(folder + "/WINDOWS");
        if (c.fileInPlace) extract_test::WriteFile(folder + "/WINDOWS/TEMP", "a file");
        Host().files.driveRoots['C'] = folder;
        Host().files.windowsFolder = c.windows;
        unsetenv("TMP");
        unsetenv("TEMP");
        char target[kTargetFolderSize];
        CopyText(target, "untouched", sizeof target);
        EXPECT_EQ(ChooseDefaultFolder(target), 0);
        EXPECT_STREQ(target, "untouched");
    }
}

TEST(DefaultFolder, UnsupportedCharacters) {
    struct Case {
        std::string path;
        uint32_t codePage;
        int unsupported;
    } cases[] = {
        {"", 932, 0},
        {"C:\\plain/and\\slashes", 932, 0},
        {"C:\\\x83\x5C", 932, 1},
        {"C:\\\x81\x2F", 932, 1},
        {"C:\\\x83\x40\\ok", 932, 0},        // a katakana, then a separator of its own
        {"C:\\\x83\x5C", 1252, 0},           // two characters on a single-byte page
        {"C:\\\xA4\x5C", 936, 1},
        {"C:\\\xA4\x5C", 932, 0},            // 0xA4 is a character of its own on 932
        {"C:\\\x83", 932, 0},                // a lead byte at the very end
        // Separators alone: the join would make //host/share/f a network path.
        {"\\", 1252, 1},
        {"/", 1252, 1},
        {"\\\\", 932, 1},
        {"\\/\\", 1252, 1},
        {"\\x", 1252, 0},
        {"\\\\host\\share", 1252, 0},
    };
    for (const Case& c : cases) {
        HostReset();
        Host().process.codePage = c.codePage;
        EXPECT_EQ(HasUnsupportedCharacters(c.path.c_str()), c.unsupported) << c.path << " on " << c.codePage;
    }
    EXPECT_EQ(HasUnsupportedCharacters(nullptr), 0);
}

}  // namespace

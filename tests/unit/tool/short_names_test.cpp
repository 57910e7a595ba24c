// Short (8.3) names: which names have the form of one, and which other
// member Windows could have given it to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marlup-sfx/short_names.h"

TEST(ShortNames, TheFormAndWhoCouldOwnIt) {
    struct Case {
        const char* name;
        bool form;
    } forms[] = {
        {"INST~KAP.INI", true}, {"PROGRA~1", true}, {"a~1.b", true}, {"ABCDEF~9.TXT", true}, {"x/y/AB~C.D", true},
        {"ABCDEFG~1.TXT", false}, {"AB~1.TEXT", false}, {"AB~.TXT", false}, {"AB~-.TXT", false}, {"A.B~1", false},
        {"AB~1.", false}, {"A~1.B.C", false}, {"plain.txt", false},
    };
    for (const Case& c : forms) {
        const std::string name = c.name;
        // The form is checked on the last path part only. For a name without '/', find_last_of
        // returns npos, and npos + 1 wraps to 0, so substr keeps the whole name.
        EXPECT_EQ(sfxtool::HasShortNameForm(name.substr(name.find_last_of('/') + 1)), c.form) << c.name;
    }
    using Names = std::vector<std::string>;
    // The count is the number of entries FindShortNameAliases reports. The last case expects one
    // alias even though the folder's case differs and the long name starts with a slash.
    auto aliases = [](const Names& names) { return sfxtool::FindShortNameAliases(names).size(); };
    EXPECT_EQ(aliases({"installer-settings.ini", "INST~KAP.INI"}), 1u);
    EXPECT_EQ(aliases({"INST~KAP.INI", "installer-settings.txt"}), 0u) << "another extension";
    EXPECT_EQ(aliases({"INST~KAP.INI", "other/installer-settings.ini"}), 0u) << "another folder";
    EXPECT_EQ(aliases({"INST~KAP.INI", "inst.ini"}), 0u) << "a short name of its own";
    EXPECT_EQ(aliases({"INST~KAP.INI", "zz-settings.ini"}), 0u) << "other first characters";
    EXPECT_EQ(aliases({"Docs/", "docs/IN3F2A~1.INI", "/docs/installer settings.ini"}), 1u);
}

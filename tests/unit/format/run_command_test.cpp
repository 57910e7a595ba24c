// The one rule that splits an installer's "PROGRAM ARGS" into its program and
// arguments: the builder checks the program with it, the stub starts it.
#include <gtest/gtest.h>

#include <string>

#include "format/run_command.h"
#include "marlup-sfx/installer_options.h"

namespace {

TEST(RunCommandRule, ProgramThenArguments) {
    struct Case {
        const char* command;
        const char* program;
        const char* arguments;
    } cases[] = {
        {"setup.exe", "setup.exe", ""},
        {"setup.exe /S \"D=a b\"", "setup.exe", "/S \"D=a b\""},
        {"\"my setup.exe\" /quiet", "my setup.exe", "/quiet"},
        {"\"my setup.exe\"", "my setup.exe", ""},
        {"tools\\viewer.exe   readme.txt  ", "tools\\viewer.exe", "readme.txt  "},
        {"\"never closed /x", "never closed /x", ""},
        {"\"\" x", "", "x"},
        {" lead", "", "lead"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RunCommandParts parts = SplitRunCommand(c.command);
        EXPECT_EQ(std::string(c.command + parts.programStart, parts.programLength), c.program);
        EXPECT_STREQ(c.command + parts.argumentsStart, c.arguments);
        // The builder reads it the same way.
        const sfxtool::RunCommand tool = sfxtool::SplitRunCommand(c.command);
        EXPECT_EQ(tool.program, c.program);
        EXPECT_EQ(tool.arguments, c.arguments);
    }
}

}  // namespace

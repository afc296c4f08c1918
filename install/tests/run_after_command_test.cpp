// Which program the run-after command starts: the platform's search of
// space-separated prefixes, restricted to the part past the target folder.
#include <gtest/gtest.h>

#include "install/run_after_command.h"
#include "tests/e2e/driver.h"

namespace onesetup {
namespace {

TEST(RunAfterCommand, SearchesOnlyPastTheTargetFolder) {
    const std::string root = testing::freshFolder("run after");
    // Decoys at the shorter prefixes of the whole line, outside the folder:
    // an unquoted command line would start C:\...\run after\My.exe.
    const std::string target = root + "My Apps\\Sample Suite\\";
    CreateDirectoryA((root + "My Apps").c_str(), nullptr);
    CreateDirectoryA(target.c_str(), nullptr);
    CreateDirectoryA((target + "Sample").c_str(), nullptr);
    CreateDirectoryA((target + "Tools").c_str(), nullptr);
    CreateDirectoryA((target + "示例").c_str(), nullptr);
    for (const std::string& file :
         {root + "My.exe", root + "My Apps\\Sample.exe", target + "Sample\\Sample.exe", target + "Sample\\Tool",
          target + "Run.exe", target + "示例\\示例.exe", target + "Tool.乗", target + "Tool.乗.exe"}) {
        ASSERT_TRUE(testing::writeFile(file, "MZ"));
    }

    struct Case {
        const char* command;
        const char* program;  // relative to target; nullptr: nothing starts
        const char* arguments;
    };
    const Case cases[] = {
        {"Sample\\Sample.exe 2", "Sample\\Sample.exe", " 2"},
        {"Sample\\Sample.exe", "Sample\\Sample.exe", ""},
        {"Sample\\Sample.exe \"two words\"  -x", "Sample\\Sample.exe", " \"two words\"  -x"},
        {"Sample\\Sample.exe\t3", "Sample\\Sample.exe", "\t3"},
        // ".exe" is tried for a name without extension, before the bare name.
        {"Sample\\Sample 2", "Sample\\Sample.exe", " 2"},
        {"Sample\\Tool a", "Sample\\Tool", " a"},
        // The shortest prefix naming a file wins, as in the platform's search.
        {"Run Sample\\Sample.exe", "Run.exe", " Sample\\Sample.exe"},
        {"示例\\示例.exe 参数", "示例\\示例.exe", " 参数"},
        // The second byte of 乗 is 0x5C, the byte of a backslash: the name still has
        // its extension, so ".exe" is not tried.
        {"Tool.乗 a", "Tool.乗", " a"},
        // Folders are no programs.
        {"Tools x", nullptr, nullptr},
        {"Sample", nullptr, nullptr},
        {"Missing.exe 1", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"\"Sample\\Sample.exe\" 2", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::optional<ProgramLaunch> launch = resolveRunAfterCommand(target.c_str(), c.command);
        if (!c.program) {
            EXPECT_FALSE(launch.has_value());
            continue;
        }
        ASSERT_TRUE(launch.has_value());
        const std::string program = target + c.program;
        EXPECT_EQ(launch->program.str(), program);
        EXPECT_EQ(launch->commandLine.str(), "\"" + program + "\"" + c.arguments);
    }
    testing::removeTree(root.substr(0, root.size() - 1));
}

}  // namespace
}  // namespace onesetup

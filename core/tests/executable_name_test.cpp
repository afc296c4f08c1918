#include "core/executable_name.h"

#include <gtest/gtest.h>

#include "core/tests/test_values.h"

namespace onesetup {
namespace {

// The name of this test program, as CMake names it.
TEST(ExecutableName, IsTheFileNameWithoutItsFolder) {
#ifdef _WIN32
    EXPECT_EQ(executableName(), GbkText("core_test.exe"));
#else
    EXPECT_EQ(executableName(), GbkText("core_test"));
#endif
    const std::optional<GbkText> folder = executableFolder();
    const std::optional<GbkText> path = executablePath();
    ASSERT_TRUE(folder && path);
    EXPECT_EQ(concatText({*folder, executableName()}), *path);
}

}  // namespace
}  // namespace onesetup

/*
 * Tests three small rules of the archive code: which entry names would lead out of the
 * destination, how slashes become backslashes, and the percentage reported for the entries done.
 */
#include "archive/entry_names.h"

#include <gtest/gtest.h>

#include "archive/progress_percent.h"

namespace onesetup {
namespace {

// One name case: the entry name and whether leavesDestination should refuse it.
struct NameCase {
    const char* name;
    bool leaves;
};

class LeavesDestination : public ::testing::TestWithParam<NameCase> {};

TEST_P(LeavesDestination, RefusesParentsDrivesAndRoots) {
    EXPECT_EQ(leavesDestination(GetParam().name), GetParam().leaves) << GetParam().name;
}

// Both "/" and "\" separate components. A component made only of dots beyond a single one, or dots
// then a space, counts as leaving. Dots inside a longer name such as "..a" or "b..", and a lone
// ".", do not. A drive letter with or without a slash, a leading separator and a UNC prefix all
// leave. The empty name stays inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeavesDestination,
    ::testing::Values(NameCase{"a.txt", false}, NameCase{"dir/sub/a.txt", false}, NameCase{"dir/", false},
                      NameCase{"./a.txt", false}, NameCase{"..a/b..", false}, NameCase{".hidden/x", false},
                      NameCase{"目录/文件.txt", false}, NameCase{"", false}, NameCase{"../a.txt", true},
                      NameCase{"..", true}, NameCase{"a/../../b.txt", true}, NameCase{"a\\..\\b.txt", true},
                      NameCase{"a/..", true}, NameCase{".../a.txt", true}, NameCase{".. /a.txt", true},
                      NameCase{"C:/a.txt", true}, NameCase{"c:a.txt", true}, NameCase{"/etc/a.txt", true},
                      NameCase{"\\a.txt", true}, NameCase{"\\\\server\\share\\a.txt", true}));

TEST(SlashesToBackslashes, ReplacesOnlySlashes) {
    // Existing backslashes and the double-byte characters pass through unchanged.
    EXPECT_EQ(slashesToBackslashes("a/b\\c/文件"), GbkText("a\\b\\c\\文件"));
}

TEST(ProgressPercent, TruncatesTheShareOfEntriesDone) {
    struct Case {
        std::int32_t current, total, percent;
    };
    // A total of 0 gives 0 whatever the current count. 1 of 3 is 33.3 and is truncated to 33, and
    // 2 of 3 to 66. The int32 maximum of itself must still give 100, so the arithmetic must not
    // overflow 32 bits.
    for (const Case& c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{0, 3, 0}, Case{1, 3, 33}, Case{2, 3, 66}, Case{3, 3, 100},
                          Case{1, 2, 50}, Case{2147483647, 2147483647, 100}}) {
        EXPECT_EQ(progressPercent(c.current, c.total), c.percent) << c.current << " of " << c.total;
    }
}

}  // namespace
}  // namespace onesetup

// Versions from the uninstall section and the installed entry, put in order.
#include <gtest/gtest.h>

#include "core/uninstall_info.h"

using namespace onesetup;

TEST(CompareVersions, OrdersByNumberPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    const Case cases[] = {
        {"2.0", "1.0", 1},
        {"1.0", "2.0", -1},
        {"1.10", "1.9", 1},           // numbers, not texts
        {"2", "2.0.0", 0},            // missing parts are zeros
        {"2.0.1", "2.0", 1},
        {"1.0.3-beta", "1.0.3", 0},   // a part counts by its leading digits
        {"010.1", "10.1", 0},
        {"99999999999999999999999", "1", 1},  // too long for 64 bits: still the later one
        {"", "1.0", std::nullopt},    // no version: no order
        {"1.0", "v2", std::nullopt},  // a part without a leading digit
        {"1..2", "1.0.2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(GbkText(c.a), GbkText(c.b)), c.order);
    }
}

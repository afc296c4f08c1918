/*
 * Turns a count done out of a total into a whole percentage, and gives 0 for a zero total.
 */
#include "archive/progress_percent.h"

namespace onesetup {

std::int32_t progressPercent(std::int32_t current, std::int32_t total) {
    if (total == 0) return 0;
    const double quotient = static_cast<double>(current) / static_cast<double>(total);
    return static_cast<std::int32_t>(quotient * 100.0);
}

}  // namespace onesetup

// The percentage carried by the ExtractionProgress event.
#pragma once

#include <cstdint>

namespace onesetup {

// 0 when total is 0; otherwise current / total in floating point, times 100,
// truncated toward zero (so 1 of 3 gives 33 and 29 of 100 may give 28).
std::int32_t progressPercent(std::int32_t current, std::int32_t total);

}  // namespace onesetup

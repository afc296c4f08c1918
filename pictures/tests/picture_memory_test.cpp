// A damaged picture sets no memory aside for pixels its data cannot fill:
// decoding the small files of oversized_pictures.h holds well under the
// 64 MiB their headers announce.
#include <gtest/gtest.h>

#include "pictures/picture.h"
#include "pictures/tests/allocation_meter.h"
#include "pictures/tests/oversized_pictures.h"

namespace onesetup {
namespace {

using testing::allocationPeak;
using testing::resetAllocationPeak;

TEST(PictureMemory, DamagedFilesSetNoMemoryAsideForPixelsTheyCannotFill) {
    constexpr std::size_t limit = 1024 * 1024;
    for (const testing::OversizedPicture& file : testing::oversizedPictures()) {
        const ByteSet bytes = ByteSet::copyOf(file.bytes);
        resetAllocationPeak();
        EXPECT_FALSE(decodePicture(bytes)) << file.what;
        EXPECT_LT(allocationPeak(), limit) << file.what << " (" << file.bytes.size() << " bytes)";
    }
}

// Without this the test above would pass with a meter that counts nothing.
TEST(PictureMemory, TheMeterCountsWhatIsHeld) {
    resetAllocationPeak();
    const std::optional<Picture> blank = blankPicture(1024, 1024);
    EXPECT_GE(allocationPeak(), std::size_t{4} * 1024 * 1024);
}

}  // namespace
}  // namespace onesetup

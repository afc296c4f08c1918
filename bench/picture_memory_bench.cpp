// The most memory the picture decoders hold while they refuse small damaged
// files that announce a 4096 x 4096 picture (pictures/tests/oversized_pictures.h).
#include <cstdio>

#include "pictures/picture.h"
#include "pictures/tests/allocation_meter.h"
#include "pictures/tests/oversized_pictures.h"

int main() {
    using namespace onesetup;
    std::printf("%-55s %8s %9s %14s\n", "file", "bytes", "decoded", "peak heap");
    for (const testing::OversizedPicture& file : testing::oversizedPictures()) {
        const ByteSet bytes = ByteSet::copyOf(file.bytes);
        testing::resetAllocationPeak();
        const bool decoded = decodePicture(bytes).has_value();
        const double peak = static_cast<double>(testing::allocationPeak());
        std::printf("%-55s %8zu %9s %10.2f MiB\n", file.what, file.bytes.size(), decoded ? "yes" : "no",
                    peak / (1024.0 * 1024.0));
    }
    return 0;
}

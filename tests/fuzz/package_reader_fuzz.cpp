// The installer's package reader: the block after the PE image, the sections,
// the integrity code, the settings and the message for a damaged package.
#include "core/package.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const ByteSet image = ByteSet::copyOf(data, size);
    const BlockLocation block = locatePackageBlock(image);
    const PackageReading reading = readInstallPackage(block.status == BlockStatus::Found ? block.package : image);
    damagedPackageMessage(reading, "Setup.exe");
    if (reading.status == PackageStatus::Sound) withDefaults(reading.settings);
    return 0;
}

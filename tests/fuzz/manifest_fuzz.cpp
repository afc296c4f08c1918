// The publisher's manifest: any bytes end in findings or a manifest, never in
// undefined behaviour inside the TOML library.
#include "packer/manifest/manifest.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    Findings findings;
    Manifest manifest = readManifest(fuzz::writeInput(data, size, "setup.toml"), findings);
    checkPayloadGiven(manifest, findings);
    return 0;
}

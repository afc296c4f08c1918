// The packer's inspect, verify and extract on an arbitrary file given as a
// Setup.exe: the report as text and as JSON, the installer's objection, and
// the payload unpacked into a folder that nothing may leave.
#include <nlohmann/json.hpp>

#include "packer/commands/setup_commands.h"
#include "packer/host/text_encoding.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    namespace fs = std::filesystem;
    const SetupReport report = examineSetup(ByteSet::copyOf(data, size));
    installerObjection(report);
    const std::string json = reportJson(report);
    fuzz::require(nlohmann::json::accept(json), "inspect --json gives JSON");

    const fs::path setup = fuzz::writeInput(data, size, "Setup.exe");
    std::FILE* sink = std::fopen("/dev/null", "w");
    runInspect(setup, false, sink, sink);
    runVerify(setup, sink, sink);
    const fs::path box = fuzz::scratchFolder() / "box";
    const fs::path out = box / "out";
    runExtract(setup, out, true, sink, sink);
    std::fclose(sink);
    // Everything extract wrote is under out.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(box, ec)) {
        const std::string path = e.path().string();
        fuzz::require(path.rfind(out.string(), 0) == 0, "extract writes only into its folder");
    }
    fs::remove_all(box, ec);
    return 0;
}

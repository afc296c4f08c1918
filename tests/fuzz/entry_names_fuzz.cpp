// Entry names: the installer's test for names that leave the target folder,
// and the packer's rules for names Windows refuses.
#include "archive/entry_names.h"
#include "packer/payload/entry_rules.h"
#include "packer/host/text_encoding.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const GbkText name = GbkText::fromBytes(bytes);
    if (!leavesDestination(name)) {
        // What stays inside: no drive or stream, no root, no parent part.
        const std::string joined = slashesToBackslashes(name).str();
        fuzz::require(joined.find(':') == std::string::npos, "a kept name holds no ':'");
        fuzz::require(joined.empty() || joined[0] != '\\', "a kept name does not start at a root");
        fuzz::require(("\\" + joined + "\\").find("\\..\\") == std::string::npos, "a kept name has no '..' part");
    }
    if (!firstInvalidUtf8(bytes)) {  // the packer's rules take UTF-8 names
        fileNameObjection(bytes);
        foldCase(bytes);
    }
    return 0;
}

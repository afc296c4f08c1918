// A ready ZIP archive given to pack: the listing as the installer walks it,
// the names in both modes, the layout and name checks, the archive written
// again with GBK names, and every entry's data.
#include "packer/payload/archive_reader.h"
#include "packer/payload/archive_renamer.h"
#include "packer/payload/entry_rules.h"
#include "packer/setup/package_checks.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

class CountingSink : public onesetup::ByteSink {
public:
    void write(const void*, std::size_t size) override { written_ += size; }
    std::uint64_t offset() const override { return written_; }

private:
    std::uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const ByteSet archive = ByteSet::copyOf(data, size);
    passesZipSignatureTest(archive);
    const ArchiveListing listing = listArchive(archive);
    Findings findings;
    namedEntries(listing, Utf8Names::Refuse, "fuzz", findings);
    const std::vector<NamedEntry> names = namedEntries(listing, Utf8Names::Convert, "fuzz", findings);
    checkArchiveLayout(archive, listing, names, "fuzz", findings);
    checkEntryNames(names, "fuzz", findings);
    if (!findings.blocking(false)) {
        CountingSink sink;
        try {
            writeRenamedArchive(archive, names, sink);
        } catch (const PackerError&) {
        }
    }
    if (const std::optional<TagHit> hit = findSectionTag(archive)) entryNameAt(archive, hit->offset);

    ArchiveReader reader(archive);
    while (const std::optional<ArchiveEntryInfo> entry = reader.next()) {
        if (!entry->folder && !reader.readData([](const std::uint8_t*, std::size_t) {})) break;
    }
    return 0;
}

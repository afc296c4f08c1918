/*
 * Builds solid archives in memory for tests by running the packer's own archive writer into a sink
 * that only collects the bytes. The entry overload does the writing. The ZipItem overload first
 * turns each item into a payload entry, writing each distinct content once to a numbered file
 * under scratch. It then calls the entry overload with an archive path inside that same folder.
 */
#include "tests/e2e/solid_package.h"

#include <map>

#include "packer/host/progress.h"
#include "packer/payload/solid_archive_writer.h"
#include "tests/support/test_files.h"

namespace onesetup::testing {

namespace {

// Every write appends to the end of bytes, so offset is always the number of bytes written so far.
struct MemorySink : ByteSink {
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t size) override {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    }
    std::uint64_t offset() const override { return bytes.size(); }
};

}  // namespace

ByteSet solidArchiveOf(const std::vector<PayloadEntry>& entries, const std::string& scratch, SolidFilter filter) {
    MemorySink sink;
    Progress progress(Progress::Style::Quiet);
    SolidOptions options;
    options.filter = filter;
    writeSolidArchive(entries, sink, scratch, options, progress);
    return ByteSet::adopt(std::move(sink.bytes));
}

ByteSet solidArchiveOf(const std::vector<ZipItem>& items, const std::string& scratch) {
    // Keyed by content, so two items with equal data share one source file.
    std::map<std::string, std::string> sources;  // content -> the file holding it
    std::vector<PayloadEntry> entries;
    for (const ZipItem& item : items) {
        PayloadEntry entry;
        entry.name = entry.displayName = item.name;
        // A name ending in '/' is a folder and gets no source or size; an empty name counts as a
        // file.
        entry.folder = !item.name.empty() && item.name.back() == '/';
        // Keeps only bits 0x01, 0x02, 0x04 and 0x10; for example 0x30 becomes 0x10.
        entry.dosAttributes = item.externalAttributes & 0x17;
        if (!entry.folder) {
            // sources.size() is read before the insert, so the first distinct content gets "data0"
            // and the second "data1". A repeated content finds its existing path, and added is
            // false, so nothing is written again.
            auto [at, added] = sources.emplace(item.data, scratch + "data" + std::to_string(sources.size()));
            if (added) writeFile(at->second, item.data);
            entry.source = at->second;
            entry.size = item.data.size();
        }
        entries.push_back(entry);
    }
    // The archive path lies inside scratch, next to the data files written above.
    return solidArchiveOf(entries, scratch + "archive.7z");
}

}  // namespace onesetup::testing

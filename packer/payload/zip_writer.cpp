/*
 * Writes a 32-bit ZIP archive to a ByteSink in one pass. beginEntry writes each local header and
 * keeps the entry and its offset. The caller then streams the entry's data through writeData.
 * finish replays the kept entries as central directory headers and closes with the end record.
 * Bytes assembles the little-endian fields. Both header kinds carry the same MS-DOS time and "UT"
 * block. finish must follow the last entry's data, because the directory's offset is the sink's
 * position at that moment.
 */
#include "packer/payload/zip_writer.h"

#include "packer/host/findings.h"
#include "packer/payload/zip_times.h"

namespace onesetup {

namespace {

constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint16_t madeByUnix = 3 << 8 | 20;  // Unix attributes, format 2.0
constexpr std::uint16_t extendedTimestampId = 0x5455;
// The ceiling for every size and offset, since all of them go into 32-bit fields.
constexpr std::uint64_t max32 = 0xFFFFFFFFu;

class Bytes {
public:
    Bytes& u16(std::uint32_t v) {
        bytes_.push_back(static_cast<char>(v));
        bytes_.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    // Writes the low half, then the high half; bits above 32 are dropped, which is why callers
    // test against max32 first.
    Bytes& u32(std::uint64_t v) {
        return u16(static_cast<std::uint32_t>(v & 0xFFFF)).u16(static_cast<std::uint32_t>(v >> 16 & 0xFFFF));
    }
    Bytes& text(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// The "UT" block with only the modification time, in local and central headers alike.
std::string extendedTimestamp(std::int64_t writeTime) {
    // Clamps to the signed 32-bit range of the "UT" field: a negative time becomes 0.
    const std::int64_t clamped = writeTime < 0 ? 0 : writeTime > 0x7FFFFFFF ? 0x7FFFFFFF : writeTime;
    Bytes b;
    // Data size 5 is one flag byte plus four time bytes, which makes a 9-byte block.
    b.u16(extendedTimestampId).u16(5);
    std::string block = b.str();
    // Flag bit 0: only the modification time follows.
    block += '\x01';
    block += Bytes().u32(static_cast<std::uint64_t>(clamped)).str();
    return block;
}

std::uint16_t versionNeeded(const ZipEntryRecord& e) { return e.method == zipDeflated ? 20 : 10; }

}  // namespace

// Example: a read-only, hidden file (0x03) gets mode 0100444 (0x8124) and DOS bits 0x03, giving
// 0x81240003. Input bits above 0x07 are dropped, and 0x10 is set only for folders.
std::uint32_t externalAttributes(const ZipEntryRecord& entry) {
    std::uint32_t mode = 0;
    if (entry.folder) {
        mode = 040755;
    } else {
        mode = (entry.dosAttributes & 0x01) ? 0100444 : 0100644;
    }
    std::uint32_t dos = entry.dosAttributes & 0x07;
    if (entry.folder) dos = (dos & ~0x01u) | 0x10;
    return mode << 16 | dos;
}

void ZipWriter::beginEntry(const ZipEntryRecord& entry) {
    const std::uint64_t offset = out_.offset();
    // Checked before anything is written. The general-purpose flags are 0, so there is no data
    // descriptor: crc and both sizes must already be final when beginEntry is called.
    if (offset > max32 || entry.size > max32 || entry.compressedSize > max32) {
        throw PackerError("the archive grows past 4 GiB, more than the installer reads");
    }
    if (entries_.size() >= 0xFFFF) throw PackerError("more than 65534 entries: more than the installer reads");
    const std::string extra = extendedTimestamp(entry.writeTime);
    const std::uint32_t dos = dosDateTimeFromUnix(entry.writeTime);
    Bytes h;
    h.u32(localHeaderSignature).u16(versionNeeded(entry)).u16(0).u16(entry.method);
    // The low half of the packed value goes into the time field and the high half into the date
    // field.
    h.u16(dos & 0xFFFF).u16(dos >> 16).u32(entry.crc).u32(entry.compressedSize).u32(entry.size);
    h.u16(static_cast<std::uint32_t>(entry.name.size())).u16(static_cast<std::uint32_t>(extra.size()));
    h.text(entry.name).text(extra);
    out_.write(h.str().data(), h.str().size());
    entries_.push_back(entry);
    offsets_.push_back(offset);
}

void ZipWriter::finish() {
    const std::uint64_t directoryOffset = out_.offset();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntryRecord& e = entries_[i];
        const std::string extra = extendedTimestamp(e.writeTime);
        const std::uint32_t dos = dosDateTimeFromUnix(e.writeTime);
        Bytes h;
        h.u32(centralHeaderSignature).u16(madeByUnix).u16(versionNeeded(e)).u16(0).u16(e.method);
        h.u16(dos & 0xFFFF).u16(dos >> 16).u32(e.crc).u32(e.compressedSize).u32(e.size);
        h.u16(static_cast<std::uint32_t>(e.name.size())).u16(static_cast<std::uint32_t>(extra.size())).u16(0);
        // Disk number and internal attributes are 0; the recorded local header offset comes last.
        h.u16(0).u16(0).u32(externalAttributes(e)).u32(offsets_[i]);
        h.text(e.name).text(extra);
        out_.write(h.str().data(), h.str().size());
    }
    const std::uint64_t directorySize = out_.offset() - directoryOffset;
    // Checking the end of the directory also covers directoryOffset, which is never larger.
    if (out_.offset() > max32) throw PackerError("the archive grows past 4 GiB, more than the installer reads");
    Bytes end;
    end.u32(endRecordSignature).u16(0).u16(0);
    end.u16(static_cast<std::uint32_t>(entries_.size())).u16(static_cast<std::uint32_t>(entries_.size()));
    // The final 0 is the archive comment length; the two zero fields in the record above are disk
    // numbers.
    end.u32(directorySize).u32(directoryOffset).u16(0);
    out_.write(end.str().data(), end.str().size());
}

}  // namespace onesetup

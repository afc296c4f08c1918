/*
 * Rewrites a ZIP archive with new entry names, copying each entry's compressed data and extra
 * fields unchanged. It finds the end record, walks the central directory through a bounds-checked
 * Reader and, for each entry, writes a patched local header and its data to the sink while
 * collecting a patched central record that points at the new local offset. The collected directory
 * and a patched end record follow the last entry. Every read passes through Reader::need, so a
 * record pointing past the end throws PackerError. Offsets are measured from the sink's offset at
 * the start, so the output is a complete archive even inside a larger stream.
 */
#include "packer/payload/archive_renamer.h"

#include <cstring>
#include <string>

#include "core/little_endian.h"
#include "packer/host/findings.h"

namespace onesetup {

namespace {

constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint16_t utf8Flag = 0x0800;
constexpr std::uint16_t descriptorFlag = 0x0008;  // sizes follow the data, not in the local header

PackerError unreadable(const std::string& what) {
    return PackerError("the ready archive cannot be written again: " + what);
}

// Holds only a reference, so it must not outlive the bytes; u32 is built from two u16 reads so
// both halves are bounds-checked.
class Reader {
public:
    explicit Reader(const ByteSet& bytes) : bytes_(bytes) {}
    std::uint32_t u16(std::uint64_t at) const {
        need(at, 2);
        return readLe16(bytes_.data() + at);
    }
    std::uint32_t u32(std::uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::string text(std::uint64_t at, std::uint64_t size) const {
        need(at, size);
        return std::string(reinterpret_cast<const char*>(bytes_.data() + at), static_cast<std::size_t>(size));
    }
    void need(std::uint64_t at, std::uint64_t size) const {
        // Compared as size > length - at so that at + size can never overflow.
        if (at > bytes_.size() || size > bytes_.size() - at) throw unreadable("a record lies past the end");
    }
    const std::uint8_t* at(std::uint64_t offset) const { return bytes_.data() + offset; }
    std::uint64_t size() const { return bytes_.size(); }

private:
    const ByteSet& bytes_;
};

// Writes little-endian over bytes already in the string; the string must be long enough.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// Where the end record starts: the last signature that leaves room for its comment.
std::uint64_t findEndRecord(const Reader& r) {
    // The end record is 22 bytes plus a comment of at most 0xFFFF, so only the last 22 + 65535
    // bytes are searched.
    if (r.size() < 22) throw unreadable("no end record");
    const std::uint64_t lowest = r.size() > 22 + 0xFFFF ? r.size() - 22 - 0xFFFF : 0;
    // The first match from the top whose comment ends exactly at the last byte wins: in 1000 bytes
    // with a 10-byte comment the record is at 968, as 968 + 22 + 10 = 1000.
    for (std::uint64_t at = r.size() - 22 + 1; at-- > lowest;) {
        if (r.u32(at) == endSignature && at + 22 + r.u16(at + 20) == r.size()) return at;
    }
    throw unreadable("no end record");
}

}  // namespace

void writeRenamedArchive(const ByteSet& archive, const std::vector<NamedEntry>& names, ByteSink& out) {
    const Reader r(archive);
    const std::uint64_t end = findEndRecord(r);
    // The 16-bit total-entries field at byte 10 and the 32-bit directory offset at byte 16; no
    // ZIP64 record is read.
    const std::uint32_t count = r.u16(end + 10);
    std::uint64_t central = r.u32(end + 16);
    // Names pair with central records by position, so their counts must match exactly.
    if (count != names.size()) throw unreadable("its entries changed since they were checked");

    std::string directory;
    const std::uint64_t start = out.offset();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (r.u32(central) != centralSignature)
            throw unreadable("entry " + std::to_string(i + 1) + " has no central record");
        const std::uint32_t flags = r.u16(central + 8);
        const std::uint32_t crc = r.u32(central + 16), packed = r.u32(central + 20), size = r.u32(central + 24);
        const std::uint32_t nameLength = r.u16(central + 28), extraLength = r.u16(central + 30),
                            commentLength = r.u16(central + 32);
        const std::uint64_t local = r.u32(central + 42);
        const std::string& name = names[i].name;
        // The descriptor flag can be cleared because the new local header carries the CRC and
        // sizes itself.
        const std::uint32_t newFlags = flags & ~(utf8Flag | descriptorFlag);

        // The local header with the new name; sizes and CRC from the central
        // record, so a data descriptor after the data is no longer needed.
        if (r.u32(local) != localSignature) throw unreadable("entry " + std::to_string(i + 1) + " has no local header");
        const std::uint64_t localExtra = r.u16(local + 28);
        // The data starts after the local name and extra field, whose lengths come from the local
        // header, which may differ from the central record's.
        const std::uint64_t data = local + 30 + r.u16(local + 26) + localExtra;
        // Checked before this entry's header is written, so a short archive fails before its data
        // is copied.
        r.need(data, packed);
        std::string header = r.text(local, 30);
        put16(header, 6, newFlags);
        // Bytes 14, 18 and 22 of the local header hold the CRC, the packed size and the full size.
        put32(header, 14, crc), put32(header, 18, packed), put32(header, 22, size);
        put16(header, 26, static_cast<std::uint32_t>(name.size()));
        header += name;
        header += r.text(local + 30 + r.u16(local + 26), localExtra);
        // Measured from start so it matches what the central record must hold within this archive.
        const std::uint64_t newLocal = out.offset() - start;
        out.write(header.data(), header.size());
        out.write(r.at(data), packed);

        // The 46-byte fixed part keeps the times, attributes and sizes; only flags, name length
        // and the local offset at byte 42 change.
        std::string record = r.text(central, 46);
        put16(record, 8, newFlags);
        put16(record, 28, static_cast<std::uint32_t>(name.size()));
        put32(record, 42, static_cast<std::uint32_t>(newLocal));
        record += name;
        record += r.text(central + 46 + nameLength, extraLength + commentLength);
        directory += record;
        // Advances by the old lengths, since the input's records are what the walk follows.
        central += 46 + nameLength + extraLength + commentLength;
    }
    // The entry counts at bytes 8 and 10 stay as they were, since every entry is written once.
    const std::uint64_t directoryOffset = out.offset() - start;
    out.write(directory.data(), directory.size());
    std::string endRecord = r.text(end, 22);
    put32(endRecord, 12, static_cast<std::uint32_t>(directory.size()));
    put32(endRecord, 16, static_cast<std::uint32_t>(directoryOffset));
    // Only the 22 fixed bytes were copied, so the comment length must be zeroed to match.
    put16(endRecord, 20, 0);  // no archive comment
    out.write(endRecord.data(), endRecord.size());
}

}  // namespace onesetup

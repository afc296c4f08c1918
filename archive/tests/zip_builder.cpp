/*
 * Writes ZIP archives byte by byte for the tests: a local header with its data for each entry,
 * then the central directory, then the end record. Each entry's fields come from TestEntry, whose
 * optional overrides let a test store bytes, a CRC or a signature that do not match its data. The
 * helpers also make raw deflate streams, extended-timestamp extra blocks and fixed sample text
 * that compresses.
 */
#include "archive/tests/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace onesetup::testing {

namespace {

// ZIP fields are little-endian, so the low byte goes first.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// zlib's crc32 started from 0 gives the standard CRC-32 that ZIP headers carry.
std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

TestEntry fileEntry(std::string name, std::string data) {
    TestEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

TestEntry folderEntry(std::string name) {
    TestEntry entry;
    entry.name = std::move(name);
    // Method 0 with empty data makes a stored entry of zero bytes.
    entry.method = 0;
    entry.externalAttributes = unixFolder;
    return entry;
}

std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, which is the form
    // ZIP method 8 holds.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives enough room for the whole output, so one Z_FINISH call must end the
    // stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Cut to the bytes actually written. deflateEnd runs before any throw, so zlib's state is
    // freed either way.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string buildZip(const std::vector<TestEntry>& entries) {
    std::string archive;
    std::string directory;
    for (const TestEntry& entry : entries) {
        // Explicit stored bytes win. Otherwise method 8 deflates the data and any other method
        // stores it unchanged.
        const std::string stored = entry.storedBytes   ? *entry.storedBytes
                                   : entry.method == 8 ? deflateRaw(entry.data)
                                                       : entry.data;
        // The CRC is taken over the uncompressed data, as ZIP requires, unless the test supplies
        // one.
        const std::uint32_t crc = entry.crc ? *entry.crc : crcOf(entry.data);
        // Taken before the local header is written, because the directory entry must point at its
        // start.
        const auto offset = static_cast<std::uint32_t>(archive.size());

        // The broken signature differs from the real one in its lowest bit only.
        put32(archive, entry.breakLocalSignature ? 0x04034B51 : 0x04034B50);
        put16(archive, 20);
        put16(archive, entry.flags);
        put16(archive, entry.method);
        put32(archive, entry.dosDateTime);
        put32(archive, crc);
        // The compressed size is the length of the stored bytes, while the uncompressed size is
        // always data's length, so an override can make the two disagree.
        put32(archive, static_cast<std::uint32_t>(stored.size()));
        put32(archive, static_cast<std::uint32_t>(entry.data.size()));
        // Names, extra fields and entry counts go into 16-bit fields and sizes and offsets into
        // 32-bit fields, with no ZIP64, so they must fit.
        put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        put16(archive, static_cast<std::uint32_t>(entry.localExtra.size()));
        archive += entry.name;
        // The extra field goes only into the local header. Its length in the directory entry is
        // written as 0.
        archive += entry.localExtra;
        archive += stored;

        put32(directory, 0x02014B50);
        put16(directory, 0x0314);  // made on Unix, so the upper half is a mode
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, entry.method);
        put32(directory, entry.dosDateTime);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(stored.size()));
        put32(directory, static_cast<std::uint32_t>(entry.data.size()));
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, 0);  // extra field
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.externalAttributes);
        put32(directory, offset);
        directory += entry.name;
    }
    // The central directory follows the last entry's data, and the end record stores this offset.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // The entry count is written twice, once for this disk and once in total, since the archive is
    // a single disk.
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    // Comment length 0, so the end record is the archive's last 22 bytes.
    put16(archive, 0);
    return archive;
}

std::string extendedTimestamp(std::uint8_t flags, const std::vector<std::int32_t>& times) {
    std::string block = "UT";
    // The size counts one flag byte plus four bytes per time. The times are written whatever the
    // flags say, so tests can make the two disagree. For example, three times give a size of 13.
    put16(block, static_cast<std::uint32_t>(1 + 4 * times.size()));
    block += static_cast<char>(flags);
    for (std::int32_t t : times) put32(block, static_cast<std::uint32_t>(t));
    return block;
}

std::string sampleText(std::size_t size) {
    static const char* const words[] = {"archive ", "entry ", "folder ", "setup ", "安装 ", "文件 ", "\r\n"};
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        // A fixed-seed linear congruential step, so every run yields the same text.
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 7];
    }
    // Trims to exactly size bytes, which may cut a word or a multibyte character in half.
    text.resize(size);
    return text;
}

}  // namespace onesetup::testing

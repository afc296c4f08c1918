/*
 * Streams a Setup.exe to an OutputFile: the stub, then an 8-byte header whose length field is
 * filled in at the end, then the InstallData, with the program archive written in pieces through
 * ArchiveSink. The calls must come in this order: the constructor, the archive's bytes, then
 * finish once. Every byte from the first setting's start tag to the end of the settings passes
 * through writeInstallData, so it is hashed for the integrity code.
 */
#include "packer/setup_writer.h"

#include <limits>
#include <stdexcept>

#include "core/little_endian.h"
#include "core/package.h"

namespace onesetup {

namespace {}  // namespace

SetupWriter::SetupWriter(OutputFile& out, const ByteSet& stub) : out_(out) {
    out_.write(stub);
    std::uint8_t header[8] = {};
    writeLe32(header, 1);  // the length follows in finish()
    out_.write(header, sizeof header);
    // The length field is the header's last four bytes; finish() overwrites it there.
    lengthOffset_ = out_.offset() - 4;
    packageStart_ = out_.offset();
    // The InstallData start tag goes straight to the file, outside the hash.
    out_.write(startTag(tags::installData));
    const ByteSet archiveStart = startTag(tags::settingsInOrder[0]);
    writeInstallData(archiveStart.data(), archiveStart.size());
}

void SetupWriter::ArchiveSink::write(const void* data, std::size_t size) {
    tags.feed(data, size);
    setup_.writeInstallData(data, size);
    written_ += size;
}

void SetupWriter::writeInstallData(const void* data, std::size_t size) {
    installDataMd5_.update(data, size);
    out_.write(data, size);
}

GbkText SetupWriter::finish(const InstallSettings& settings) {
    // The core's InstallData with an empty archive, less the archive's start
    // tag written first: what follows the archive.
    InstallSettings rest = settings;
    rest.programArchive = ByteSet();
    const ByteSet withoutArchive = buildInstallData(rest);
    // The archive's start tag, already written by the constructor, is cut from the front of the
    // rebuilt data so it is not written twice.
    const std::size_t skip = startTag(tags::settingsInOrder[0]).size();
    const ByteSet afterArchive = withoutArchive.slice(skip, withoutArchive.size() - skip);
    writeInstallData(afterArchive.data(), afterArchive.size());

    const GbkText code = computeIntegrityCodeFromMd5(installDataMd5_.hexDigest());
    out_.write(endTag(tags::installData));
    out_.write(startTag(tags::integrityCheck));
    out_.write(textToBytes(code));
    out_.write(endTag(tags::integrityCheck));

    const std::uint64_t length = out_.offset() - packageStart_;
    // The length counts from just after the header to the end of the integrity end tag. It must
    // fit a signed 32-bit value, so at most 2147483647.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("the package is larger than 2 GiB - 1 bytes");
    }
    std::uint8_t field[4];
    writeLe32(field, static_cast<std::uint32_t>(length));
    out_.overwrite(lengthOffset_, field, sizeof field);
    return code;
}

}  // namespace onesetup

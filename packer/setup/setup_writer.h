// Writes Setup.exe from front to back without holding the archive in memory:
// the stub, the block header, the InstallData with the archive streamed into
// its first section, the integrity code made from the MD5 taken on the way,
// and last the package's length in the header. The archive's bytes are
// scanned for section tags as they pass. The bytes are those of the core's
// writer (buildPackageBlock(buildInstallPackage(buildInstallData(…)))); a test
// holds the two together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "core/md5.h"
#include "core/pe_image.h"
#include "core/version_info.h"
#include "packer/host/file_io.h"
#include "packer/setup/package_checks.h"

namespace onesetup {

// The stub with its resource section written for the package: the icon
// file's images in place of the stub's icon group (when icon is not empty),
// the version resource in place of any the stub has, everything else (the
// application manifest among it) as the stub has it. Nothing, with the
// reason in problem, when the stub's resources cannot be read or rewritten.
std::optional<ByteSet> stubWithPackageResources(const ByteSet& stub, const ByteSet& icon, const VersionInfo& version,
                                                std::string& problem);

class SetupWriter {
public:
    // Writes the stub and everything up to the archive. With wholeFileChecksum
    // (a stub whose resources were written for the package) the checksum
    // field becomes that of the whole Setup.exe; else the stub's stays as linked.
    SetupWriter(OutputFile& out, const ByteSet& stub, bool wholeFileChecksum = false);
    SetupWriter(const SetupWriter&) = delete;
    SetupWriter& operator=(const SetupWriter&) = delete;

    // The archive's bytes go here, in order; its offset() counts them.
    ByteSink& archive() { return archive_; }
    // The first section tag among them.
    const std::optional<TagHit>& archiveTag() const { return archive_.tags.firstTag(); }

    // Writes the other eleven settings (settings.programArchive is not
    // used: the archive was streamed), the integrity code and the package's
    // length, and returns the code. Throws std::length_error for a package of
    // 2 GiB or more, which the installer could not address.
    GbkText finish(const InstallSettings& settings);

private:
    class ArchiveSink : public ByteSink {
    public:
        explicit ArchiveSink(SetupWriter& setup) : setup_(setup) {}
        void write(const void* data, std::size_t size) override;
        std::uint64_t offset() const override { return written_; }
        TagScanner tags;

    private:
        SetupWriter& setup_;
        std::uint64_t written_ = 0;
    };

    // Bytes of the InstallData: hashed on their way out.
    void writeInstallData(const void* data, std::size_t size);
    // Every byte of the file goes out here, added to the checksum on its way.
    void put(const void* data, std::size_t size);
    void put(const ByteSet& bytes) { put(bytes.data(), bytes.size()); }

    OutputFile& out_;
    std::uint64_t lengthOffset_ = 0;  // of the block header's length field
    std::uint64_t packageStart_ = 0;
    Md5 installDataMd5_;
    std::optional<std::uint64_t> checksumField_;  // where the checksum lies, when the writer makes it
    PeChecksum checksum_;
    ArchiveSink archive_{*this};
};

}  // namespace onesetup

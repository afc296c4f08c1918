// The one thing the packer reads from a PE header beyond what core locates:
// the Authenticode certificate table (the security data directory), which a
// signing tool appends after the package.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_set.h"

namespace onesetup {

struct CertificateTable {
    std::uint64_t offset = 0;  // a file offset, for this directory entry alone
    std::uint64_t size = 0;
};

// The certificate table, or nothing when the image is not signed (or not a PE image).
std::optional<CertificateTable> peCertificateTable(const ByteSet& image);

}  // namespace onesetup

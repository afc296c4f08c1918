// What an Authenticode signature says: who signed, and whether the digest it
// signed is the file's. OpenSSL reads the PKCS#7 and ASN.1 structures; a
// build without it (the Windows packer) reports the table's size only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_set.h"

namespace onesetup {

enum class DigestCheck { Unknown, Matches, Differs };

struct SignatureReport {
    std::uint64_t tableSize = 0;
    std::string subject;  // the signer's subject, "CN=…,O=…"; empty when it cannot be read
    DigestCheck digest = DigestCheck::Unknown;
    std::string problem;  // why the signature cannot be read; empty when it can
};

// The signature of a signed image; nothing for an image without a certificate table.
std::optional<SignatureReport> examineSignature(const ByteSet& image);

// The report's one line: "signed by CN=…; its digest matches the file".
std::string describeSignature(const SignatureReport& report);

}  // namespace onesetup

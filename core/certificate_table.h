// Appending an Authenticode certificate table to a PE image the way signing
// tools do, so that an image and a table made for it elsewhere give back the
// signed file byte for byte. The packer has the uninstaller signed and keeps
// only the table; the installer appends it to the uninstaller it writes.
// Portable; every read is checked against the image's size.
#pragma once

#include <optional>
#include <string>

#include "core/byte_set.h"

namespace onesetup {

// The image, then zero bytes up to the next multiple of 8, then the table;
// the security directory's entry points at the table and the checksum field
// holds the checksum of the whole file. Empty when the image is not a PE
// image with a security directory entry, already carries a table, or the
// table is empty, not a multiple of 8 bytes long or past 32-bit sizes.
ByteSet withCertificateTable(const ByteSet& image, const ByteSet& table);

// The certificate table a signing tool appended to unsignedImage to make
// signedImage: present only when signedImage is exactly
// withCertificateTable(unsignedImage, table), the checksum field aside (a
// tool may leave it as it was; the Authenticode digest does not cover it).
// Otherwise nothing, with the reason in problem.
std::optional<ByteSet> appendedCertificateTable(const ByteSet& unsignedImage, const ByteSet& signedImage,
                                                std::string& problem);

}  // namespace onesetup

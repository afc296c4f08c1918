// Solid archives for whole-program tests, made by the packer's own writer:
// from payload entries as the packer scans them, or from the items a test
// would otherwise put in a ZIP.
#pragma once

#include <string>
#include <vector>

#include "core/byte_set.h"
#include "packer/payload/payload_folder.h"
#include "packer/payload/solid_archive_writer.h"
#include "tests/e2e/driver.h"

namespace onesetup::testing {

// The solid archive of `entries`, in their order, in the layout the packer
// writes (BCJ2) or the older one; the packed streams wait beside `scratch` (a
// file path) while it is written.
ByteSet solidArchiveOf(const std::vector<PayloadEntry>& entries, const std::string& scratch,
                       SolidFilter filter = SolidFilter::Bcj2);

// The same items in a solid archive (names, data, attributes; the time of
// the files written for them): each distinct content is written once into
// the folder `scratch` (ending in "\"), which must exist.
ByteSet solidArchiveOf(const std::vector<ZipItem>& items, const std::string& scratch);

}  // namespace onesetup::testing

// Paths and folders of an extraction, through the ANSI file functions. A
// path's characters follow the system ANSI code page: a lead byte and the byte
// after it are one character, so a trail byte 0x5C is never a backslash.
#pragma once

#include <cstdint>

#include "core/final_path.h"
#include "core/gbk_text.h"

namespace onesetup {

// Paths of this many bytes or more do not fit the design's 260-byte buffers.
constexpr std::int32_t maxPathBytes = 260;

// Something (a file or a folder) exists at path.
bool somethingExistsAt(const GbkText& path);

// path with "\" appended unless its last character is "\"; "" gives "\".
GbkText ensureTrailingBackslash(const GbkText& path);

// Creates every missing folder of path, outermost first, looking at each
// prefix that ends with a "\" character. False when a folder cannot be made
// or the path is too long.
bool createFolderChain(const GbkText& path);

// Something below folder on the way to target (an existing folder, or the
// existing file itself) is a link (a junction, symbolic link or mount point)
// or leads elsewhere: writing there would write outside folder. The deepest
// existing part is opened without following it and its final path compared
// with the folder's own, so one open covers every part above it too.
// folder is the destination as linkCheckFolder found it, once for a walk over
// many targets.
bool pathMeetsLink(const LinkCheckFolder& folder, const GbkText& target);
LinkCheckFolder linkCheckFolderOf(const GbkText& folder);

// The file's first bytes pass the ZIP signature test (archive/zip_signature.h).
bool isZipFile(const GbkText& path);

}  // namespace onesetup

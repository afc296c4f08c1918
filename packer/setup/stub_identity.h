// Is a file our installer stub? Any Windows program would take a package
// after its sections, but only the stub reads one: the packer and `verify`
// look for the mark the stub's build puts in its read-only data (never in
// its resources, which each package rewrites), and say what they found
// instead (a 64-bit program, a DLL, another program, a stub of another
// package format).
#pragma once

#include <optional>
#include <string>

#include "core/byte_set.h"

namespace onesetup {

// Why the image is not an installer stub this packer writes for, as a phrase
// ("is a DLL, not the installer stub"); nothing when it is one.
std::optional<std::string> stubObjection(const ByteSet& image);

// The version of onesetup that built the stub ("1.0.0"), from the text in its
// data; nothing for a stub older than 1.0.0 or not ours.
std::optional<std::string> stubVersionOf(const ByteSet& image);

// The marker text found in the image's code and data, if any.
std::optional<std::string> stubMarkerOf(const ByteSet& image);

}  // namespace onesetup

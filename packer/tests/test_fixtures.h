// Small real inputs for the packer's tests: folders under the test's working
// folder, a minimal PE image to stand in for the stub, a tiny icon and BMP.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_set.h"
#include "core/install_settings.h"
#include "core/stub_marker.h"

namespace onesetup::test {

namespace fs = std::filesystem;

inline const std::string stubMarker = ONESETUP_STUB_MARKER;

// An empty folder of that name below the current folder (made anew).
fs::path freshFolder(const std::string& name);

fs::path u8path(const std::string& utf8);
void writeFile(const fs::path& path, std::string_view bytes);
std::string readFile(const fs::path& path);
ByteSet bytesOf(std::string_view bytes);

// A PE32 image: headers, a 512-byte code section carrying the installer
// stub's mark when one is given, then a resource section (which carries the
// mark always: a mark there does not count), nothing after it.
// Linked: the mark's address behind it, as the stub's link puts it; Legacy:
// the version text behind it instead, as in stubs of onesetup 1.0.0; Quoted:
// neither, the text alone, as any program may quote it.
enum class MarkLayout { Linked, Legacy, Quoted };
std::string minimalPeImage(const std::string& marker = stubMarker, MarkLayout layout = MarkLayout::Linked);

// The image with one more section, of initialised data, holding data: a
// program that carries these bytes (another program, say) as data.
std::string withDataSection(std::string image, const std::string& data);

// An icon file with one 16 x 16, 32-bit image.
std::string iconFile();

// The signature and IHDR chunk of a PNG of that size, and no picture data.
std::string pngHeader(std::uint32_t width, std::uint32_t height);

// A 24-bit BMP of the given size.
std::string bmpFile(int width, int height);

// A ready ZIP archive with exactly these entries, stored, in this order.
struct RawEntry {
    std::string name;  // GBK bytes
    std::string data;
    bool folder = false;
    std::uint16_t method = 0;
};
void writeZip(const fs::path& path, const std::vector<RawEntry>& entries);

// Stub + the package block of these settings, built with the core's writer.
std::string setupImage(const InstallSettings& settings);

// A manifest with the payload folder "payload" beside it holding
// Sample/Sample.exe, Sample/readme.txt and an empty folder; the stub beside it
// as stub.exe. Returns the manifest's path.
fs::path samplePackage(const fs::path& folder, const std::string& extraManifest = "");

// A symbolic link at link leading to target. In the Windows build under Wine
// it is a Unix link made by /bin/ln (what a junction is on Windows: Wine's
// own CreateSymbolicLink makes nothing). False when it did not appear.
bool makeLink(const fs::path& link, const fs::path& target);

}  // namespace onesetup::test

#include "packer/setup/stub_identity.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/little_endian.h"
#include "core/pe_image.h"
#include "core/stub_marker.h"

namespace onesetup {

namespace {

constexpr std::uint32_t resourceDirectory = 2;  // index among the data directories
constexpr std::uint16_t dllFlag = 0x2000;       // IMAGE_FILE_DLL
constexpr std::uint16_t machineI386 = 0x14C;

// Bounds-checked little-endian reads from the image; a read past the end
// gives nothing and marks the image as broken.
class Reader {
public:
    explicit Reader(const ByteSet& image) : p_(image.data()), size_(image.size()) {}
    bool fits(std::uint64_t at, std::uint64_t length) const { return at <= size_ && length <= size_ - at; }
    std::uint32_t u16(std::uint64_t at) { return fits(at, 2) ? readLe16(p_ + at) : fail(); }
    std::uint32_t u32(std::uint64_t at) { return fits(at, 4) ? readLe32(p_ + at) : fail(); }
    const std::uint8_t* at(std::uint64_t offset) const { return p_ + offset; }
    bool broken() const { return broken_; }

private:
    std::uint32_t fail() {
        broken_ = true;
        return 0;
    }
    const std::uint8_t* p_;
    std::uint64_t size_;
    bool broken_ = false;
};

// The headers and the optional header's magic, which tells PE32 from PE32+.
struct Headers {
    PeHeaders pe;
    std::uint32_t magic = 0;
};

std::optional<Headers> readHeaders(Reader& r, const ByteSet& image) {
    const std::optional<PeHeaders> pe = readPeHeaders(image);
    if (!pe) return std::nullopt;
    Headers h{*pe, r.u16(pe->optionalHeader)};
    if (r.broken()) return std::nullopt;
    return h;
}

}  // namespace

std::optional<std::string> stubMarkerOf(const ByteSet& image) {
    Reader r(image);
    const std::optional<Headers> h = readHeaders(r, image);
    if (!h || h->magic != pe32Magic) return std::nullopt;
    // The resource section is the package's: the mark is looked for in every other section.
    std::uint32_t resources = 0;
    if (r.u32(h->pe.optionalHeader + 92) > resourceDirectory)
        resources = r.u32(h->pe.optionalHeader + 96 + resourceDirectory * 8);
    const ByteSet prefix = ByteSet::copyOf(std::string_view(ONESETUP_STUB_MARKER_PREFIX));
    for (std::uint32_t i = 0; i < h->pe.sectionCount && !r.broken(); ++i) {
        const std::uint64_t s = h->pe.sectionTable + i * peSectionHeaderSize;
        const std::uint32_t virtualSize = r.u32(s + 8), address = r.u32(s + 12), rawSize = r.u32(s + 16),
                            rawOffset = r.u32(s + 20);
        if (r.broken() || !r.fits(rawOffset, rawSize)) return std::nullopt;
        if (resources != 0 && resources >= address && resources - address < std::max(virtualSize, rawSize)) continue;
        const ByteSet section = image.slice(rawOffset, rawSize);
        const std::int32_t found = findBytes(section, prefix);
        if (found <= 0) continue;
        // The text runs to its terminating zero, within a short reach.
        const std::size_t start = static_cast<std::size_t>(found - 1);
        std::string text;
        for (std::size_t k = start; k < section.size() && section.data()[k] != 0 && text.size() < 128; ++k)
            text.push_back(static_cast<char>(section.data()[k]));
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> stubVersionOf(const ByteSet& image) {
    const std::string_view bytes = image.asStringView();
    const std::string_view prefix = ONESETUP_STUB_VERSION_PREFIX;
    const std::size_t at = bytes.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    // Up to its terminating zero; a version is short and printable.
    const std::string_view rest = bytes.substr(at + prefix.size(), 32);
    const std::size_t end = rest.find('\0');
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    for (const char c : rest.substr(0, end)) {
        if (c <= ' ' || c > '~') return std::nullopt;
    }
    return std::string(rest.substr(0, end));
}

std::optional<std::string> stubObjection(const ByteSet& image) {
    Reader r(image);
    const std::optional<Headers> h = readHeaders(r, image);
    if (!h) return std::string("is not a Windows executable");
    if (h->magic == pe32PlusMagic)
        return std::string("is a 64-bit Windows program, not the installer stub (a 32-bit program)");
    if (h->pe.characteristics & dllFlag) return std::string("is a DLL, not the installer stub");
    if (h->magic != pe32Magic || h->pe.machine != machineI386)
        return std::string("is not a 32-bit x86 Windows program, as the installer stub is");
    const std::optional<std::string> marker = stubMarkerOf(image);
    if (!marker) {
        return std::string(
            "is a Windows program but not the onesetup installer stub (its code and data carry no stub mark); give "
            "the onesetup-stub.exe built with this packer");
    }
    if (*marker != ONESETUP_STUB_MARKER) {
        const std::string prefix = ONESETUP_STUB_MARKER_PREFIX;
        const std::string found = marker->compare(0, prefix.size(), prefix) == 0
                                      ? "package format " + marker->substr(prefix.size())
                                      : "the mark \"" + *marker + "\"";
        return "is an installer stub for " + found + "; this packer writes package format " +
               std::string(ONESETUP_STUB_MARKER).substr(prefix.size()) + ": use the stub built with it";
    }
    return std::nullopt;
}

}  // namespace onesetup

#include "packer/setup/stub_identity.h"

#include <algorithm>
#include <cstdint>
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
constexpr std::size_t markReach = 128;          // a mark's text is short
constexpr std::size_t legacyPaddingReach = 64;  // the linker pads the mark to 32 bytes at most

// Bounds-checked little-endian reads from the image; a read past the end
// gives nothing and marks the image as broken.
class Reader {
public:
    explicit Reader(const ByteSet& image) : p_(image.data()), size_(image.size()) {}
    bool fits(std::uint64_t at, std::uint64_t length) const { return at <= size_ && length <= size_ - at; }
    std::uint32_t u16(std::uint64_t at) { return fits(at, 2) ? readLe16(p_ + at) : fail(); }
    std::uint32_t u32(std::uint64_t at) { return fits(at, 4) ? readLe32(p_ + at) : fail(); }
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

// Whether the byte at offset lies inside another PE image that the file
// carries as data: an "MZ" header further up whose own sections reach it.
bool insideCarriedImage(const ByteSet& image, std::uint64_t offset) {
    const std::string_view bytes = image.asStringView();
    for (std::size_t at = bytes.find("MZ", 1); at != std::string_view::npos && at < offset;
         at = bytes.find("MZ", at + 1)) {
        const ByteSet carried = image.slice(at, image.size() - at);
        const std::optional<PeHeaders> headers = readPeHeaders(carried);
        // Within the sections Windows loads: each candidate costs little.
        if (!headers || headers->sectionCount > peMaxSections) continue;
        const std::optional<std::uint64_t> end = peOverlayOffset(carried);
        if (end && offset - at < *end) return true;
    }
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the code and data say of the stub's mark.
struct MarkSearch {
    std::optional<std::string> placed;  // the text of a mark where the program's own link put it
    bool quoted = false;                // a mark's text seen elsewhere: carried or quoted as data
};

// A mark is the stub's own when the pointer behind it holds its address in
// this image. Stubs linked before the pointer was added (onesetup 1.0.0) have
// the version text right behind the mark instead; one of those counts when
// it is not part of another image the file carries.
MarkSearch searchMarks(const ByteSet& image) {
    MarkSearch search;
    Reader r(image);
    const std::optional<Headers> h = readHeaders(r, image);
    // Past the sections Windows loads, overlapping sections could make the search read the file many times over.
    if (!h || h->magic != pe32Magic || h->pe.sectionCount > peMaxSections) return search;
    const std::uint64_t imageBase = r.u32(h->pe.optionalHeader + 28);
    // The resource section is the package's: the mark is looked for in every other section.
    std::uint32_t resources = 0;
    if (r.u32(h->pe.optionalHeader + 92) > resourceDirectory)
        resources = r.u32(h->pe.optionalHeader + 96 + resourceDirectory * 8);
    const std::string_view prefix = ONESETUP_STUB_MARKER_PREFIX;
    const std::string_view versionPrefix = ONESETUP_STUB_VERSION_PREFIX;
    for (std::uint32_t i = 0; i < h->pe.sectionCount && !r.broken(); ++i) {
        const std::uint64_t s = h->pe.sectionTable + i * peSectionHeaderSize;
        const std::uint32_t virtualSize = r.u32(s + 8), address = r.u32(s + 12), rawSize = r.u32(s + 16),
                            rawOffset = r.u32(s + 20);
        if (r.broken() || !r.fits(rawOffset, rawSize)) return search;
        if (resources != 0 && resources >= address && resources - address < std::max(virtualSize, rawSize)) continue;
        const std::string_view section = image.slice(rawOffset, rawSize).asStringView();
        for (std::size_t at = section.find(prefix); at != std::string_view::npos; at = section.find(prefix, at + 1)) {
            // The text runs to its terminating zero, within a short reach.
            const std::size_t length = section.substr(at, markReach).find('\0');
            if (length == std::string_view::npos) {
                search.quoted = true;
                continue;
            }
            const std::string_view text = section.substr(at, length);
            // A mark ends in its package format's number; the prefix alone is a quotation.
            if (text.size() == prefix.size() || !isDigit(text.back())) {
                search.quoted = true;
                continue;
            }
            const std::size_t end = at + length;
            const std::size_t slot = at + (text.size() + 1 + 3) / 4 * 4;
            const bool aligned = (std::uint64_t{address} + at) % 4 == 0;
            if (aligned && slot + 4 <= section.size() &&
                readLe32(reinterpret_cast<const std::uint8_t*>(section.data()) + slot) ==
                    imageBase + address + at) {
                search.placed = std::string(text);
                return search;
            }
            std::size_t next = end;
            while (next < section.size() && next - end < legacyPaddingReach && section[next] == '\0') ++next;
            const bool versionFollows = section.substr(next, versionPrefix.size()) == versionPrefix &&
                                        next + versionPrefix.size() < section.size() &&
                                        isDigit(section[next + versionPrefix.size()]);
            if (versionFollows) {
                // A stub has one mark: the first in that layout decides.
                if (!insideCarriedImage(image, std::uint64_t{rawOffset} + at)) search.placed = std::string(text);
                search.quoted = !search.placed;
                return search;
            }
            search.quoted = true;
        }
    }
    return search;
}

}  // namespace

std::optional<std::string> stubMarkerOf(const ByteSet& image) { return searchMarks(image).placed; }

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
    const MarkSearch search = searchMarks(image);
    if (!search.placed && search.quoted) {
        return std::string(
            "is a Windows program that carries the installer stub's mark only as data (as the onesetup packer "
            "does), not the onesetup installer stub; give the onesetup-stub.exe built with this packer");
    }
    if (!search.placed) {
        return std::string(
            "is a Windows program but not the onesetup installer stub (its code and data carry no stub mark); give "
            "the onesetup-stub.exe built with this packer");
    }
    const std::string& marker = *search.placed;
    if (marker != ONESETUP_STUB_MARKER) {
        const std::string prefix = ONESETUP_STUB_MARKER_PREFIX;
        return "is an installer stub for package format " + marker.substr(prefix.size()) +
               "; this packer writes package format " + std::string(ONESETUP_STUB_MARKER).substr(prefix.size()) +
               ": use the stub built with it";
    }
    return std::nullopt;
}

}  // namespace onesetup

/*
 * Decides whether an image is the installer stub this packer writes for. stubMarkerOf walks the PE
 * resource tree: from the root to the RT_RCDATA type, then to the entry with the marker's name,
 * then to that entry's first language, whose data entry locates the marker text. stubObjection
 * checks the headers first (PE32+, DLL, machine) and only then compares that text with the
 * packer's own marker. stubVersionOf works on its own, searching the raw bytes for the version
 * prefix. A read past the image's end marks the Reader as broken, and the callers then answer
 * nothing.
 */
#include "packer/stub_identity.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/little_endian.h"
#include "core/pe_image.h"
#include "core/stub_marker.h"

namespace onesetup {

namespace {

constexpr std::uint32_t resourceDirectory = 2;  // index among the data directories
constexpr std::uint32_t rcdataType = 10;        // RT_RCDATA
constexpr std::uint16_t dllFlag = 0x2000;       // IMAGE_FILE_DLL
constexpr std::uint16_t machineI386 = 0x14C;

// Bounds-checked little-endian reads from the image; a read past the end
// gives nothing and marks the image as broken.
class Reader {
public:
    explicit Reader(const ByteSet& image) : p_(image.data()), size_(image.size()) {}
    // Written so that at + length cannot overflow: length is compared with the room left after at.
    bool fits(std::uint64_t at, std::uint64_t length) const { return at <= size_ && length <= size_ - at; }
    std::uint32_t u16(std::uint64_t at) { return fits(at, 2) ? readLe16(p_ + at) : fail(); }
    std::uint32_t u32(std::uint64_t at) { return fits(at, 4) ? readLe32(p_ + at) : fail(); }
    // Unchecked: callers test fits() before using it.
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
    // The magic is the optional header's first two bytes.
    Headers h{*pe, r.u16(pe->optionalHeader)};
    if (r.broken()) return std::nullopt;
    return h;
}

// The file offset of a relative virtual address, through the section table.
std::optional<std::uint64_t> fileOffsetOf(Reader& r, const Headers& h, std::uint32_t rva) {
    for (std::uint32_t i = 0; i < h.pe.sectionCount; ++i) {
        // Section headers are 40 bytes each. VirtualSize, VirtualAddress, SizeOfRawData and
        // PointerToRawData sit at offsets 8, 12, 16 and 20.
        const std::uint64_t s = h.pe.sectionTable + i * 40ull;
        const std::uint32_t virtualSize = r.u32(s + 8), address = r.u32(s + 12), rawSize = r.u32(s + 16),
                            rawOffset = r.u32(s + 20);
        // A section covers the larger of its virtual and raw sizes. Example: address 0x3000, raw
        // offset 0x1200 and rva 0x3010 give file offset 0x1210.
        const std::uint32_t extent = virtualSize > rawSize ? virtualSize : rawSize;
        if (r.broken()) return std::nullopt;
        if (rva >= address && rva - address < extent) return rawOffset + static_cast<std::uint64_t>(rva - address);
    }
    return std::nullopt;
}

// The entry of a resource directory that matches id, or the name in UTF-16
// when name is given; its OffsetToData field.
std::optional<std::uint32_t> findEntry(Reader& r, std::uint64_t root, std::uint64_t directory, std::uint32_t id,
                                       const char* name) {
    // A directory's named and ID entry counts sit at offsets 12 and 14. The 8-byte entries follow
    // from offset 16, named ones first.
    const std::uint32_t named = r.u16(directory + 12), ids = r.u16(directory + 14);
    for (std::uint32_t i = 0; i < named + ids && !r.broken(); ++i) {
        const std::uint64_t entry = directory + 16 + i * 8ull;
        const std::uint32_t field = r.u32(entry);
        const bool isName = (field & 0x80000000u) != 0;
        bool match = false;
        if (name == nullptr) {
            match = !isName && field == id;
        } else if (isName) {
            // A name's offset is relative to the resource root. It points to a 16-bit length
            // followed by that many UTF-16 units.
            const std::uint64_t text = root + (field & 0x7FFFFFFFu);
            const std::size_t length = r.u16(text);
            match = length == std::strlen(name);
            for (std::size_t k = 0; match && k < length; ++k)
                match = r.u16(text + 2 + 2 * k) == static_cast<unsigned char>(name[k]);
        }
        if (match && !r.broken()) return r.u32(entry + 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> stubMarkerOf(const ByteSet& image) {
    Reader r(image);
    const std::optional<Headers> h = readHeaders(r, image);
    if (!h || h->magic != pe32Magic) return std::nullopt;
    // NumberOfRvaAndSizes, at offset 92, must reach past index 2 for the resource entry at 96 + 2
    // * 8 to exist.
    if (r.u32(h->pe.optionalHeader + 92) <= resourceDirectory) return std::nullopt;
    const std::uint32_t rva = r.u32(h->pe.optionalHeader + 96 + resourceDirectory * 8);
    // A zero RVA means the image has no resources.
    const std::optional<std::uint64_t> root = rva != 0 ? fileOffsetOf(r, *h, rva) : std::nullopt;
    if (!root) return std::nullopt;
    // Type, then name, then the first language; the high bit marks a subdirectory.
    const std::optional<std::uint32_t> type = findEntry(r, *root, *root, rcdataType, nullptr);
    if (!type || !(*type & 0x80000000u)) return std::nullopt;
    const std::optional<std::uint32_t> named =
        findEntry(r, *root, *root + (*type & 0x7FFFFFFFu), 0, ONESETUP_STUB_MARKER_NAME);
    if (!named || !(*named & 0x80000000u)) return std::nullopt;
    const std::uint64_t languages = *root + (*named & 0x7FFFFFFFu);
    // The language directory needs at least one entry; only the first one is used.
    if (r.u16(languages + 12) + r.u16(languages + 14) == 0) return std::nullopt;
    // The first language entry's OffsetToData, four bytes into it, must point to a data entry
    // rather than a further directory.
    const std::uint32_t dataEntry = r.u32(languages + 16 + 4);
    if (r.broken() || (dataEntry & 0x80000000u)) return std::nullopt;
    // The data entry's offset is relative to the resource root, but the RVA it holds is relative
    // to the image, so it goes through the section table again.
    const std::uint32_t dataRva = r.u32(*root + dataEntry), dataSize = r.u32(*root + dataEntry + 4);
    const std::optional<std::uint64_t> data = fileOffsetOf(r, *h, dataRva);
    // A resource larger than 256 bytes is not taken as a marker.
    if (r.broken() || !data || !r.fits(*data, dataSize) || dataSize > 256) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(r.at(*data)), dataSize);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<std::string> stubVersionOf(const ByteSet& image) {
    const std::string_view bytes = image.asStringView();
    const std::string_view prefix = ONESETUP_STUB_VERSION_PREFIX;
    // The first occurrence anywhere in the file is used, whether in headers, sections or overlay.
    const std::size_t at = bytes.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    // Up to its terminating zero; a version is short and printable.
    const std::string_view rest = bytes.substr(at + prefix.size(), 32);
    const std::size_t end = rest.find('\0');
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    for (const char c : rest.substr(0, end)) {
        // Any byte outside the range '!' to '~' rejects the whole version.
        if (c <= ' ' || c > '~') return std::nullopt;
    }
    return std::string(rest.substr(0, end));
}

std::optional<std::string> stubObjection(const ByteSet& image) {
    Reader r(image);
    const std::optional<Headers> h = readHeaders(r, image);
    if (!h) return std::string("is not a Windows executable");
    // PE32+ is tested before the DLL flag, so a 64-bit DLL is reported as 64-bit.
    if (h->magic == pe32PlusMagic)
        return std::string("is a 64-bit Windows program, not the installer stub (a 32-bit program)");
    if (h->pe.characteristics & dllFlag) return std::string("is a DLL, not the installer stub");
    if (h->magic != pe32Magic || h->pe.machine != machineI386)
        return std::string("is not a 32-bit x86 Windows program, as the installer stub is");
    const std::optional<std::string> marker = stubMarkerOf(image);
    if (!marker) {
        return std::string(
            "is a Windows program but not the onesetup installer stub (it has no \"" ONESETUP_STUB_MARKER_NAME
            "\" resource); give the onesetup-stub.exe built with this packer");
    }
    if (*marker != ONESETUP_STUB_MARKER) {
        const std::string prefix = ONESETUP_STUB_MARKER_PREFIX;
        // A marker that lacks the packer's prefix is quoted whole rather than cut.
        const std::string found = marker->compare(0, prefix.size(), prefix) == 0
                                      ? "package format " + marker->substr(prefix.size())
                                      : "the mark \"" + *marker + "\"";
        return "is an installer stub for " + found + "; this packer writes package format " +
               std::string(ONESETUP_STUB_MARKER).substr(prefix.size()) + ": use the stub built with it";
    }
    return std::nullopt;
}

}  // namespace onesetup

/*
 * Builds small, real test inputs for the packer, on disk and in memory. freshFolder makes a clean
 * folder, writeFile and readFile move raw bytes, and the builders assemble PE, icon, PNG, BMP and
 * ZIP bytes. samplePackage and setupImage combine these pieces into a whole manifest folder or a
 * stub with a package block. put16 and put32 write little-endian values into a string that is
 * already sized, so every offset the builders use must lie inside it. makeLink makes a folder
 * link, going through Wine's /bin/ln in the Windows build.
 */
#include "packer/tests/test_fixtures.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archive/tests/zip_builder.h"
#include "core/package.h"
#include "core/stub_marker.h"
#include "packer/host/file_io.h"

namespace onesetup::test {

namespace {

// Writes only the low 16 bits, low byte first: put16(s, 0, 0x14C) stores 0x4C then 0x01. It uses
// operator[], so the string is never grown.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// Splits the value into halves, low half first: 0x400000 becomes 00 00 40 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

}  // namespace

// A missing folder or a failed removal does not throw here, because of the error_code;
// create_directories still throws if it cannot create the folder.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::current_path() / "packer-test-data" / u8path(name);
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    return folder;
}

fs::path u8path(const std::string& utf8) { return pathFromUtf8(utf8); }

// Parent folders are made first, and trunc replaces any old content; write errors are not checked.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened leaves the stream failed, so the result is an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ByteSet bytesOf(std::string_view bytes) { return ByteSet::copyOf(bytes); }

// File layout: headers in 0..0x200, .text raw at 0x200 mapped to 0x1000, .rsrc raw at 0x400 mapped
// to 0x2000, 0x600 bytes in all. The word at 0x3C points to the PE signature at 0x40.
std::string minimalPeImage(const std::string& marker, MarkLayout layout) {
    std::string image(0x600, '\0');
    image[0] = 'M', image[1] = 'Z';
    put32(image, 0x3C, 0x40);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    const std::size_t coff = 0x44;
    put16(image, coff, 0x14C);  // i386
    // Two sections: .text and .rsrc.
    put16(image, coff + 2, 2);
    put16(image, coff + 16, 224);     // optional header size
    put16(image, coff + 18, 0x0102);  // executable, 32-bit
    const std::size_t opt = coff + 20;
    put16(image, opt, 0x10B);                             // PE32
    put32(image, opt + 4, 0x200);                         // size of code
    put32(image, opt + 16, 0x1000);                       // entry point
    put32(image, opt + 20, 0x1000);                       // base of code
    put32(image, opt + 28, 0x400000);                     // image base
    put32(image, opt + 32, 0x1000);                       // section alignment
    put32(image, opt + 36, 0x200);                        // file alignment
    put16(image, opt + 40, 4);                            // OS version
    put16(image, opt + 48, 4);                            // subsystem version
    put32(image, opt + 56, 0x3000);  // size of image
    put32(image, opt + 60, 0x200);                        // size of headers
    put16(image, opt + 68, 2);                            // GUI
    // Stack reserve and commit, then heap reserve and commit.
    put32(image, opt + 72, 0x100000), put32(image, opt + 76, 0x1000);
    put32(image, opt + 80, 0x100000), put32(image, opt + 84, 0x1000);
    put32(image, opt + 92, 16);  // data directories
    // The section table follows the 224-byte optional header, at 0x138; each section header is 40
    // bytes long.
    const std::size_t section = opt + 224;
    image.replace(section, 5, ".text");
    put32(image, section + 8, 0x10);     // virtual size
    put32(image, section + 12, 0x1000);  // virtual address
    put32(image, section + 16, 0x200);   // raw size
    put32(image, section + 20, 0x200);   // raw offset
    // Characteristics: code, executable, readable.
    put32(image, section + 36, 0x60000020);
    image[0x200] = '\xC3';  // ret
    // The mark sits at raw 0x210, which is address 0x401010 once loaded at base 0x400000 in
    // section 0x1000.
    image.replace(0x210, marker.size(), marker);
    // The mark plus its zero terminator, rounded up to 4: a 20-byte mark gives (21 + 3) / 4 * 4 =
    // 24, so behindMark is 0x228.
    const std::size_t behindMark = 0x210 + (marker.size() + 1 + 3) / 4 * 4;
    if (marker.empty() || layout == MarkLayout::Quoted) {
    } else if (layout == MarkLayout::Linked) {
        put32(image, behindMark, 0x400000 + 0x1000 + 0x10);  // its own address: base + section + 0x10
    } else {
        const std::string version = ONESETUP_STUB_VERSION_PREFIX "1.0.0";
        image.replace(0x240, version.size(), version);  // 32-byte aligned, as the linker put it
    }
    // The resource tree: type RCDATA (10) -> the name ONESETUP_STUB -> one
    // language -> the data, all in a .rsrc section at 0x2000. It holds
    // the stub's mark always, which makes no program a stub: the mark
    // counts only in the code and data.
    const std::size_t rsrc = 0x400;
    const std::uint32_t va = 0x2000;
    // Data directory entry 2 (resources); directories begin at opt + 96, at 8 bytes each: address
    // then size.
    put32(image, opt + 96 + 2 * 8, va);
    put32(image, opt + 96 + 2 * 8 + 4, 0x200);
    const std::size_t s2 = section + 40;
    image.replace(s2, 5, ".rsrc");
    put32(image, s2 + 8, 0x200), put32(image, s2 + 12, va), put32(image, s2 + 16, 0x200),
        put32(image, s2 + 20, 0x400);
    // Characteristics: initialised data, readable.
    put32(image, s2 + 36, 0x40000040);
    // Each directory is 16 bytes, with its named count at +12 and its id count at +14, followed by
    // 8-byte entries. Setting the high bit of an entry's offset marks it as a subdirectory.
    put16(image, rsrc + 14, 1);  // root: one id entry
    put32(image, rsrc + 16, 10), put32(image, rsrc + 20, 0x80000000u | 0x18);
    put16(image, rsrc + 0x18 + 12, 1);  // type: one named entry
    // The high bit on 0x58 marks it as the offset of a name string; the subdirectory is at 0x30.
    put32(image, rsrc + 0x18 + 16, 0x80000000u | 0x58), put32(image, rsrc + 0x18 + 20, 0x80000000u | 0x30);
    put16(image, rsrc + 0x30 + 14, 1);  // name: one language
    // Offset 0x48 has no high bit, so it leads to a data entry and not to a further directory.
    put32(image, rsrc + 0x30 + 16, 0x409), put32(image, rsrc + 0x30 + 20, 0x48);
    const std::string resourceMark = stubMarker;
    // The data entry holds a virtual address: 0x2080 maps to file offset 0x400 + 0x80, where the
    // mark is written below.
    put32(image, rsrc + 0x48, va + 0x80),
        put32(image, rsrc + 0x48 + 4, static_cast<std::uint32_t>(resourceMark.size()));
    const std::string name = "ONESETUP_STUB";
    // A length-prefixed string of 16-bit characters: 13 characters end at 0x5A + 26 = 0x74, before
    // the data at 0x80.
    put16(image, rsrc + 0x58, static_cast<std::uint32_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i)
        put16(image, rsrc + 0x5A + 2 * i, static_cast<unsigned char>(name[i]));
    // This is always stubMarker, whatever marker was passed in.
    image.replace(rsrc + 0x80, resourceMark.size(), resourceMark);
    return image;
}

std::string withDataSection(std::string image, const std::string& data) {
    const std::size_t coff = 0x44, opt = coff + 20;
    // The section count is read from the low byte of NumberOfSections only.
    const std::uint32_t count = static_cast<unsigned char>(image[coff + 2]);
    const std::size_t header = opt + 224 + 40 * count;
    const std::uint32_t rawOffset = static_cast<std::uint32_t>((image.size() + 0x1FF) / 0x200 * 0x200);
    const std::uint32_t rawSize = static_cast<std::uint32_t>((data.size() + 0x1FF) / 0x200 * 0x200);
    // Assumes each existing section takes one 0x1000 page from 0x1000 onward; for minimalPeImage,
    // count 2 gives 0x3000.
    const std::uint32_t address = 0x1000 * (count + 1);
    image.resize(rawOffset, '\0');
    image += data;
    image.resize(rawOffset + rawSize, '\0');
    image.replace(header, 5, ".data");
    put32(image, header + 8, static_cast<std::uint32_t>(data.size()));
    put32(image, header + 12, address);
    put32(image, header + 16, rawSize);
    put32(image, header + 20, rawOffset);
    // Characteristics: initialised data, readable, writable.
    put32(image, header + 36, 0xC0000040);
    put16(image, coff + 2, count + 1);
    // Size of image rounded up to 0x1000: 0x3000 + 0x200 becomes 0x4000.
    put32(image, opt + 56, (address + rawSize + 0xFFF) / 0x1000 * 0x1000);
    return image;
}

std::string iconFile() {
    const int side = 16;
    // Info header, 32-bit pixels, then an AND mask of 4 bytes per row (16 bits padded to 32): 40 +
    // 1024 + 64 = 1128.
    const std::uint32_t imageSize = 40 + side * side * 4 + side * 4;
    std::string icon(6 + 16 + imageSize, '\0');
    put16(icon, 2, 1);  // icon
    put16(icon, 4, 1);  // one image
    icon[6] = side, icon[7] = side;
    put16(icon, 10, 1), put16(icon, 12, 32);
    // Bytes in the image, then its offset 22, which is the 6-byte header plus one 16-byte
    // directory entry.
    put32(icon, 14, imageSize), put32(icon, 18, 22);
    const std::size_t header = 22;
    // The height is doubled because an icon image holds the colour pixels and the AND mask.
    put32(icon, header, 40), put32(icon, header + 4, side), put32(icon, header + 8, side * 2);
    put16(icon, header + 12, 1), put16(icon, header + 14, 32);
    // Stored as C0 80 20 FF, that is blue, green, red, alpha: every pixel is opaque. The AND mask
    // stays zero.
    for (int i = 0; i < side * side; ++i) put32(icon, header + 40 + i * 4, 0xFF2080C0);
    return icon;
}

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // IHDR data: bit depth 8, colour type 6 (RGBA), then zero compression, filter and interlace.
    const std::string chunk = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    // The length 13 counts only the data, while the CRC covers the type and the data; no IEND
    // chunk follows.
    return "\x89PNG\r\n\x1a\n" + be32(13) + chunk + be32(crc);
}

std::string bmpFile(int width, int height) {
    // Rows are padded to 4 bytes: width 4 gives 12 bytes, width 5 gives 16.
    const int row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
    std::string bmp(size, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    // The file size, then the pixel offset 54 (a 14-byte file header plus a 40-byte info header).
    // For 4 x 6 the size is 54 + 72 = 126.
    put32(bmp, 2, size), put32(bmp, 10, 54);
    put32(bmp, 14, 40), put32(bmp, 18, static_cast<std::uint32_t>(width)),
        put32(bmp, 22, static_cast<std::uint32_t>(height));
    put16(bmp, 26, 1), put16(bmp, 28, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y * row + x * 3);
            // Bytes are in blue, green, red order and vary with x and y; the char casts wrap
            // values above 255.
            bmp[at] = static_cast<char>(x * 40), bmp[at + 1] = static_cast<char>(y * 3), bmp[at + 2] = '\x80';
        }
    }
    return bmp;
}

void writeZip(const fs::path& path, const std::vector<RawEntry>& entries) {
    std::vector<testing::TestEntry> built;
    for (const RawEntry& e : entries) {
        testing::TestEntry entry = e.folder ? testing::folderEntry(e.name) : testing::fileEntry(e.name, e.data);
        // The method is taken unchanged from RawEntry, where 0 means stored.
        entry.method = e.method;
        // As a packer writes it: the write time also as Unix seconds.
        entry.localExtra = testing::extendedTimestamp(0x01, {1577880000});
        built.push_back(entry);
    }
    writeFile(path, testing::buildZip(built));
}

std::string setupImage(const InstallSettings& settings) {
    // The package block starts right after the 0x600-byte image.
    return minimalPeImage() +
           std::string(buildPackageBlock(buildInstallPackage(buildInstallData(settings))).asStringView());
}

fs::path samplePackage(const fs::path& folder, const std::string& extraManifest) {
    // Both Sample.exe and stub.exe are minimalPeImage with the default linked mark.
    writeFile(folder / "payload" / "Sample" / "Sample.exe", minimalPeImage());
    writeFile(folder / "payload" / "Sample" / "readme.txt", "Sample\r\n");
    fs::create_directories(folder / "payload" / "Sample" / "logs");
    writeFile(folder / "stub.exe", minimalPeImage());
    writeFile(folder / "sample.ico", iconFile());
    writeFile(folder / "cover.bmp", bmpFile(4, 6));
    // The single quotes make a TOML literal string, so the backslash stays as it is; extraManifest
    // starts on its own line.
    const std::string manifest =
        u8R"(name = "Sample"
files = "payload"
run-after = 'Sample\Sample.exe'
kill = "Sample.exe"
)" + extraManifest;
    writeFile(folder / "setup.toml", manifest);
    return folder / "setup.toml";
}

bool makeLink(const fs::path& link, const fs::path& target) {
#ifdef _WIN32
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // Without Wine this export is absent, and the function returns false.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!toUnix) return false;
    auto unixPath = [toUnix](const fs::path& path) {
        char* name = toUnix(fs::absolute(path).native().c_str());
        std::wstring wide;
        if (name) {
            wide.resize(4 * MAX_PATH);
            // A length of -1 makes the count include the terminator, which the -1 then drops;
            // Wine's buffer is freed on the process heap.
            wide.resize(static_cast<std::size_t>(
                MultiByteToWideChar(CP_UTF8, 0, name, -1, &wide[0], static_cast<int>(wide.size())) - 1));
            HeapFree(GetProcessHeap(), 0, name);
        }
        return wide;
    };
    // -f replaces an existing link, and -n keeps ln from going into an existing link to a folder.
    std::wstring commandLine = L"/bin/ln -sfn \"" + unixPath(target) + L"\" \"" + unixPath(link) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Wine's Z: drive shows the Unix root, so this starts the Unix /bin/ln.
    if (!CreateProcessW(L"Z:\\bin\\ln", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Wine hands back no handle of a Unix program: the link's appearance is waited for.
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (GetFileAttributesW(link.native().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
#else
    std::error_code ec;
    // Failure is reported through ec and returned as false, not thrown.
    fs::create_directory_symlink(target, link, ec);
    return !ec;
#endif
}

}  // namespace onesetup::test

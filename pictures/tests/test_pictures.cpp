/*
 * Builds in memory the picture files the tests decode: BMP, PNG, JPEG, GIF, PCX and icon files.
 * BMP, GIF, PCX and icon files are written byte by byte through small little-endian writers. PNG
 * and JPEG files go through libpng's simplified writer and libjpeg. patternColour gives each
 * position its own colour, so a decoded pixel can be checked against where it should be. The
 * helpers share no state, and each builder returns a whole file as a std::string.
 */
#include "pictures/tests/test_pictures.h"

#include <csetjmp>
#include <cstdio>
#include <map>
#include <utility>

#include <jpeglib.h>
#include <png.h>

namespace onesetup::testing {
namespace {

// Little-endian, low byte first; only the low 16 bits of v are written.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Two halves, low half first, so 0x11223344 becomes 44 33 22 11.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// Red, green, blue from an ARGB value with alpha dropped, the order of GIF and PCX palettes (BMP
// tables instead use put32, which gives blue, green, red, 0).
void putRgb(std::string& s, std::uint32_t colour) {
    s += static_cast<char>((colour >> 16) & 0xFF);
    s += static_cast<char>((colour >> 8) & 0xFF);
    s += static_cast<char>(colour & 0xFF);
}

// BITMAPINFOHEADER
std::string infoHeader(int width, int height, int bitsPerPixel, std::uint32_t compression, std::uint32_t colours) {
    std::string h;
    // 40 is this header's own size; height goes in as given, so a negative value marks a top-down
    // bitmap.
    put32(h, 40);
    put32(h, static_cast<std::uint32_t>(width));
    put32(h, static_cast<std::uint32_t>(height));
    put16(h, 1);
    put16(h, static_cast<unsigned>(bitsPerPixel));
    // Callers pass 0 for none, 1 for RLE8 and 2 for RLE4; the image size after it is left 0.
    put32(h, compression);
    put32(h, 0);
    // 2835 pixels per metre in each direction, about 72 dots per inch.
    put32(h, 2835);
    put32(h, 2835);
    // Colours used: the palette length for indexed files, 0 for direct colour.
    put32(h, colours);
    put32(h, 0);
    return h;
}

// The 14-byte file header: "BM", total size, a reserved zero and the offset of the pixel data.
std::string fileHeader(std::size_t fileSize, std::size_t pixelOffset) {
    std::string h = "BM";
    put32(h, static_cast<std::uint32_t>(fileSize));
    put32(h, 0);
    put32(h, static_cast<std::uint32_t>(pixelOffset));
    return h;
}

// Zero bytes until the row since rowStart is a multiple of 4; 13 pixels at 24 bits make 39 bytes,
// padded to 40.
void padRow(std::string& s, std::size_t rowStart) {
    while ((s.size() - rowStart) % 4 != 0) s += '\0';
}

// Variable-width LZW codes, least significant bit first, in 255-byte sub-blocks.
class CodeWriter {
public:
    // New bits go above those already held, and whole bytes leave low first. code must fit in
    // bits; count_ stays below 8 between calls and bits is at most 12, so buffer_ never holds more
    // than 20 bits.
    void write(int code, int bits) {
        buffer_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_ += static_cast<char>(buffer_ & 0xFF);
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    // Flushes the last partial byte, then cuts the data into length-prefixed sub-blocks (300 bytes
    // give a block of 255 and one of 45) and closes with a zero-length block; call it once, at the
    // end.
    std::string finish() {
        if (count_ > 0) bytes_ += static_cast<char>(buffer_ & 0xFF);
        std::string blocks;
        for (std::size_t at = 0; at < bytes_.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
            blocks += static_cast<char>(n);
            blocks += bytes_.substr(at, n);
        }
        return blocks + '\0';
    }

private:
    // Whole bytes written so far; buffer_ holds the count_ bits not yet in a byte.
    std::string bytes_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

// GIF LZW: table maps a (prefix code, next index) pair to its code. The clear code is 1 <<
// minimumBits, the end code follows it, and new entries start two above it.
std::string lzwEncode(const std::vector<std::uint8_t>& indices, int minimumBits) {
    const int clear = 1 << minimumBits;
    CodeWriter out;
    std::map<std::pair<int, int>, int> table;
    // One bit wider than the indices, so the clear and end codes fit.
    int bits = minimumBits + 1;
    int next = clear + 2;
    out.write(clear, bits);
    // With no indices no data code is written, only the clear and end codes.
    int current = indices.empty() ? -1 : indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int k = indices[i];
        auto found = table.find({current, k});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.write(current, bits);
        // With minimumBits 2: clear is 4, entries start at 6 with 3 bits, and once entry 8 is
        // added next is 9, more than 8, so codes widen to 4 bits.
        table[{current, k}] = next++;
        // The decoder adds its entry one code later, so it widens one code later too.
        if (next > (1 << bits) && bits < 12) ++bits;
        // With minimumBits 8 the entries run 258 to 4095; the clear code then goes out at 12 bits.
        if (next == 4096) {  // table full: start again
            out.write(clear, bits);
            table.clear();
            bits = minimumBits + 1;
            next = clear + 2;
        }
        current = k;
    }
    // The string still being built has not been written yet.
    if (current >= 0) {
        out.write(current, bits);
        // The decoder adds an entry for this last code as well before it reads the end code.
        if (++next > (1 << bits) && bits < 12) ++bits;
    }
    // The end code, at the width the decoder reaches after adding its entry for the last code.
    out.write(clear + 1, bits);
    return out.finish();
}

// The 128-byte PCX header: maker 0x0A, version 5, run-length coding, then the picture window,
// resolution, palette and plane layout.
std::string pcxHeader(int width, int height, int bitsPerPixel, int planes, int lineBytes) {
    std::string h;
    h += '\x0A';
    h += '\x05';
    h += '\x01';
    h += static_cast<char>(bitsPerPixel);
    put16(h, 0);
    put16(h, 0);
    // The window edges are inclusive, so a width of 33 gives a right edge of 32.
    put16(h, static_cast<unsigned>(width - 1));
    put16(h, static_cast<unsigned>(height - 1));
    put16(h, 72);
    put16(h, 72);
    // The 16-colour header palette, left empty.
    h += std::string(48, '\0');
    h += '\0';
    h += static_cast<char>(planes);
    // Bytes per line of one plane, not of all planes together.
    put16(h, static_cast<unsigned>(lineBytes));
    // Palette type 1; the rest is zero-filled up to 128 bytes.
    put16(h, 1);
    h += std::string(128 - h.size(), '\0');
    return h;
}

// PCX runs of at most 63; a single byte with both top bits set needs a run of one.
std::string pcxRuns(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = 1;
        while (i + n < bytes.size() && bytes[i + n] == bytes[i] && n < 63) ++n;
        // A count byte is 0xC0 | n, with n in the low six bits (hence at most 63), so a lone byte
        // of 0xC0 or above would read as a count: a single 0xC5 is written as C1 C5.
        if (n > 1 || (bytes[i] & 0xC0) == 0xC0) out += static_cast<char>(0xC0 | n);
        out += static_cast<char>(bytes[i]);
        i += n;
    }
    return out;
}

}  // namespace

// Opaque, with each channel taken from the position modulo 256; (1, 2) gives red 37, green 46,
// blue 27, that is 0xFF252E1B.
std::uint32_t patternColour(int x, int y) {
    return 0xFF000000 | (static_cast<std::uint32_t>((x * 37) & 0xFF) << 16) |
           (static_cast<std::uint32_t>((y * 23) & 0xFF) << 8) | static_cast<std::uint32_t>((x * 5 + y * 11) & 0xFF);
}

// Pixels are pushed row by row, top row first.
Picture patternPicture(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels.push_back(patternColour(x, y));
    return p;
}

std::string bmpFile(const Picture& picture, int bitsPerPixel, bool topDown) {
    std::string pixels;
    for (int row = 0; row < picture.height; ++row) {
        // Bottom-up files store the last picture row first unless topDown is set.
        const int y = topDown ? row : picture.height - 1 - row;
        const std::size_t start = pixels.size();
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t c = picture.at(x, y);
            pixels += static_cast<char>(c & 0xFF);
            pixels += static_cast<char>((c >> 8) & 0xFF);
            pixels += static_cast<char>((c >> 16) & 0xFF);
            // A 32-bit file carries the alpha byte as it is, zero or not.
            if (bitsPerPixel == 32) pixels += static_cast<char>(c >> 24);
        }
        padRow(pixels, start);
    }
    // A negative height tells readers the rows run top-down.
    std::string info = infoHeader(picture.width, topDown ? -picture.height : picture.height, bitsPerPixel, 0, 0);
    // The pixels start right after both headers, at 14 + 40 = 54.
    return fileHeader(14 + info.size() + pixels.size(), 14 + info.size()) + info + pixels;
}

// Indices are width * height bytes, row by row from the top; palette entries are stored as blue,
// green, red and a zero byte.
std::string bmp8File(int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint32_t>& palette, bool rle) {
    std::string table;
    for (std::uint32_t c : palette) {
        put32(table, c & 0x00FFFFFF);
    }
    std::string pixels;
    // Rows are written bottom-up, as a positive height says.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &indices[static_cast<std::size_t>(y) * width];
        if (!rle) {
            const std::size_t start = pixels.size();
            pixels.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(width));
            padRow(pixels, start);
            continue;
        }
        // Only encoded runs of equal indices, each at most 255 long; absolute mode is never used.
        for (int x = 0; x < width;) {  // runs of equal indices only
            int n = 1;
            while (x + n < width && row[x + n] == row[x] && n < 255) ++n;
            pixels += static_cast<char>(n);
            pixels += static_cast<char>(row[x]);
            x += n;
        }
        // Each coded row ends with 00 00, and the file with 00 01.
        pixels += std::string("\0\0", 2);  // end of line
    }
    if (rle) pixels += std::string("\0\1", 2);  // end of bitmap
    // Compression 1 is RLE8; the colours-used field gives the palette length.
    std::string info = infoHeader(width, height, 8, rle ? 1 : 0, static_cast<std::uint32_t>(palette.size()));
    const std::size_t offset = 14 + info.size() + table.size();
    return fileHeader(offset + pixels.size(), offset) + info + table + pixels;
}

// The run-length codes go in unchanged as the pixel data, under a 4-bit header with compression 2.
std::string bmpRle4File(int width, int height, const std::string& codes, const std::vector<std::uint32_t>& palette) {
    std::string table;
    for (std::uint32_t c : palette) put32(table, c & 0x00FFFFFF);
    std::string info = infoHeader(width, height, 4, 2, static_cast<std::uint32_t>(palette.size()));
    const std::size_t offset = 14 + info.size() + table.size();
    return fileHeader(offset + codes.size(), offset) + info + table + codes;
}

// The first call, with no buffer, only reports the size needed; the second writes the file, and an
// empty string comes back if it fails. BGRA reads each uint32 as bytes B, G, R, A, which matches
// 0xAARRGGBB on a little-endian machine; a stride of 0 means packed rows.
std::string pngFile(const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, picture.pixels.data(), 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

// Encodes with libjpeg into a memory buffer; alpha is dropped, since only red, green and blue are
// written.
std::string jpegFile(const Picture& picture, int quality, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width) * 3);
    // One scanline per call, read from the picture row next_scanline names.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t c = picture.at(x, static_cast<int>(info.next_scanline));
            row[x * 3] = static_cast<JSAMPLE>(c >> 16);
            row[x * 3 + 1] = static_cast<JSAMPLE>(c >> 8);
            row[x * 3 + 2] = static_cast<JSAMPLE>(c);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor and libjpeg's buffer are released.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

std::string gifFile(int width, int height, const std::vector<std::uint8_t>& indices,
                    const std::vector<std::uint32_t>& palette, bool interlaced, int transparent) {
    // The smallest power of two that holds the palette, at least 2 entries; the unused table
    // entries are written black.
    int tableBits = 1;
    while ((1u << tableBits) < palette.size()) ++tableBits;
    std::string g = "GIF89a";
    put16(g, static_cast<unsigned>(width));
    put16(g, static_cast<unsigned>(height));
    // Global table present, its size given as tableBits - 1; background index and aspect follow as
    // zero.
    g += static_cast<char>(0x80 | (tableBits - 1));
    g += '\0';
    g += '\0';
    for (std::size_t i = 0; i < (1u << tableBits); ++i) putRgb(g, i < palette.size() ? palette[i] : 0);
    if (transparent >= 0) {
        // Graphic control extension: 4 data bytes, flag 1 for a transparent index, no delay, the
        // index, then a terminator.
        g += "\x21\xF9\x04\x01";
        put16(g, 0);
        g += static_cast<char>(transparent);
        g += '\0';
    }
    // Image descriptor at 0, 0 covering the whole screen, no local table; with 4 colours it sits
    // at 13 + 12 = 25.
    g += '\x2C';
    put16(g, 0);
    put16(g, 0);
    put16(g, static_cast<unsigned>(width));
    put16(g, static_cast<unsigned>(height));
    g += static_cast<char>(interlaced ? 0x40 : 0);
    // An interlaced image stores rows 0, 8, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
    std::vector<std::uint8_t> stored;
    if (interlaced) {
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < height; y += steps[pass])
                stored.insert(stored.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    } else {
        stored = indices;
    }
    // The LZW minimum code size is never below 2: 4 colours give 2, 256 give 8.
    const int minimumBits = tableBits < 2 ? 2 : tableBits;
    g += static_cast<char>(minimumBits);
    g += lzwEncode(stored, minimumBits);
    g += '\x3B';
    return g;
}

std::string pcx8File(int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint32_t>& palette) {
    // Rows are rounded up to an even byte count (33 becomes 34) and zero-padded, then run-coded as
    // one stream, so a run may cross rows.
    const int lineBytes = (width + 1) / 2 * 2;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.insert(raw.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
        raw.resize(raw.size() + static_cast<std::size_t>(lineBytes - width), 0);
    }
    std::string p = pcxHeader(width, height, 8, 1, lineBytes) + pcxRuns(raw);
    // Marker 0x0C then 256 RGB entries: the last 769 bytes of the file.
    p += '\x0C';
    for (std::size_t i = 0; i < 256; ++i) putRgb(p, i < palette.size() ? palette[i] : 0);
    return p;
}

// Each row is stored as three planes, red, green, then blue, each lineBytes long and zero-padded.
std::string pcx24File(const Picture& picture) {
    const int lineBytes = (picture.width + 1) / 2 * 2;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < picture.height; ++y) {
        for (int shift : {16, 8, 0}) {
            for (int x = 0; x < lineBytes; ++x)
                raw.push_back(x < picture.width ? static_cast<std::uint8_t>(picture.at(x, y) >> shift) : 0);
        }
    }
    return pcxHeader(picture.width, picture.height, 8, 3, lineBytes) + pcxRuns(raw);
}

// A 6-byte directory header (reserved, type 1, count) and 16 bytes per entry come first; the image
// data follow in entry order.
std::string iconFile(const std::vector<TestIconImage>& images) {
    std::string directory, data;
    put16(directory, 0);
    put16(directory, 1);
    put16(directory, static_cast<unsigned>(images.size()));
    const std::size_t dataStart = 6 + 16 * images.size();
    for (const TestIconImage& entry : images) {
        // Height is doubled to cover the colour rows and the mask rows; every pixel is
        // entry.colour.
        std::string image = infoHeader(entry.width, entry.height * 2, 32, 0, 0);
        for (int i = 0; i < entry.width * entry.height; ++i) put32(image, entry.colour);
        // Mask rows are padded to 32 bits: 16 or 32 pixels wide give 4 bytes a row. The mask is
        // all zero.
        const std::size_t maskRow = static_cast<std::size_t>((entry.width + 31) / 32 * 4);
        image += std::string(maskRow * static_cast<std::size_t>(entry.height), '\0');

        // Only the low 8 bits of each size fit, so 256 would be stored as 0.
        directory += static_cast<char>(entry.width & 0xFF);
        directory += static_cast<char>(entry.height & 0xFF);
        directory += static_cast<char>(entry.colourCountField);
        directory += '\0';
        // One plane and 32 bits per pixel, then the image's size and its offset from the start of
        // the file.
        put16(directory, 1);
        put16(directory, 32);
        put32(directory, static_cast<std::uint32_t>(image.size()));
        put32(directory, static_cast<std::uint32_t>(dataStart + data.size()));
        data += image;
    }
    return directory + data;
}

}  // namespace onesetup::testing

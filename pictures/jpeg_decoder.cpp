// JPEG through libjpeg. libjpeg reports fatal errors through error_exit, which
// must not return: ours jumps back with longjmp. The jump target (readJpeg)
// holds no C++ object of its own, so the jump skips no destructor; the
// decompressor and the pixels live in decodeJpeg's frame and are released there
// on every path.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <jerror.h>

#include "pictures/picture_decoders.h"

namespace onesetup {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// A file that ends early or whose coded data is damaged is not a picture;
// stray bytes between markers are tolerated, as most viewers do.
void onJpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA) failJpeg(info);
}

void silentOutput(j_common_ptr) {}

struct JpegSession {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    std::vector<JSAMPLE> row;
    Picture picture;
    ~JpegSession() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Decompressing sets memory aside for the whole picture (and, for a
// progressive file, for all its coefficients) before any coded data are read.
// So the picture's size is capped by what the file could hold: the first scan
// codes the DC value of every block of at least one component, in at least
// one bit a block.
bool dataCouldFill(const jpeg_decompress_struct& info, std::size_t fileSize) {
    std::uint64_t fewestBlocks = UINT64_MAX;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        fewestBlocks = std::min<std::uint64_t>(fewestBlocks, std::uint64_t{c.width_in_blocks} * c.height_in_blocks);
    }
    return info.num_components > 0 && fewestBlocks <= std::uint64_t{fileSize} * 8;
}

// Only plain values live here: a longjmp back into this frame skips nothing.
bool readJpeg(JpegSession& s, ByteView file) {
    s.info.err = jpeg_std_error(&s.errors.manager);
    s.errors.manager.error_exit = failJpeg;
    s.errors.manager.emit_message = onJpegMessage;
    s.errors.manager.output_message = silentOutput;
    if (setjmp(s.errors.jump)) return false;

    jpeg_create_decompress(&s.info);
    s.created = true;
    jpeg_mem_src(&s.info, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) return false;
    // The installer's libjpeg is built without arithmetic decoding, to keep the
    // stub small; refusing such a file here too makes the packer judge a cover
    // as the installer will show it, whichever libjpeg it runs on.
    if (s.info.arith_code) return false;
    if (!pictureSizeAllowed(s.info.image_width, s.info.image_height)) return false;
    if (!dataCouldFill(s.info, file.size())) return false;

    const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&s.info);
    const unsigned components = static_cast<unsigned>(s.info.output_components);
    if (components != (cmyk ? 4u : 3u)) return false;

    if (!pictureSizeAllowed(s.info.output_width, s.info.output_height)) return false;
    s.picture = *blankPicture(s.info.output_width, s.info.output_height);
    s.row.resize(static_cast<std::size_t>(s.info.output_width) * components);
    // Adobe writes CMYK inverted; the Adobe marker tells.
    const bool inverted = s.info.saw_Adobe_marker;
    while (s.info.output_scanline < s.info.output_height) {
        const std::size_t y = s.info.output_scanline;
        JSAMPROW rows[1] = {s.row.data()};
        if (jpeg_read_scanlines(&s.info, rows, 1) != 1) return false;
        std::uint32_t* out = &s.picture.pixels[y * static_cast<std::size_t>(s.picture.width)];
        for (std::size_t x = 0; x < s.info.output_width; ++x) {
            const JSAMPLE* p = &s.row[x * components];
            std::uint32_t r = p[0], g = p[1], b = p[2];
            if (cmyk) {
                std::uint32_t c = p[0], m = p[1], yellow = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, yellow = 255 - yellow, k = 255 - k;
                r = c * k / 255, g = m * k / 255, b = yellow * k / 255;
            }
            out[x] = 0xFF000000 | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

}  // namespace

std::optional<Picture> decodeJpeg(ByteView file) {
    JpegSession session;
    if (!readJpeg(session, file)) return std::nullopt;
    return std::move(session.picture);
}

}  // namespace onesetup

#include "ui/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace onesetup {
namespace {

// The source pixels one new pixel is made from, and how much each counts.
struct Tap {
    std::int32_t source;
    float weight;
};

// For each of `to` new pixels along one axis of `from` old ones: a tent
// centred on the new pixel's centre, as wide as one new pixel's footprint
// but never narrower than one old pixel. Taps outside the picture are left
// out and the rest weigh more, so the edges keep their colour.
std::vector<std::vector<Tap>> tapsFor(std::int32_t from, std::int32_t to) {
    const double step = static_cast<double>(from) / to;  // old pixels per new pixel
    const double radius = std::max(step, 1.0);
    std::vector<std::vector<Tap>> all(static_cast<std::size_t>(to));
    for (std::int32_t i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * step;
        const auto first = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor(centre - radius)));
        const auto last = std::min<std::int32_t>(from - 1, static_cast<std::int32_t>(std::ceil(centre + radius)));
        double total = 0;
        std::vector<Tap>& taps = all[static_cast<std::size_t>(i)];
        for (std::int32_t j = first; j <= last; ++j) {
            const double weight = 1.0 - std::abs(j + 0.5 - centre) / radius;
            if (weight <= 0) continue;
            taps.push_back(Tap{j, static_cast<float>(weight)});
            total += weight;
        }
        for (Tap& tap : taps) tap.weight = static_cast<float>(tap.weight / total);
    }
    return all;
}

// Four channels (B, G, R, A) as floats, so the two passes round only once.
struct Colour {
    float c[4] = {0, 0, 0, 0};
};

Colour unpack(std::uint32_t pixel) {
    Colour out;
    for (int k = 0; k < 4; ++k) out.c[k] = static_cast<float>((pixel >> (8 * k)) & 0xFF);
    return out;
}

std::uint32_t pack(const Colour& colour) {
    std::uint32_t pixel = 0;
    for (int k = 0; k < 4; ++k) {
        const long value = std::lround(std::clamp(colour.c[k], 0.0f, 255.0f));
        pixel |= static_cast<std::uint32_t>(value) << (8 * k);
    }
    return pixel;
}

}  // namespace

Picture smoothlyScaled(const Picture& picture, std::int32_t width, std::int32_t height) {
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return Picture{};
    if (width == picture.width && height == picture.height) return picture;
    const auto across = tapsFor(picture.width, width);
    const auto down = tapsFor(picture.height, height);

    // Rows first: every old row resized to the new width.
    std::vector<Colour> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            Colour sum;
            for (const Tap& tap : across[static_cast<std::size_t>(x)]) {
                const Colour c = unpack(picture.at(tap.source, y));
                for (int k = 0; k < 4; ++k) sum.c[k] += c.c[k] * tap.weight;
            }
            rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = sum;
        }
    }
    // Then columns.
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            Colour sum;
            for (const Tap& tap : down[static_cast<std::size_t>(y)]) {
                const Colour& c = rows[static_cast<std::size_t>(tap.source) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)];
                for (int k = 0; k < 4; ++k) sum.c[k] += c.c[k] * tap.weight;
            }
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                pack(sum);
        }
    }
    return out;
}

}  // namespace onesetup

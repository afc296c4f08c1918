// The cover's smooth resizing: sizes, edges that keep their colour, and
// smooth (not blocky) results both growing and shrinking.
#include <gtest/gtest.h>

#include <set>

#include "ui/picture_scaling.h"

using namespace onesetup;

namespace {

Picture pictureOf(std::int32_t width, std::int32_t height, std::uint32_t (*colour)(std::int32_t x, std::int32_t y)) {
    Picture p;
    p.width = width;
    p.height = height;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) p.pixels.push_back(colour(x, y));
    return p;
}

int green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }

}  // namespace

TEST(PictureScaling, SizesAndTheCasesLeftAlone) {
    const Picture pattern = pictureOf(47, 100, [](std::int32_t x, std::int32_t y) {
        return 0xFF000000u | static_cast<std::uint32_t>(x * 5) << 16 | static_cast<std::uint32_t>(y * 2);
    });
    EXPECT_EQ(smoothlyScaled(pattern, 47, 100).pixels, pattern.pixels);  // the same size: untouched
    struct Case {
        std::int32_t width, height;
    };
    for (Case c : {Case{71, 150}, Case{59, 125}, Case{94, 200}, Case{24, 50}, Case{1, 1}}) {
        const Picture out = smoothlyScaled(pattern, c.width, c.height);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    }
    for (Case c : {Case{0, 10}, Case{10, 0}, Case{-3, 10}}) {
        EXPECT_TRUE(smoothlyScaled(pattern, c.width, c.height).pixels.empty());
    }
    EXPECT_TRUE(smoothlyScaled(Picture{}, 10, 10).pixels.empty());
}

TEST(PictureScaling, OneColourStaysExactlyThatColourUpToTheEdges) {
    const std::uint32_t colour = 0xFF3A7FC4;
    const Picture flat = pictureOf(47, 100, [](std::int32_t, std::int32_t) { return 0xFF3A7FC4u; });
    for (std::int32_t width : {59, 71, 94, 30}) {
        const Picture out = smoothlyScaled(flat, width, width * 2);
        for (std::uint32_t pixel : out.pixels) ASSERT_EQ(pixel, colour) << "at width " << width;
    }
}

TEST(PictureScaling, GrowingBlendsNeighboursInsteadOfRepeatingPixels) {
    // Black beside white, four times as wide: the ends keep their colour and
    // the middle climbs in steps, where repeating pixels would jump once.
    const Picture edge =
        pictureOf(2, 1, [](std::int32_t x, std::int32_t) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
    const Picture out = smoothlyScaled(edge, 8, 1);
    std::set<int> levels;
    for (std::int32_t x = 0; x < out.width; ++x) {
        levels.insert(green(out.at(x, 0)));
        if (x > 0) {
            EXPECT_GE(green(out.at(x, 0)), green(out.at(x - 1, 0))) << "at " << x;
        }
    }
    EXPECT_EQ(green(out.at(0, 0)), 0);
    EXPECT_EQ(green(out.at(7, 0)), 255);
    EXPECT_GE(levels.size(), 4u);
}

TEST(PictureScaling, ShrinkingAveragesInsteadOfDroppingLines) {
    // One-pixel black and white stripes at half the size: an even grey, where
    // picking every other pixel would keep only black or only white.
    const Picture stripes =
        pictureOf(8, 8, [](std::int32_t x, std::int32_t) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    const Picture out = smoothlyScaled(stripes, 4, 4);
    for (std::uint32_t pixel : out.pixels) {
        EXPECT_NEAR(green(pixel), 128, 40);
        EXPECT_EQ(pixel >> 24, 0xFFu);  // still opaque
    }
}

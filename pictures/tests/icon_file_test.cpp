// Icon files: the directory, the large- and small-icon choice, the image size.
#include <gtest/gtest.h>

#include "pictures/icon_file.h"
#include "pictures/tests/test_pictures.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

ByteSet bytes(const std::string& s) { return ByteSet::copyOf(s); }

std::optional<IconDirectory> directoryOf(const std::vector<TestIconImage>& images) {
    return readIconDirectory(bytes(iconFile(images)));
}

}  // namespace

TEST(IconFile, DirectoryIsReadOrRefused) {
    std::optional<IconDirectory> d = directoryOf({{16, 16, 16}, {48, 48, 0}});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, 1);
    ASSERT_EQ(d->entries.size(), 2u);
    EXPECT_EQ(d->entries[1].width, 48);
    EXPECT_EQ(d->entries[1].colourCount, 0);
    // The first image follows the 6-byte header and two 16-byte entries: 6 + 32 = 38.
    EXPECT_EQ(d->entries[0].imageOffset, 6u + 2 * 16);

    const std::string good = iconFile({{32, 32, 16}});
    std::string reserved = good, type = good, none = good;
    reserved[0] = 1;
    type[2] = 3;
    // Each copy breaks one header rule: a nonzero reserved word, a type outside 1 and 2, and a
    // count byte of 0.
    none[4] = 0;
    EXPECT_FALSE(readIconDirectory(bytes(reserved)));
    EXPECT_FALSE(readIconDirectory(bytes(type)));
    EXPECT_FALSE(readIconDirectory(bytes(none)));
    // Header plus 15 bytes, one short of the single entry.
    EXPECT_FALSE(readIconDirectory(bytes(good.substr(0, 6 + 15))));  // the entry cut short
    EXPECT_FALSE(readIconDirectory(ByteSet()));
}

TEST(IconFile, LargeAndSmallChoice) {
    struct Case {
        const char* what;
        std::vector<TestIconImage> images;
        std::size_t large, small;
    };
    // In the first-match case, entry 0 has 0 colours and fails, so entry 1 is the large icon; the
    // only 16-pixel entry is at 3. In the too-few-colours case nothing 32 or 16 wide has 16
    // colours, so both fall back to index 2.
    const Case cases[] = {
        {"one 48-pixel entry serves both", {{48, 48, 16}}, 0, 0},
        {"16- and 32-pixel entries of 16 colours", {{48, 48, 16}, {32, 32, 16}, {16, 16, 16}}, 1, 2},
        // 256 colours and more store a count of 0, which the colour rule does not take.
        {"entries of 256 colours fall back to the last", {{16, 16, 0}, {32, 32, 0}, {48, 48, 0}}, 2, 2},
        {"too few colours", {{32, 32, 8}, {16, 16, 2}, {24, 24, 16}}, 2, 2},
        {"the first match wins", {{32, 32, 0}, {32, 32, 16}, {32, 32, 255}, {16, 16, 16}}, 1, 3},
    };
    for (const Case& c : cases) {
        std::optional<IconDirectory> d = directoryOf(c.images);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(chooseIconEntry(*d, largeIconPixels), c.large) << c.what;
        EXPECT_EQ(chooseIconEntry(*d, smallIconPixels), c.small) << c.what;
    }
}

TEST(IconFile, EntryImageMustLieInsideTheFile) {
    const ByteSet file = bytes(iconFile({{32, 32, 16}}));
    IconEntry entry = readIconDirectory(file)->entries[0];
    EXPECT_EQ(iconEntryImage(file, entry).size(), entry.imageSize);
    IconEntry pastEnd = entry;
    // One byte more than the file holds after the offset must give no bytes at all, not a
    // shortened image.
    pastEnd.imageSize += 1;
    EXPECT_TRUE(iconEntryImage(file, pastEnd).empty());
    IconEntry farAway = entry;
    // An offset near the top of the 32-bit range must be refused as lying outside the file.
    farAway.imageOffset = 0xFFFFFFF0;
    EXPECT_TRUE(iconEntryImage(file, farAway).empty());
}

TEST(IconFile, ImageSizeComesFromTheImageItself) {
    // The directory says 48, the bitmap header 32 wide and 64 high (image and mask).
    std::string file = iconFile({{32, 32, 16}});
    // Bytes 6 and 7 are the first entry's width and height.
    file[6] = file[7] = 48;
    const ByteSet bytesOfFile = bytes(file);
    const IconEntry entry = readIconDirectory(bytesOfFile)->entries[0];
    std::optional<IconImageSize> size = iconImageSize(iconEntryImage(bytesOfFile, entry));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 32);
    EXPECT_EQ(size->height, 32);

    Picture p = patternPicture(20, 24);
    std::optional<IconImageSize> png = iconImageSize(bytes(pngFile(p)));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 20);
    EXPECT_EQ(png->height, 24);

    // Below 40 bytes, and not a PNG signature either.
    EXPECT_FALSE(iconImageSize(bytes(std::string(39, '\x28'))));  // shorter than a bitmap header
    // The first word is the header size, 0 here, which is below 40.
    EXPECT_FALSE(iconImageSize(bytes(std::string(40, '\0'))));    // header size 0
}

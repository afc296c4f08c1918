// UTF-8 to GBK and back. The same expectations run natively (iconv) and under
// Wine (code page 936), so the two packers cannot drift apart.
#include "packer/host/text_encoding.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <iconv.h>
#endif
#include <optional>
#include <string>
#include <vector>

namespace onesetup {
namespace {

TEST(PackerTextEncoding, ConvertsChineseTextAndPunctuation) {
    const struct {
        const char* utf8;
        const char* gbk;
    } cases[] = {
        {u8"中文", "\xD6\xD0\xCE\xC4"},
        {u8"安装。！：", "\xB0\xB2\xD7\xB0\xA1\xA3\xA3\xA1\xA3\xBA"},
        {u8"“引号”—…·", "\xA1\xB0\xD2\xFD\xBA\xC5\xA1\xB1\xA1\xAA\xA1\xAD\xA1\xA4"},
        {u8"€", "\x80"},
        {u8"ā é ü", "\xA8\xA1 \xA8\xA6 \xA8\xB9"},
        {"plain ASCII\r\n", "plain ASCII\r\n"},
    };
    for (const auto& c : cases) {
        const GbkConversion result = utf8ToGbk(c.utf8);
        EXPECT_FALSE(result.fault) << c.utf8;
        EXPECT_EQ(result.gbk, c.gbk) << c.utf8;
        EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8);
    }
}

TEST(PackerTextEncoding, NamesTheFirstCharacterWithoutGbkForm) {
    const struct {
        const char* utf8;
        std::size_t offset;
        char32_t codePoint;
    } cases[] = {
        {u8"ok 😀 then", 3, 0x1F600},  // outside the BMP
        {u8"中한", 3, 0xD55C},        // Hangul: not in GBK
        {u8"a\uE000", 1, 0xE000},     // private use: only Windows maps it, so both refuse
        {u8"₩", 0, 0x20A9},
    };
    for (const auto& c : cases) {
        const GbkConversion result = utf8ToGbk(c.utf8);
        ASSERT_TRUE(result.fault) << c.utf8;
        EXPECT_FALSE(result.fault->notUtf8);
        EXPECT_EQ(result.fault->offset, c.offset) << c.utf8;
        EXPECT_EQ(result.fault->codePoint, c.codePoint) << c.utf8;
    }
    // (Outside the macro: its stringized arguments must be GBK, and this is not.)
    const std::string smiley = u8"\"😀\" (U+1F600)";
    EXPECT_EQ(describeCharacter(0x1F600), smiley);
    EXPECT_EQ(describeCharacter(0x09), "U+0009");
}

// A licence with several characters without a GBK form: all of them at once,
// in order, up to bytes that are not UTF-8.
TEST(PackerTextEncoding, ListsEveryCharacterWithoutGbkForm) {
    const std::string text = u8"© 2026 中 ™\n• ok 😀";
    std::vector<char32_t> found;
    std::vector<std::size_t> offsets;
    for (const EncodingFault& f : gbkFaults(text)) {
        EXPECT_FALSE(f.notUtf8);
        found.push_back(f.codePoint);
        offsets.push_back(f.offset);
    }
    EXPECT_EQ(found, (std::vector<char32_t>{0xA9, 0x2122, 0x2022, 0x1F600}));
    EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 12, 16, 23}));

    const std::vector<EncodingFault> cut = gbkFaults(u8"™ a\xFF ©");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].offset, 5u);
    EXPECT_TRUE(cut[1].notUtf8);
    EXPECT_TRUE(gbkFaults(u8"中文 “引号”").empty());
}

// Every stand-in replaces a character that has no GBK form by text that has one.
TEST(PackerTextEncoding, StandInsReplaceOnlyWhatGbkLacksWithWhatItHas) {
    std::size_t standIns = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const char* standIn = gbkStandIn(c);
        if (standIn == nullptr) continue;
        ++standIns;
        EXPECT_TRUE(utf8ToGbk(utf8Encode(c)).fault) << "U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_FALSE(utf8ToGbk(standIn).fault) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_GE(standIns, 3u);
    const std::string licence = u8"© 2026 Example™ • 中文 😀 \xFF";
    const std::string expected = u8"(C) 2026 Example(TM) · 中文 😀 \xFF";
    EXPECT_EQ(withGbkStandIns(licence), expected);
}

TEST(PackerTextEncoding, RefusesBytesThatAreNotUtf8) {
    const struct {
        const char* bytes;
        std::size_t offset;
    } cases[] = {
        {"ab\xC3(", 2},           // a lead byte without its continuation
        {"\xC0\xAF", 0},          // overlong "/"
        {"x\xED\xA0\x80", 1},     // a surrogate
        {"\xD6\xD0\xCE\xC4", 0},  // GBK bytes given as if they were UTF-8
        {"\xE4\xB8", 0},          // cut short
    };
    for (const auto& c : cases) {
        const GbkConversion result = utf8ToGbk(c.bytes);
        ASSERT_TRUE(result.fault);
        EXPECT_TRUE(result.fault->notUtf8);
        EXPECT_EQ(result.fault->offset, c.offset);
        EXPECT_EQ(firstInvalidUtf8(c.bytes), c.offset);
    }
    EXPECT_FALSE(firstInvalidUtf8(u8"中文 ok"));
}

TEST(PackerTextEncoding, ShowsBytesThatAreNotGbkAsReplacementCharacters) {
    EXPECT_EQ(gbkToUtf8("a\xFF"
                        "b"),
              u8"a\uFFFDb");
    EXPECT_EQ(gbkToUtf8("\xD6\xD0\xD6"), u8"中\uFFFD");  // a lead byte at the very end
    EXPECT_EQ(gbkToUtf8("\xD6\x20"), u8"\uFFFD ");       // a lead byte before a byte that cannot follow it
}

#ifndef _WIN32
// The static Linux packer converts with tables built in from the host's
// iconv; this test program links glibc dynamically and asks iconv itself, for
// every GBK sequence and every character of the Basic Multilingual Plane.
TEST(PackerTextEncoding, BuiltInTablesAgreeWithIconvEverywhere) {
    iconv_t fromGbk = iconv_open("UTF-8", "GBK"), toGbk = iconv_open("GBK", "UTF-8");
    ASSERT_NE(fromGbk, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(toGbk, reinterpret_cast<iconv_t>(-1));
    const auto viaIconv = [](iconv_t cd, const std::string& in) -> std::optional<std::string> {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* inPtr = const_cast<char*>(in.data());
        char* outPtr = out;
        std::size_t inLeft = in.size(), outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::string(out, static_cast<std::size_t>(outPtr - out));
    };
    int differences = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF && differences < 10; ++trail) {
            // A lone byte (trail 0) and every pair; ASCII trails make two characters.
            const std::string gbk = trail == 0 ? std::string(1, static_cast<char>(lead))
                                               : std::string{static_cast<char>(lead), static_cast<char>(trail)};
            const std::optional<std::string> expected = viaIconv(fromGbk, gbk);
            if (expected && gbkToUtf8(gbk, NotGbk::Escape) != *expected) {
                ADD_FAILURE() << std::hex << "GBK " << lead << " " << trail;
                ++differences;
            }
        }
    }
    for (char32_t c = 0x80; c <= 0xFFFF && differences < 20; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string utf8 = utf8Encode(c);
        const GbkConversion ours = utf8ToGbk(utf8);
        std::optional<std::string> expected = viaIconv(toGbk, utf8);
        if (c >= 0xE000 && c <= 0xF8FF) expected.reset();  // private use: refused on both systems
        if (ours.fault.has_value() != !expected.has_value() || (expected && ours.gbk != *expected)) {
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c);
            ++differences;
        }
    }
    iconv_close(fromGbk);
    iconv_close(toGbk);
}
#endif

}  // namespace
}  // namespace onesetup

#include "core/system_text.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace onesetup {
namespace {

// Literals: "..." are GBK bytes at run time, L"..." UTF-16.
struct RoundTrip {
    std::string_view gbk;
    std::wstring_view wide;
};

TEST(SystemText, GbkAndUtf16RoundTrip) {
    const RoundTrip cases[] = {
        {"", L""},
        {"Setup.exe", L"Setup.exe"},
        {"说明.txt", L"说明.txt"},
        {"C:\\Program Files\\软件\\", L"C:\\Program Files\\软件\\"},
        // The second byte of 乗 (81 5C) is a backslash: it stays inside the character.
        {"乗\\a", L"乗\\a"},
        {"\x80", L"\u20ac"},  // the euro sign, code page 936's single byte 0x80
        {"·—“”①ā", L"·—“”①ā"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(wideFromGbk(c.gbk).view(), c.wide) << c.gbk;
        const std::optional<std::string> back = gbkFromWide(c.wide);
        ASSERT_TRUE(back.has_value()) << c.gbk;
        EXPECT_EQ(*back, c.gbk);
    }
}

TEST(SystemText, GbkAsUtf8) {
    EXPECT_EQ(utf8FromGbk("正在解压完毕！"), u8"正在解压完毕！");
    EXPECT_EQ(utf8FromGbk("C:\\a\x80"), "C:\\a\xE2\x82\xAC");
    EXPECT_EQ(utf8FromGbk(""), "");
}

TEST(SystemText, StopsAtTheFirstZero) {
    EXPECT_EQ(wideFromGbk("安装\0后"sv).view(), L"安装");
    EXPECT_EQ(gbkFromWide(L"安装\0后"sv), std::optional<std::string>("安装"));
}

TEST(SystemText, CharactersWithoutAGbkFormGiveNothing) {
    // Each would become a different name with '?' or a look-alike letter in it.
    const std::wstring_view cases[] = {
        L"C:\\Users\\Zo\u00eb\\Apps",  // ë: best fit would make it "Zoe"
        L"\u2713",                     // ✓
        L"\ud55c\uae00",               // Hangul
        L"a\U0001F600b",               // outside the basic plane
        L"\u00a0",                     // no-break space: best fit would make it a space
        L"C:\\T\u00b2",                // superscript two: best fit would make it "C:\T2", another folder
        L"C:\\\u00aaB",                // feminine ordinal: best fit would make it "C:\aB"
    };
    for (const std::wstring_view wide : cases) {
        EXPECT_FALSE(gbkFromWide(wide).has_value()) << wide.size();
        EXPECT_FALSE(gbkTextFromWide(wide).has_value());
    }
}

TEST(SystemText, InvalidGbkBytesStillConvertAndDoNotComeBackTheSame) {
    const std::string_view cases[] = {"\x81", "a\xff\xfe", "\x81\x20z"};
    for (const std::string_view gbk : cases) {
        const WideText wide = wideFromGbk(gbk);
        EXPECT_FALSE(wide.empty());
        const std::optional<std::string> back = gbkFromWide(wide.view());
        EXPECT_TRUE(!back.has_value() || *back != gbk);
    }
}

}  // namespace
}  // namespace onesetup

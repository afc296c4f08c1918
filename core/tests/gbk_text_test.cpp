/*
 * Checks the byte-oriented GBK text helpers through tables of cases: text that stops at a zero
 * byte, comparison, joining, cutting by byte counts, searching that matches only where a character
 * begins, splitting, number formatting and extraction between markers. Positions passed to and
 * returned by the search helpers are 1-based byte offsets, and -1 means not found. Each table row
 * carries a label or its inputs, so a failing check names its case.
 */
#include "core/gbk_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/tests/test_values.h"

using namespace std::literals;

namespace onesetup {
namespace {

// "乗" is 81 5C in GBK: its second byte is a backslash.
const char* const trailBackslash = "\x81\x5c";

TEST(GbkText, StopsAtTheFirstZeroByteAndTreatsAbsentAsEmpty) {
    // Embedded zeros end the text, and an absent pointer or an absent buffer with a nonzero length
    // gives empty text instead of failing.
    EXPECT_EQ(GbkText::fromBytes("A\0B"sv), GbkText("A"));
    EXPECT_TRUE(GbkText::fromBytes("\0A"sv).empty());
    EXPECT_TRUE(GbkText(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(GbkText::fromBytes(nullptr, 5).empty());
    EXPECT_EQ(textLength("安装数据"), 8);  // GBK: two bytes per character
}

// The expected value is exactly -1, 0 or 1, so compareText must return just the sign and not any
// negative or positive number; a null a stands for absent text.
struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(GbkText, CompareTextIsByteWiseUnsignedAndCaseSensitive) {
    // Absent text compares equal to empty text. "\x80" sorts above "a" only because bytes are
    // compared as unsigned: read as a signed char it would be negative.
    const CompareCase cases[] = {
        {nullptr, "", 0},  {"", "", 0},    {"abc", "abc", 0},
        {"a", "b", -1},    {"b", "a", 1},  {"ab", "abc", -1},  // the shorter beginning is smaller
        {"abc", "ab", 1},  {"A", "a", -1}, {"\x80", "a", 1},   // bytes compare as unsigned values
        {"安装", "安", 1},
    };
    for (const CompareCase& c : cases) {
        // The absent operand is printed as "(absent)" because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(compareText(c.a, c.b), c.expected) << (c.a ? c.a : "(absent)") << " vs " << c.b;
    }
}

TEST(GbkText, ConcatSkipsEmptyParts) {
    // An empty part and a null part both add nothing, and joining no parts gives empty text.
    EXPECT_EQ(concatText({"a", "", nullptr, "b"}), GbkText("ab"));
    EXPECT_TRUE(concatText({}).empty());
    EXPECT_TRUE(concatText({"", ""}).empty());
}

struct CutCase {
    const char* name;
    GbkText result;
    const char* expected;
};

TEST(GbkText, CuttingCountsBytesAndClampsToTheText) {
    // Counts are in bytes, so taking 1 byte of a two-byte character leaves its lone lead byte.
    // midText's start is 1-based, and a start of 0 or below gives empty text instead of being
    // raised to 1. The count is clamped to the end without overflow: start 3 with INT_MAX gives
    // "cdef".
    const CutCase cases[] = {
        {"left 2", leftText("abcd", 2), "ab"},
        {"left past the end", leftText("abcd", 10), "abcd"},
        {"left 0", leftText("abcd", 0), ""},
        {"left negative", leftText("abcd", -1), ""},
        {"left splits a character", leftText("安", 1), "\xb0"},
        {"right 1 is the last byte", rightText("C:\\x\\", 1), "\\"},
        {"right past the end", rightText("abcd", 10), "abcd"},
        {"right 0", rightText("abcd", 0), ""},
        {"right negative", rightText("abcd", -3), ""},
        {"mid", midText("abcdef", 2, 3), "bcd"},
        {"mid start 0", midText("abcdef", 0, 3), ""},
        {"mid start negative", midText("abcdef", -1, 3), ""},
        {"mid runs to the end", midText("abcdef", 6, 5), "f"},
        {"mid start past the end", midText("abcdef", 7, 1), ""},
        {"mid count 0", midText("abcdef", 2, 0), ""},
        {"mid count negative", midText("abcdef", 2, -1), ""},
        {"mid of empty", midText("", 1, 1), ""},
        {"mid huge count", midText("abcdef", 3, INT_MAX), "cdef"},
    };
    for (const CutCase& c : cases) EXPECT_EQ(c.result, GbkText(c.expected)) << c.name;
}

// start is where the search begins and expected is the match position or -1; the reverse-search
// rows leave start at 0, which they do not use.
struct FindCase {
    const char* name;
    GbkText searched;
    GbkText sought;
    std::int32_t start;
    std::int32_t expected;
};

TEST(GbkText, FindTextMatchesOnlyAtCharacterStarts) {
    // A plain byte search would find this 0x5C at position 3, where it is the trail byte of a
    // two-byte character.
    const GbkText backslashInside = concatText({"a", trailBackslash, "b"});  // 61 81 5C 62
    // Starts below 1 count as 1, and a start past the end gives -1. An empty sought matches at 1
    // whatever the start, as long as the start lies inside the text: start 5 gives 1, while start
    // 11 on 10 bytes, or empty text, gives -1. A search that begins on a trail byte treats it as a
    // character start, so "\xb2a" is found at 2.
    const FindCase cases[] = {
        {"first", "abcabc", "c", 1, 3},
        {"from a start", "abcabc", "c", 4, 6},
        {"start 0 counts as 1", "abcabc", "c", 0, 3},
        {"negative start counts as 1", "abcabc", "c", -5, 3},
        {"start on the match", "abcabc", "c", 6, 6},
        {"start past the end", "abcabc", "c", 7, -1},
        {"at the very end", "xyzabc", "abc", 1, 4},
        {"only a beginning at the end", "xyzab", "abc", 1, -1},
        {"longer than the text", "abc", "abcd", 1, -1},
        {"case-sensitive", "ABC", "b", 1, -1},
        {"empty sought", "abc", "", 1, 1},
        {"empty sought from 5 gives 1", "0123456789", "", 5, 1},
        {"empty sought, empty range", "0123456789", "", 11, -1},
        {"empty sought in empty text", "", "", 1, -1},
        {"backslash only inside a character", backslashInside, "\\", 1, -1},
        {"backslash after such a character", concatText({backslashInside, "\\"}), "\\", 1, 5},
        {"backslash between characters", "C:\\安装\\x", "\\", 1, 3},
        {"straddling two characters", "安装", "\xb2\xd7", 1, -1},
        {"two-byte sought", "数据安装", "安装", 1, 5},
        {"the range starts a character",
         "\xb0\xb2"
         "a",
         "\xb2"
         "a",
         2, 2},
    };
    for (const FindCase& c : cases) EXPECT_EQ(findText(c.searched, c.sought, c.start), c.expected) << c.name;
    EXPECT_EQ(findText("abcabc", "c"), findText("abcabc", "c", 1));
}

TEST(GbkText, FindTextReverseGivesTheLastMatchAtACharacterStart) {
    // The result is the last match that begins a character: in "aaa", "aa" is found at 2, so
    // overlapping matches count. A trailing 0x5C that ends a two-byte character is skipped in
    // favour of the earlier backslash at 2.
    const FindCase cases[] = {
        {"last backslash", "C:\\Program Files\\Sample", "\\", 0, 17},
        {"trailing 5C is part of a character", concatText({"a\\", trailBackslash}), "\\", 0, 2},
        {"backslash after the character", concatText({trailBackslash, "a\\"}), "\\", 0, 4},
        {"overlapping matches", "aaa", "aa", 0, 2},
        {"not found", "abc", "x", 0, -1},
        {"empty sought", "abc", "", 0, 1},
        {"empty text", "", "\\", 0, -1},
        {"empty both", "", "", 0, -1},
    };
    for (const FindCase& c : cases) EXPECT_EQ(findTextReverse(c.searched, c.sought), c.expected) << c.name;
}

struct SplitCase {
    const char* name;
    GbkText text;
    GbkText delimiter;
    std::vector<GbkText> expected;
};

TEST(GbkText, SplitTextKeepsInnerEmptyItemsButNoEmptyLastOne) {
    // A delimiter at the very end closes the last item without opening an empty one, but only one:
    // "a,b,," still yields a trailing empty item. Empty text gives no items, while an empty
    // delimiter gives the whole text as one item.
    const SplitCase cases[] = {
        {"inner and trailing delimiters", "a,,b,", ",", {"a", "", "b"}},
        {"delimiter at the start", ",a", ",", {"", "a"}},
        {"only a delimiter", ",", ",", {""}},
        {"two at the end", "a,b,,", ",", {"a", "b", ""}},
        {"no delimiter", "abc", ",", {"abc"}},
        {"empty text", "", ",", {}},
        {"empty delimiter", "abc", "", {"abc"}},
        {"long delimiter", "a::b:c", "::", {"a", "b:c"}},
        {"kill list", "Sample.exe,SampleTray.exe", ",", {"Sample.exe", "SampleTray.exe"}},
        {"5C inside a character is no delimiter", concatText({trailBackslash, "\\b"}), "\\", {trailBackslash, "b"}},
        {"shortcut fields", "a\\b.exe||说明", "|", {"a\\b.exe", "", "说明"}},
    };
    for (const SplitCase& c : cases) {
        const TextList items = splitText(c.text, c.delimiter);
        EXPECT_EQ(items, c.expected) << c.name;
        EXPECT_EQ(itemCount(items), static_cast<std::int32_t>(c.expected.size())) << c.name;
    }
}

TEST(GbkText, IntToTextWritesSignedDecimal) {
    // INT32_MIN must format too, although its magnitude does not fit in a positive int32.
    EXPECT_EQ(intToText(0), GbkText("0"));
    EXPECT_EQ(intToText(42), GbkText("42"));
    EXPECT_EQ(intToText(-1), GbkText("-1"));
    EXPECT_EQ(intToText(INT32_MAX), GbkText("2147483647"));
    EXPECT_EQ(intToText(INT32_MIN), GbkText("-2147483648"));
}

TEST(GbkText, TextBetweenFindsMarkersAtCharacterStarts) {
    // The fourth argument picks the occurrence of the start marker. content receives the 1-based
    // position where the value begins, or -1: "<a>" spans bytes 1 to 3, so "xyz" begins at 4.
    std::int32_t content = 0;
    EXPECT_EQ(textBetween("<a>xyz</a>", "<a>", "</a>", 1, &content), GbkText("xyz"));
    EXPECT_EQ(content, 4);

    // The first "<" is the second byte of a two-byte character, so the value is "y".
    EXPECT_EQ(textBetween("\xb0<a>x</a><a>y</a>", "<a>", "</a>", 1, &content), GbkText("y"));
    // The "<a>" that counts spans bytes 10 to 12, so "y" begins at 13.
    EXPECT_EQ(content, 13);

    EXPECT_EQ(textBetween("<a></a>", "<a>", "</a>", 1, &content), GbkText(""));
    EXPECT_EQ(content, 4);
    // An empty value still reports its position, but a missing end marker, or a start marker in a
    // different case, reports -1 with empty text.
    EXPECT_EQ(textBetween("<a>xyz", "<a>", "</a>", 1, &content), GbkText(""));
    EXPECT_EQ(content, -1);
    EXPECT_EQ(textBetween("<A>x</A>", "<a>", "</a>", 1, &content), GbkText(""));
    EXPECT_EQ(content, -1);
    // The second "<a>" spans bytes 9 to 11, so "2" begins at 12.
    EXPECT_EQ(textBetween("<a>1</a><a>2</a>", "<a>", "</a>", 2, &content), GbkText("2"));
    EXPECT_EQ(content, 12);
    EXPECT_EQ(textBetween("<a>1</a>", "<a>", "</a>"), GbkText("1"));
}

}  // namespace
}  // namespace onesetup

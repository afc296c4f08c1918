/*
 * Tests the ByteSet helpers. findBytes, midBytes and bytesBetween count positions from 1 and
 * return -1 for not found. findFirstOfEach, and FirstOccurrences fed in pieces, search many
 * needles in one pass and are checked against findBytes. The byte scan runs with and without SSE2.
 * Conversion to text stops at the first zero byte. readFromBytes reads little-endian integers and
 * texts by type. Copies and sections share their bytes, and a view keeps its owner alive.
 */
#include "core/byte_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "core/tests/test_values.h"

using namespace std::literals;

namespace onesetup {
namespace {

// One findBytes case: the searched and sought bytes, a 1-based start, and the expected 1-based
// position or -1.
struct FindBytesCase {
    const char* name;
    std::string_view searched;
    std::string_view sought;
    std::int32_t start;
    std::int32_t expected;
};

TEST(ByteSet, FindBytesConsidersEveryBytePosition) {
    // Positions are 1-based: "bc" in "abcabc" is at 2, and from start 3 the next one is at 5. A
    // start below 1 counts as 1, a start past the end gives -1, and an empty sought gives -1
    // rather than a match. Matching is byte by byte, so a match that straddles two-byte characters
    // still counts.
    const FindBytesCase cases[] = {
        {"first", "abcabc"sv, "bc"sv, 1, 2},
        {"from a start", "abcabc"sv, "bc"sv, 3, 5},
        {"start on the last byte", "abcabc"sv, "c"sv, 6, 6},
        {"start 0 counts as 1", "abcabc"sv, "bc"sv, 0, 2},
        {"negative start counts as 1", "abcabc"sv, "bc"sv, INT_MIN, 2},
        {"start past the end", "abcabc"sv, "c"sv, 7, -1},
        {"at the very end", "xyzabc"sv, "abc"sv, 1, 4},
        {"only a beginning at the end", "xyzab"sv, "abc"sv, 1, -1},
        {"as long as the searched bytes", "abc"sv, "abc"sv, 1, 1},
        {"longer than the searched bytes", "ab"sv, "abc"sv, 1, -1},
        {"empty sought", "abc"sv, ""sv, 1, -1},
        {"empty searched", ""sv, "a"sv, 1, -1},
        {"zero bytes are ordinary bytes", "a\0b\0c"sv, "\0c"sv, 1, 4},
        {"inside a two-byte character", "\xb0\xb2\xd7\xb0"sv, "\xb2\xd7"sv, 1, 2},
        {"first byte repeats before the match", "aaab"sv, "ab"sv, 1, 3},
        {"partial match then a real one", "<安<安装>"sv, "<安装>"sv, 1, 4},
        // Needles of four bytes and more take another search path.
        {"long: at the very end", "xyz<tag>"sv, "<tag>"sv, 1, 4},
        {"long: only a beginning at the end", "xyz<tag"sv, "<tag>"sv, 1, -1},
        {"long: from a start", "<tag><tag>"sv, "<tag>"sv, 2, 6},
        {"long: start on the match", "<tag><tag>"sv, "<tag>"sv, 6, 6},
        {"long: start one past the match", "<tag><tag>"sv, "<tag>"sv, 7, -1},
        {"long: same as the searched bytes", "<tag>"sv, "<tag>"sv, 1, 1},
        {"long: with zero bytes", "\0\0\0\1\0\0\0\2"sv, "\0\0\0\2"sv, 1, 5},
    };
    for (const FindBytesCase& c : cases) {
        EXPECT_EQ(findBytes(bytesOf(c.searched), bytesOf(c.sought), c.start), c.expected) << c.name;
    }
    const ByteSet h = bytesOf("abcabc");
    const ByteSet s = bytesOf("c");
    // Omitting the start behaves the same as start 1.
    EXPECT_EQ(findBytes(h, s), findBytes(h, s, 1));
}

// The one-pass search must give exactly what a findBytes per needle gives:
// needles of mixed lengths, one the beginning of another, overlapping hits,
// hits at the very end, absent and empty needles, over GBK-like bytes. Needles
// that all begin with one byte, as tags do, are searched another way, sixteen
// bytes at a time: runs of filler put their hits at every place in a block.
TEST(ByteSet, FindFirstOfEachGivesWhatFindBytesGivesForEveryNeedle) {
    // The needle sets include an empty needle and needles that are beginnings of others. In the
    // third set every needle begins with '<', which takes the other search path.
    const std::vector<std::string> needleSets[] = {
        {"<安装数据>", "</安装数据>", "<安装", "<软件名称>", "</软件名称>", "名称>", "", "ab", "<<a"},
        {"<安装数据>", "</安装数据>", "<安装", "<软件名称>", "</软件名称>", "", "<<a"},
        {"</安装数据>", "<a", "<"},
    };
    const std::string pieces[] = {
        "<", "/", ">", "a", "b", "安装", "数据", "软件", "名称", std::string(1, '\0'), "x", std::string(29, 'x')};
    for (const std::vector<std::string>& needleTexts : needleSets) {
        std::vector<ByteSet> needles;
        for (const std::string& n : needleTexts) needles.push_back(bytesOf(n));
        // A fixed linear congruential generator makes the haystacks repeatable. round % 40 pieces
        // are drawn, so rounds 0, 40 and so on search an empty haystack.
        std::uint32_t state = 12345;
        for (int round = 0; round < 600; ++round) {
            std::string searched;
            const int count = round % 40;
            for (int i = 0; i < count; ++i) {
                state = state * 1103515245u + 12345u;
                searched += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
            }
            const ByteSet haystack = bytesOf(searched);
            const std::vector<std::int32_t> found = findFirstOfEach(haystack, needles);
            ASSERT_EQ(found.size(), needles.size());
            // Taken in pieces, needles straddle the pieces' ends; a shift may jump past one.
            FirstOccurrences inPieces(haystack, needles);
            const std::size_t piece = static_cast<std::size_t>(round % 7 + 1);
            // The ends grow in steps of 1 to 7 bytes, and the last one reaches at least the
            // haystack's size. For example, size 10 and step 4 give the ends 4, 8 and 12.
            for (std::size_t end = piece; end < haystack.size() + piece; end += piece) inPieces.searchUpTo(end);
            for (std::size_t i = 0; i < needles.size(); ++i) {
                EXPECT_EQ(found[i], findBytes(haystack, needles[i]))
                    << "needle " << needleTexts[i] << " in " << searched;
                EXPECT_EQ(inPieces.found()[i], found[i]) << "pieces of " << piece << ", needle " << needleTexts[i];
            }
        }
    }
    // A needle of one byte: nothing after its first byte to judge a beginning by.
    EXPECT_EQ(findFirstOfEach(bytesOf("xa<tag>b"), {bytesOf("b"), bytesOf("<tag>"), bytesOf("a")}),
              (std::vector<std::int32_t>{8, 3, 2}));
    // With no needles the result is an empty vector; with an empty haystack each needle gets -1.
    EXPECT_EQ(findFirstOfEach(bytesOf("abc"), {}), std::vector<std::int32_t>{});
    EXPECT_EQ(findFirstOfEach(ByteSet(), {bytesOf("a")}), std::vector<std::int32_t>{-1});
}

// The scan that the tag search stands on: the first place of the byte, in
// every place of the 32-byte rounds and of the bytes left after them, from
// every start, with and without SSE2, and where the byte comes twice.
TEST(ByteScan, FindsTheFirstPlaceOfTheByte) {
    // Every case runs with the plain scanner and with whatever bytesScanner() returns.
    for (const ByteScanner scanner : {ByteScanner::Plain, bytesScanner()}) {
        // Sizes up to 70 cover two 32-byte rounds and up to 6 bytes left after them.
        for (std::size_t size = 0; size <= 70; ++size) {
            for (std::size_t place = 0; place <= size; ++place) {  // place == size: not there
                std::vector<std::uint8_t> bytes(size, 'x');
                if (place < size) bytes[place] = '<';
                if (place + 17 < size) bytes[place + 17] = '<';
                const std::size_t second = place + 17 < size ? place + 17 : size;
                for (std::size_t from = 0; from <= std::min<std::size_t>(size, 3); ++from) {
                    // findByteIn counts from 0 and returns the size when the byte is absent. For
                    // example, size 20, place 2 and from 3 skip the first '<' and give the second
                    // at 19.
                    const std::size_t expected = from <= place ? place : second;
                    EXPECT_EQ(findByteIn(scanner, bytes.data(), from, size, '<'), expected)
                        << "size " << size << ", place " << place << ", from " << from;
                }
            }
        }
    }
}

// midBytes takes a 1-based start and a length. A start below 1 becomes 1 while the length is kept,
// so (0, 3) gives "abc". The length is clipped at the end, so (5, 10) gives "ef". A zero or
// negative length gives empty.
TEST(ByteSet, MidBytesMovesAStartBelowOneToTheFirstByte) {
    const ByteSet b = bytesOf("abcdef");
    EXPECT_EQ(asString(midBytes(b, 0, 3)), "abc");
    EXPECT_EQ(asString(midBytes(b, INT_MIN, 2)), "ab");
    EXPECT_EQ(asString(midBytes(b, 2, 3)), "bcd");
    EXPECT_EQ(asString(midBytes(b, 5, 10)), "ef");
    EXPECT_EQ(asString(midBytes(b, 3, INT_MAX)), "cdef");
    EXPECT_TRUE(midBytes(b, 7, 1).empty());
    // Extreme starts and lengths must not overflow.
    EXPECT_TRUE(midBytes(b, INT_MAX, INT_MAX).empty());
    EXPECT_TRUE(midBytes(b, 2, 0).empty());
    EXPECT_TRUE(midBytes(b, 2, -1).empty());
    EXPECT_TRUE(midBytes(ByteSet(), 1, 1).empty());
}

TEST(ByteSet, ConvertingToTextStopsAtTheFirstZeroByte) {
    EXPECT_EQ(bytesToText(bytesOf("A\0B"sv)), GbkText("A"));
    EXPECT_TRUE(bytesToText(bytesOf("\0A"sv)).empty());
    EXPECT_TRUE(bytesToText(ByteSet()).empty());
    EXPECT_EQ(asString(textToBytes("安装")), "安装"s);
    // textToBytes adds no terminating zero.
    EXPECT_EQ(byteLength(textToBytes("ab")), 2);  // no terminating zero
    EXPECT_TRUE(textToBytes("").empty());
}

TEST(ByteSet, EqualityAndJoining) {
    EXPECT_TRUE(bytesEqual(ByteSet(), bytesOf("")));
    EXPECT_TRUE(bytesEqual(bytesOf("a\0b"sv), bytesOf("a\0b"sv)));
    EXPECT_FALSE(bytesEqual(bytesOf("a\0b"sv), bytesOf("a\0c"sv)));
    EXPECT_FALSE(bytesEqual(bytesOf("ab"), bytesOf("abc")));

    EXPECT_TRUE(concatBytes({ByteSet(), ByteSet()}).empty());
    EXPECT_TRUE(concatBytes({}).empty());
    // Empty parts add nothing, and zero bytes inside the parts are kept.
    EXPECT_EQ(asString(concatBytes({bytesOf("a\0"sv), ByteSet(), bytesOf("b")})), "a\0b"s);
    EXPECT_EQ(asString(concatBytes({ByteSet(), bytesOf("only")})), "only");
}

TEST(ByteSet, ZeroBytes) {
    EXPECT_EQ(asString(zeroBytes(3)), "\0\0\0"s);
    EXPECT_TRUE(zeroBytes(0).empty());
    // A negative count gives empty, as zero does.
    EXPECT_TRUE(zeroBytes(-1).empty());
}

struct ReadIntCase {
    std::string_view bytes;
    std::int32_t expected;
};

// Type 3 reads up to four bytes little-endian and treats missing bytes as zero, so three 0xff
// bytes give 0x00ffffff, not -1. A fifth byte is ignored.
TEST(ByteSet, ReadFromBytesType3IsLittleEndianWithMissingBytesZero) {
    const ReadIntCase cases[] = {
        {"\x09\x00"sv, 9},
        {""sv, 0},
        {"\x01"sv, 1},
        {"\x01\x02\x03\x04\x05"sv, 0x04030201},
        {"\xff\xff\xff\xff"sv, -1},
        {"\x00\x00\x00\x80"sv, INT32_MIN},
        {"\xff\xff\xff"sv, 0x00ffffff},
    };
    for (const ReadIntCase& c : cases) {
        EXPECT_EQ(std::get<std::int32_t>(readFromBytes(bytesOf(c.bytes), 3)), c.expected) << c.bytes.size();
    }
}

TEST(ByteSet, ReadFromBytesType10IsTheTextUpToTheFirstZero) {
    EXPECT_EQ(std::get<GbkText>(readFromBytes(bytesOf("ab\0c"sv), 10)), GbkText("ab"));
    EXPECT_EQ(std::get<GbkText>(readFromBytes(bytesOf("abc"sv), 10)), GbkText("abc"));
    EXPECT_TRUE(std::get<GbkText>(readFromBytes(ByteSet(), 10)).empty());
    // Type 7 gives the int32 0 for these bytes.
    EXPECT_EQ(std::get<std::int32_t>(readFromBytes(bytesOf("abcd"), 7)), 0);
}

struct BetweenCase {
    const char* name;
    std::string_view source;
    std::int32_t start;
    std::string_view expected;
    std::int32_t expectedContent;
};

// The content value is the 1-based position of the value's first byte, or -1 when there is no
// value. For example, "<a>xyz</a>" gives 4. Start 2 skips the first "<a>", so the value is found
// after the next "<a>" at 9 and starts at 12.
TEST(ByteSet, BytesBetweenTakesTheFirstStartMarkerAndTheNextEndMarker) {
    const BetweenCase cases[] = {
        {"value", "<a>xyz</a>"sv, 1, "xyz"sv, 4},
        {"empty value", "<a></a>"sv, 1, ""sv, 4},
        {"no end marker", "<a>xyz"sv, 1, ""sv, -1},
        {"no start marker", "xyz</a>"sv, 1, ""sv, -1},
        {"a second start marker is part of the value", "<a>1<a>2</a>"sv, 1, "1<a>2"sv, 4},
        {"an end marker before the start is ignored", "</a><a>v</a>"sv, 1, "v"sv, 8},
        {"the first value wins", "<a>1</a><a>2</a>"sv, 1, "1"sv, 4},
        {"from a start position", "<a>1</a><a>2</a>"sv, 2, "2"sv, 12},
        {"zero bytes are kept", "<a>\0x\0</a>"sv, 1, "\0x\0"sv, 4},
        {"an end marker inside the value ends it", "<a>x</a>y</a>"sv, 1, "x"sv, 4},
    };
    for (const BetweenCase& c : cases) {
        std::int32_t content = 0;
        const ByteSet value = bytesBetween(bytesOf(c.source), bytesOf("<a>"), bytesOf("</a>"), c.start, &content);
        EXPECT_EQ(asString(value), c.expected) << c.name;
        EXPECT_EQ(content, c.expectedContent) << c.name;
    }
}

TEST(ByteSet, BytesBetweenSearchesTheEndMarkerBehindTheStartMarker) {
    // "aba": the end marker "ba" overlaps the start marker "ab" and does not count.
    std::int32_t content = 0;
    // The start marker "ab" is found at 1, and the end marker is sought only from 3 on. The "ba"
    // at 2 therefore does not count, and content is -1 even though the start marker was found.
    EXPECT_TRUE(bytesBetween(bytesOf("aba"), bytesOf("ab"), bytesOf("ba"), 1, &content).empty());
    EXPECT_EQ(content, -1);
    EXPECT_EQ(asString(bytesBetween(bytesOf("ab>ba"), bytesOf("ab"), bytesOf("ba"))), ">");
}

TEST(ByteSet, SectionsAndCopiesShareTheBytes) {
    const ByteSet whole = bytesOf("0123456789<a>value</a>");
    const ByteSet copy = whole;  // NOLINT: the copy is the point
    // The copy shares the same bytes as the original.
    EXPECT_EQ(copy.data(), whole.data());
    // midBytes start 3 is 1-based, so the section starts at data() + 2. The value after
    // "0123456789<a>" starts 13 bytes in.
    EXPECT_EQ(midBytes(whole, 3, 4).data(), whole.data() + 2);
    EXPECT_EQ(bytesBetween(whole, bytesOf("<a>"), bytesOf("</a>")).data(), whole.data() + 13);
    // slice takes a 0-based offset and clips the length: from 20 only 2 of the 22 bytes remain.
    // Starting at the end, or at SIZE_MAX, gives empty.
    EXPECT_EQ(whole.slice(20, 100).size(), 2u);
    EXPECT_TRUE(whole.slice(22, 1).empty());
    EXPECT_TRUE(whole.slice(SIZE_MAX, SIZE_MAX).empty());
}

// The view holds the shared_ptr owner. A section taken from it keeps the owner alive after both
// the view and the last outside pointer are gone, and releasing the section frees it.
TEST(ByteSet, AViewKeepsItsOwnerAliveAndASectionOutlivesItsSource) {
    auto owner = std::make_shared<std::string>("mapped bytes");
    std::weak_ptr<std::string> watch = owner;
    ByteSet section;
    {
        const ByteSet view = ByteSet::view(owner, reinterpret_cast<const std::uint8_t*>(owner->data()), owner->size());
        owner.reset();
        // Position 8 is 1-based, so it skips "mapped " (7 bytes) and takes "bytes".
        section = midBytes(view, 8, 5);
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(asString(section), "bytes");
    section = ByteSet();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace onesetup

// Text conversion between UTF-8 and GBK, the encoding guess, and the core's
// GBK text operations.
#include "core/gbk_text.h"
#include "packer/host/text_encoding.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace onesetup;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both ways of treating bytes that are not GBK must give valid UTF-8.
    for (NotGbk mode : {NotGbk::Replace, NotGbk::Escape}) {
        fuzz::require(!firstInvalidUtf8(gbkToUtf8(bytes, mode)), "GBK converts to valid UTF-8");
    }
    const GbkConversion gbk = utf8ToGbk(bytes);
    if (!gbk.fault) {
        // A conversion with no fault proves that the input was valid UTF-8.
        fuzz::require(!firstInvalidUtf8(bytes), "only UTF-8 converts to GBK");
    } else if (!gbk.fault->notUtf8) {
        // A fault not caused by invalid UTF-8 carries a code point, which describeCharacter is run
        // on.
        describeCharacter(gbk.fault->codePoint);
    }
    guessEncoding(bytes);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        utf8DecodeAt(bytes, at, &length);
        // A length of 0 would leave the loop stuck in place; a length within 1 to 4 always moves
        // it on.
        fuzz::require(length >= 1 && length <= 4, "a decoded character takes 1 to 4 bytes");
        at += length;
    }

    // The core's operations on the bytes as GBK text (up to the first zero byte).
    const GbkText text = GbkText::fromBytes(std::string(bytes));
    const std::size_t half = size / 2;
    // The marker is 0 to 3 bytes long: a size of 11 gives half 5 and a 1-byte marker.
    const GbkText marker = GbkText::fromBytes(std::string(bytes.substr(0, half % 4)));
    textLength(text);
    findText(text, marker);
    findTextReverse(text, marker);
    itemCount(splitText(text, marker));
    // The derived arguments can be negative: a size of 1 gives midText(text, -2, 0), and a size of
    // 0 gives (-2, -1).
    midText(text, static_cast<std::int32_t>(half) - 2, static_cast<std::int32_t>(size % 7) - 1);
    leftText(text, static_cast<std::int32_t>(half) - 1);
    rightText(text, static_cast<std::int32_t>(size % 5) - 1);
    textBetween(text, marker, GbkText::fromBytes(std::string(bytes.substr(half, 2))));
    return 0;
}

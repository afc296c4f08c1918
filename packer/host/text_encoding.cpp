/*
 * Converts text between UTF-8, UTF-16 and GBK (code page 936), and checks UTF-8 for what GBK
 * cannot hold. Every UTF-8 reader goes through the strict decodeUtf8. The GBK lookups use the
 * Windows code page conversions on Windows and the built-in tables elsewhere, and both directions
 * treat the private use area as having no GBK form. The checks stop at the first invalid UTF-8,
 * while utf8DecodeAt, withGbkStandIns and utf8ToUtf16 step over each bad byte one at a time.
 */
#include "packer/host/text_encoding.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include "packer/host/gbk_tables.h"
#endif

namespace onesetup {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one strict UTF-8 sequence (no overlong forms, no surrogates, at most
// U+10FFFF). Returns its length, or 0 when the bytes are not UTF-8.
std::size_t decodeUtf8(std::string_view text, std::size_t offset, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char b0 = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    // Leads C0 and C1 fall to the final else, since they could only start overlong two-byte forms;
    // F5 and above are refused there too.
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, codePoint = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, codePoint = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, codePoint = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and nothing is read past it.
    if (text.size() - offset < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // The minimum catches overlong forms the lead check lets through: E0 80 80 decodes to 0, below
    // 0x800, and F4 90 80 80 gives 0x110000, above the limit.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Treated as having no GBK form in both directions, by utf8ToGbk, gbkFaults and gbkToUtf8.
bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

#ifdef _WIN32

// The GBK bytes of one character, or nothing when code page 936 has none.
std::optional<std::string> gbkOfCharacter(char32_t c) {
    if (c > 0xFFFF) return std::nullopt;  // GBK holds nothing outside the BMP
    const wchar_t wide = static_cast<wchar_t>(c);
    char out[4];
    BOOL usedDefault = FALSE;
    // With no best-fit mapping and usedDefault checked, a character without an exact GBK form
    // fails instead of turning into a look-alike or the default character.
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, out, sizeof out, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(n));
}

std::optional<char32_t> characterOfGbk(std::string_view bytes) {
    wchar_t wide[2];
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide, 2);
    // Anything other than exactly one UTF-16 unit gives nothing, including an invalid sequence
    // that MB_ERR_INVALID_CHARS refuses.
    if (n != 1) return std::nullopt;
    return static_cast<char32_t>(wide[0]);
}

#else

// The tables of the host's iconv, built in: a static program cannot load
// iconv's converters (packer/host/gbk_tables.h).
std::optional<std::string> gbkOfCharacter(char32_t c) {
    if (c > 0xFFFF) return std::nullopt;  // GBK holds nothing outside the BMP
    const std::uint16_t gbk = gbkOfUnicode[c];
    if (gbk == 0) return std::nullopt;
    // Entries below 0x100 are one byte; the others hold the lead in the high byte, which is
    // written first.
    if (gbk < 0x100) return std::string(1, static_cast<char>(gbk));
    return std::string{static_cast<char>(gbk >> 8), static_cast<char>(gbk & 0xFF)};
}

std::optional<char32_t> characterOfGbk(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::uint16_t c = 0;
    if (bytes.size() == 1 && byte(0) >= 0x80) {
        c = gbkSingleByte[byte(0) - 0x80];
    } else if (bytes.size() == 2 && byte(0) >= 0x81 && byte(0) <= 0xFE && byte(1) >= 0x40 && byte(1) <= 0xFE) {
        // Each lead has 191 trail slots, 0x40 through 0xFE, so lead 82 with trail 41 is entry 1 *
        // 191 + 1 = 192.
        c = gbkDoubleByte[(byte(0) - 0x81) * 191 + (byte(1) - 0x40)];
    }
    if (c == 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

#endif

}  // namespace

// Encodes without checking, so the caller must pass a valid scalar value; U+00E9 gives C3 A9.
std::string utf8Encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

char32_t utf8DecodeAt(std::string_view text, std::size_t offset, std::size_t* length) {
    char32_t c = replacementCharacter;
    std::size_t n = offset < text.size() ? decodeUtf8(text, offset, c) : 0;
    // An offset at or past the end, or a bad sequence, gives U+FFFD with length 1, so a caller
    // stepping by length always moves forward.
    if (n == 0) c = replacementCharacter, n = 1;
    if (length != nullptr) *length = n;
    return c;
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t n = decodeUtf8(text, i, c);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

GbkConversion utf8ToGbk(std::string_view utf8) {
    GbkConversion result;
    result.gbk.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = decodeUtf8(utf8, i, c);
        if (n == 0) {
            // Stops at the first fault, and gbk keeps what was converted before it; the third
            // value tells bad UTF-8 (true, no character) from a character GBK lacks (false).
            result.fault = EncodingFault{i, 0, true};
            return result;
        }
        if (c < 0x80) {
            result.gbk += static_cast<char>(c);
        } else {
            const std::optional<std::string> bytes = isPrivateUse(c) ? std::nullopt : gbkOfCharacter(c);
            if (!bytes) {
                result.fault = EncodingFault{i, c, false};
                return result;
            }
            result.gbk += *bytes;
        }
        i += n;
    }
    return result;
}

std::vector<EncodingFault> gbkFaults(std::string_view utf8) {
    std::vector<EncodingFault> faults;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = decodeUtf8(utf8, i, c);
        if (n == 0) {
            faults.push_back(EncodingFault{i, 0, true});
            // Past invalid UTF-8 the rest cannot be decoded in step, so the scan ends there;
            // characters GBK lacks are all listed up to that point.
            break;
        }
        if (c >= 0x80 && (isPrivateUse(c) || !gbkOfCharacter(c))) faults.push_back(EncodingFault{i, c, false});
        i += n;
    }
    return faults;
}

const char* gbkStandIn(char32_t c) {
    // What a Chinese text would write instead; each stand-in has a GBK form.
    static const struct {
        char32_t character;
        const char* standIn;
    } standIns[] = {
        {0x00A0, " "},         // no-break space
        {0x00A5, u8"\uFFE5"},  // ¥: the full-width yen sign
        {0x00A9, "(C)"},       // ©
        {0x00AE, "(R)"},       // ®
        {0x00B5, u8"\u03BC"},  // µ: the Greek mu
        {0x00BC, "1/4"},       // ¼
        {0x00BD, "1/2"},       // ½
        {0x00BE, "3/4"},       // ¾
        {0x2011, "-"},         // non-breaking hyphen
        {0x2022, u8"\u00B7"},  // •: the middle dot
        {0x2122, "(TM)"},      // ™
        {0x2212, "-"},         // minus sign
        {0x2713, u8"\u221A"},  // ✓: the square root sign, the usual tick in GBK
        {0x2714, u8"\u221A"},  // ✔
        {0x2717, u8"\u00D7"},  // ✗: the multiplication sign
    };
    for (const auto& s : standIns) {
        if (s.character == c) return s.standIn;
    }
    return nullptr;
}

std::string withGbkStandIns(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        std::size_t n = decodeUtf8(utf8, i, c);
        const char* standIn = n == 0 ? nullptr : gbkStandIn(c);
        if (n == 0) n = 1;
        if (standIn != nullptr) {
            out += standIn;
        } else {
            out.append(utf8.data() + i, n);
        }
        i += n;
    }
    return out;
}

std::string gbkToUtf8(std::string_view gbk, NotGbk notGbk) {
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    for (std::size_t i = 0; i < gbk.size();) {
        const unsigned char lead = static_cast<unsigned char>(gbk[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // A lead byte 0x81..0xFE takes a trail byte 0x40..0xFE other than 0x7F.
        std::size_t length = 1;
        // A lead at the last byte, or one followed by a byte outside the trail range or by 0x7F,
        // is looked up alone: for 81 7F the lone 81 is looked up, and 7F is copied as ASCII on the
        // next pass.
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size()) {
            const unsigned char trail = static_cast<unsigned char>(gbk[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) length = 2;
        }
        std::optional<char32_t> c = characterOfGbk(gbk.substr(i, length));
        if (c && !isPrivateUse(*c)) {
            out += utf8Encode(*c);
        } else if (notGbk == NotGbk::Replace) {
            out += utf8Encode(replacementCharacter);
        } else {
            // Each byte of an unconvertible unit becomes text such as "\x81".
            for (std::size_t k = i; k < i + length; ++k) {
                char escaped[8];
                const auto byte = static_cast<unsigned char>(gbk[k]);
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
                out += escaped;
            }
        }
        i += length;
    }
    return out;
}

std::string guessEncoding(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return "UTF-16LE";
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return "UTF-16BE";
    // Without a mark: mostly Latin or CJK text, whose zero bytes fall in one parity.
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') ++zeros[i % 2];
    }
    const std::size_t pairs = bytes.size() / 2;
    // Zeros are counted by byte parity: 'A' 00 'B' 00 has 2 pairs with 2 zeros at odd offsets (2 *
    // 4 >= 2) and none at even ones, so it is UTF-16LE.
    if (pairs > 0 && zeros[1] * 4 >= pairs && zeros[0] * 16 < pairs) return "UTF-16LE";
    if (pairs > 0 && zeros[0] * 4 >= pairs && zeros[1] * 16 < pairs) return "UTF-16BE";
    // Zero bytes that fit neither pattern give no guess, returned as the empty string.
    if (zeros[0] + zeros[1] > 0) return "";
    const std::string utf8 = gbkToUtf8(bytes);
    // The text is called GBK only when the converted text holds no U+FFFD.
    return utf8.find(utf8Encode(replacementCharacter)) == std::string::npos ? "GBK" : "";
}

std::string describeCharacter(char32_t c) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
    // Control characters (C0, DEL and C1) are shown by number alone, so a tab is "U+0009", while
    // "é" is "\"é\" (U+00E9)".
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return number;
    return "\"" + utf8Encode(c) + "\" (" + number + ")";
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const char32_t c = utf8DecodeAt(utf8, i, &length);
        // Characters above the BMP become a surrogate pair: U+1F600 gives D83D DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // Only a high surrogate followed by a low one is joined, D83D DE00 back into U+1F600; any
        // other surrogate becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // half a pair
        }
        out += utf8Encode(c);
    }
    return out;
}

}  // namespace onesetup

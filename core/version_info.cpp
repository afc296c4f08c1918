/*
 * Builds a Windows version resource as nested blocks and reads its version numbers and strings
 * back out. Each block is a 6-byte header, a UTF-16 key, and an optional value and children placed
 * on 4-byte boundaries. buildVersionInfo assembles the tree bottom-up, children first, because a
 * block's length is known only once its contents are. readVersionInfo walks the tree top-down,
 * with readBlock bounding every block by its parent's end. Version numbers travel as four 16-bit
 * parts, parsed from and printed as dotted text.
 */
#include "core/version_info.h"

#include <stdexcept>

#include "core/little_endian.h"

namespace onesetup {

namespace {

constexpr std::uint32_t fixedSignature = 0xFEEF04BDu;
constexpr std::uint16_t textValue = 1;    // wType: the value is text
constexpr std::uint16_t binaryValue = 0;  // wType: the value is bytes

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Writes the text as UTF-16LE code units followed by a terminating zero unit, which both keys and
// text values need.
void putText(std::vector<std::uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) put16(out, static_cast<std::uint16_t>(c));
    put16(out, 0);
}

// Alignment is counted from the start of the vector. This matches the resource's alignment because
// every block starts at a 4-aligned offset of its parent, and the root starts at 0.
void padTo4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// One block: wLength, wValueLength, wType, the key, the value and the
// children, each of these starting on a 4-byte boundary. wLength leaves out
// the padding after the last child.
std::vector<std::uint8_t> block(const std::u16string& key, std::uint16_t type, const std::vector<std::uint8_t>& value,
                                std::uint16_t valueLength, const std::vector<std::vector<std::uint8_t>>& children) {
    // The 6 header bytes are reserved here and filled once the size is known. For
    // "VS_VERSION_INFO" the key takes 32 bytes and ends at 38, so the fixed value starts at 40.
    std::vector<std::uint8_t> out(6, 0);
    putText(out, key);
    if (!value.empty()) {
        padTo4(out);
        out.insert(out.end(), value.begin(), value.end());
    }
    for (const std::vector<std::uint8_t>& child : children) {
        padTo4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    // wLength is 16 bits wide, so a block over 65535 bytes throws instead of storing a wrapped
    // length.
    if (out.size() > 0xFFFF) throw std::length_error("the version resource's texts are too long for its 16-bit lengths");
    writeLe16(out.data(), static_cast<std::uint16_t>(out.size()));
    writeLe16(out.data() + 2, valueLength);
    writeLe16(out.data() + 4, type);
    return out;
}

std::uint32_t high(const VersionNumber& n) { return std::uint32_t{n[0]} << 16 | n[1]; }
std::uint32_t low(const VersionNumber& n) { return std::uint32_t{n[2]} << 16 | n[3]; }

// A block as read: where its parts lie within the resource.
struct Block {
    std::size_t end = 0;  // of its wLength
    std::u16string key;
    std::size_t value = 0;  // offset of the value, 4-aligned
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
};

// Fails when the header does not fit, when wLength is below 6 or runs past limit, or when the key
// has no zero within the block. A length of at least 6 also guarantees that each caller's loop
// advances.
std::optional<Block> readBlock(const ByteSet& bytes, std::size_t at, std::size_t limit) {
    if (at + 6 > limit) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    Block b;
    const std::size_t length = readLe16(p + at);
    if (length < 6 || at + length > limit) return std::nullopt;
    b.end = at + length;
    b.valueLength = readLe16(p + at + 2);
    b.type = readLe16(p + at + 4);
    std::size_t i = at + 6;
    for (;; i += 2) {
        if (i + 2 > b.end) return std::nullopt;
        const std::uint16_t c = readLe16(p + i);
        if (c == 0) break;
        b.key.push_back(static_cast<char16_t>(c));
    }
    // Here i sits on the key's zero unit, and the value starts at the next 4-byte boundary after
    // it.
    b.value = (i + 2 + 3) / 4 * 4;
    return b;
}

std::size_t align4(std::size_t offset) { return (offset + 3) / 4 * 4; }

}  // namespace

std::optional<VersionNumber> parseVersionNumber(std::string_view text) {
    VersionNumber number{};
    std::size_t part = 0;
    std::size_t i = 0;
    while (true) {
        // A fifth part is refused. Fewer parts leave the rest at 0, so "1.2" gives 1.2.0.0.
        if (part == number.size()) return std::nullopt;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // The limit is checked after each digit, so a part above 65535 fails before the value
            // could overflow.
            if (value > 0xFFFF) return std::nullopt;
        }
        if (digits == 0) return std::nullopt;
        number[part++] = static_cast<std::uint16_t>(value);
        if (i == text.size()) return number;
        // Anything other than a dot between parts fails. A trailing dot fails too, because the
        // next pass finds no digits.
        if (text[i++] != '.') return std::nullopt;
    }
}

std::string formatVersionNumber(const VersionNumber& number) {
    return std::to_string(number[0]) + "." + std::to_string(number[1]) + "." + std::to_string(number[2]) + "." +
           std::to_string(number[3]);
}

ByteSet buildVersionInfo(const VersionInfo& info) {
    std::vector<std::uint8_t> fixed;
    put32(fixed, fixedSignature);
    put32(fixed, 0x00010000);  // structure version 1.0
    put32(fixed, high(info.fileVersion));
    put32(fixed, low(info.fileVersion));
    put32(fixed, high(info.productVersion));
    put32(fixed, low(info.productVersion));
    put32(fixed, 0x3F);        // file flags mask: every flag defined
    put32(fixed, 0);           // no flags: a release build
    put32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
    put32(fixed, 1);           // VFT_APP
    put32(fixed, 0);           // subtype
    put32(fixed, 0);           // no file date: the same inputs give the same bytes
    put32(fixed, 0);

    std::vector<std::vector<std::uint8_t>> strings;
    for (const auto& [key, value] : info.strings) {
        std::vector<std::uint8_t> text;
        putText(text, value);
        // A text value's length counts UTF-16 units including the zero, whereas the binary values
        // give their length in bytes.
        strings.push_back(block(key, textValue, text, static_cast<std::uint16_t>(value.size() + 1), {}));
    }
    const std::vector<std::uint8_t> table = block(u"080404b0", textValue, {}, 0, strings);
    const std::vector<std::uint8_t> stringFileInfo = block(u"StringFileInfo", textValue, {}, 0, {table});
    std::vector<std::uint8_t> translation;
    put16(translation, versionLanguage);
    put16(translation, versionCodePage);
    // The translation value is 4 bytes: the language, then the code page, 16 bits each.
    const std::vector<std::uint8_t> var = block(u"Translation", binaryValue, translation, 4, {});
    const std::vector<std::uint8_t> varFileInfo = block(u"VarFileInfo", textValue, {}, 0, {var});
    const std::vector<std::uint8_t> root = block(u"VS_VERSION_INFO", binaryValue, fixed,
                                                 static_cast<std::uint16_t>(fixed.size()), {stringFileInfo, varFileInfo});
    return ByteSet::copyOf(root.data(), root.size());
}

std::optional<VersionInfo> readVersionInfo(const ByteSet& resource) {
    const std::uint8_t* p = resource.data();
    const std::optional<Block> root = readBlock(resource, 0, resource.size());
    // The fixed part is 13 32-bit words, 52 bytes. It must lie inside the root and begin with the
    // signature.
    if (!root || root->key != u"VS_VERSION_INFO" || root->valueLength < 52 || root->value + 52 > root->end ||
        readLe32(p + root->value) != fixedSignature) {
        return std::nullopt;
    }
    VersionInfo info;
    const std::uint8_t* fixed = p + root->value;
    auto number = [](std::uint32_t hi, std::uint32_t lo) {
        return VersionNumber{static_cast<std::uint16_t>(hi >> 16), static_cast<std::uint16_t>(hi),
                             static_cast<std::uint16_t>(lo >> 16), static_cast<std::uint16_t>(lo)};
    };
    // Word 0 is the signature and word 1 the structure version, so the file version sits at byte
    // offsets 8 and 12 and the product version at 16 and 20.
    info.fileVersion = number(readLe32(fixed + 8), readLe32(fixed + 12));
    info.productVersion = number(readLe32(fixed + 16), readLe32(fixed + 20));
    // The root's valueLength is in bytes, so its children begin at the boundary after the fixed
    // part. Blocks with other keys, such as VarFileInfo, are stepped over by their lengths.
    for (std::size_t at = align4(root->value + root->valueLength); at < root->end;) {
        const std::optional<Block> child = readBlock(resource, at, root->end);
        if (!child) return std::nullopt;
        if (child->key == u"StringFileInfo") {
            // StringFileInfo has no value, so its value offset is where its first child, the
            // string table, starts.
            const std::optional<Block> table = readBlock(resource, child->value, child->end);
            if (!table) return std::nullopt;
            for (std::size_t s = table->value; s < table->end;) {
                const std::optional<Block> text = readBlock(resource, s, table->end);
                if (!text) return std::nullopt;
                std::u16string value;
                // The text is read up to its zero unit or the block's end, not by its stored
                // length.
                for (std::size_t i = text->value; i + 2 <= text->end; i += 2) {
                    const std::uint16_t c = readLe16(p + i);
                    if (c == 0) break;
                    value.push_back(static_cast<char16_t>(c));
                }
                info.strings.emplace_back(text->key, value);
                s = align4(text->end);
            }
        }
        at = align4(child->end);
    }
    return info;
}

}  // namespace onesetup

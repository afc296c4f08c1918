/*
 * Turns a parsed manifest's setting values into the installer's settings: one-line and multi-line
 * texts converted to GBK, icon and cover picture bytes checked, a shortcut spec joined from three
 * fields, an uninstall section, and optionally a version resource in UTF-16. loadSettingValues
 * drives a ValueLoader through the settings in a fixed order. The loader reports problems to
 * Findings and returns an empty value instead of throwing, so one run gathers the faults of many
 * settings. The place helpers turn a byte offset within a value into the line and column a
 * publisher would look for: in the manifest, in a file the value names, or on the command line.
 * The UTF-8 text of each loaded text setting is also kept in the texts map, keyed by setting.
 */
#include "packer/manifest/setting_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/little_endian.h"
#include "core/uninstall_info.h"
#include "packer/host/file_io.h"
#include "packer/host/spoofing_characters.h"
#include "packer/host/text_encoding.h"
#include "pictures/icon_file.h"
#include "pictures/picture.h"

namespace onesetup {

namespace {

// The largest width or height an image in the icon file may have; images of zero or negative size
// are refused as well.
constexpr std::int32_t maxIconPixels = 256;
constexpr const char* pictureKinds = "BMP, JPEG, PNG, ICO, GIF or PCX";

// The number of '\n' bytes, so the line of an offset is 1 plus the count in the text before it.
std::size_t countLines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The line of the manifest that holds the character: found in the manifest's
// own text from the value's first line on, so multi-line strings and their
// trimmed first line break are counted as the publisher sees them.
int manifestLineOf(const Manifest& manifest, const SettingValue& value, std::string_view text, std::size_t offset,
                   char32_t character) {
    const std::string& m = manifest.text;
    std::size_t lineStart = 0;
    // Skips value.line - 1 newlines; a manifest with fewer lines leaves lineStart at npos and the
    // search below is skipped.
    for (int line = 1; line < value.line && lineStart != std::string::npos; ++line) {
        lineStart = m.find('\n', lineStart);
        if (lineStart != std::string::npos) ++lineStart;
    }
    if (lineStart != std::string::npos && character != 0) {
        const std::size_t at = m.find(utf8Encode(character), lineStart);
        if (at != std::string::npos)
            return value.line + static_cast<int>(countLines(std::string_view(m).substr(lineStart, at - lineStart)));
    }
    // With no character, or one not found, the value's line plus the newlines in the value before
    // the offset stands.
    return value.line + static_cast<int>(countLines(text.substr(0, offset)));
}

// "licence.file (licence.txt, line 3)" for a fault at offset of text.
std::string describeFault(const Manifest& manifest, const SettingValue& value, std::string_view text,
                          std::size_t offset, char32_t character) {
    const int lineInText = 1 + static_cast<int>(countLines(text.substr(0, offset)));
    // For a value read from a file, value.value is the file's name and the line counts in that
    // file's content.
    if (value.fromFile) return value.key + " (" + value.value + ", line " + std::to_string(lineInText) + ")";
    // An empty source means the value came from the command line; a value without line breaks gets
    // no line number.
    if (value.source.empty()) {
        if (text.find('\n') == std::string_view::npos) return value.key + " (command line)";
        return value.key + " (command line, line " + std::to_string(lineInText) + " of the value)";
    }
    return value.key + " (" + pathToUtf8(value.source.filename()) + ", line " +
           std::to_string(manifestLineOf(manifest, value, text, offset, character)) + ")";
}

// Counts characters, not bytes: the column a text editor shows.
int columnAt(std::string_view text, std::size_t lineStart, std::size_t offset) {
    int column = 1;
    for (std::size_t i = lineStart; i < offset && i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

// The offset just past the last newline before offset, or 0 when there is none.
std::size_t lineStartOf(std::string_view text, std::size_t offset) {
    const std::size_t newline = text.substr(0, offset).rfind('\n');
    return newline == std::string_view::npos ? 0 : newline + 1;
}

// "licence.file (licence.txt, line 3, column 7)" for the character at offset
// of text. In the manifest itself the place is where the character is
// written (the same character earlier in the value counted), unless it was
// written as an escape: then the value's own line and column stand.
std::string describeCharacterPlace(const Manifest& manifest, const SettingValue& value, std::string_view text,
                                   std::size_t offset) {
    const int lineInText = 1 + static_cast<int>(countLines(text.substr(0, offset)));
    const int columnInText = columnAt(text, lineStartOf(text, offset), offset);
    const std::string place = ", line " + std::to_string(lineInText) + ", column " + std::to_string(columnInText);
    if (value.fromFile) return value.key + " (" + value.value + place + ")";
    if (value.source.empty()) {
        if (text.find('\n') == std::string_view::npos)
            return value.key + " (command line, column " + std::to_string(columnInText) + ")";
        return value.key + " (command line" + place + " of the value)";
    }
    const std::string& m = manifest.text;
    // Finds where the value's line starts in the manifest text; npos if the manifest has fewer
    // lines.
    std::size_t at = 0;
    for (int line = 1; line < value.line && at != std::string::npos; ++line) {
        at = m.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    // Length in bytes of the character at offset, so a multi-byte character is matched whole.
    std::size_t length = 1;
    utf8DecodeAt(text, offset, &length);
    const std::string character(text.substr(offset, length));
    // Counts how often the same character occurs in the value before offset. The manifest is then
    // searched for that many plus one occurrences. Example: the third "é" in the value gives
    // earlier 2, so the loop below finds three times.
    std::size_t earlier = 0;
    for (std::size_t i = text.find(character); i < offset; i = text.find(character, i + 1)) ++earlier;
    for (std::size_t k = 0; at != std::string::npos && k <= earlier; ++k) {
        // The first search starts at the value's line, later ones one byte past the previous hit,
        // so no hit is counted twice.
        at = m.find(character, k == 0 ? at : at + 1);
    }
    const std::string file = pathToUtf8(value.source.filename());
    // Not found, as for a character written as an escape: only the value's own line is given.
    if (at == std::string::npos) return value.key + " (" + file + ", line " + std::to_string(value.line) + ")";
    return value.key + " (" + file + ", line " + std::to_string(1 + countLines(std::string_view(m).substr(0, at))) +
           ", column " + std::to_string(columnAt(m, lineStartOf(m, at), at)) + ")";
}

// The width and height a picture's header declares, where they sit at a
// fixed place (PNG, BMP, GIF, PCX), to tell a picture over the size limit
// from a damaged one.
std::optional<std::pair<std::int64_t, std::int64_t>> declaredSize(const ByteSet& bytes, PictureFormat format) {
    // Offsets are those of each format's header. PNG: IHDR width and height big-endian at 16 and
    // 20. BMP: an info header of at least 40 bytes gives a signed width at 18 and height at 22,
    // negative for top-down rows, hence abs. GIF: 16-bit width and height at 6 and 8. PCX:
    // inclusive bounds, so xmin 0 and xmax 639 give 640. JPEG and others give no size.
    const std::uint8_t* p = bytes.data();
    // The first byte is widened to 64 bits before the shift by 24, so the result is the unsigned
    // 32-bit value and never negative.
    auto be32 = [p](std::size_t at) {
        return std::int64_t{p[at]} << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
    };
    // Read as signed, so a BMP's negative height keeps its sign for abs.
    auto le32 = [p](std::size_t at) { return std::int64_t{static_cast<std::int32_t>(readLe32(p + at))}; };
    auto le16 = [p](std::size_t at) { return std::int64_t{readLe16(p + at)}; };
    switch (format) {
        case PictureFormat::Png:
            if (bytes.size() >= 24 && std::memcmp(p + 12, "IHDR", 4) == 0) return std::make_pair(be32(16), be32(20));
            break;
        case PictureFormat::Bmp:
            if (bytes.size() >= 26 && le32(14) >= 40) return std::make_pair(le32(18), std::abs(le32(22)));
            break;
        case PictureFormat::Gif:
            if (bytes.size() >= 10) return std::make_pair(le16(6), le16(8));
            break;
        case PictureFormat::Pcx:
            if (bytes.size() >= 12) return std::make_pair(le16(8) - le16(4) + 1, le16(10) - le16(6) + 1);
            break;
        default: break;
    }
    return std::nullopt;
}

// How to make a text file UTF-8, for the message that says it is not.
std::string notUtf8Advice(const SettingValue& value, const std::string& encoding) {
    // Only the file's name goes into the suggested command, not its directory.
    const std::string name = pathToUtf8(pathFromUtf8(value.value).filename());
    return "; convert it with `iconv -f " + encoding + " -t UTF-8 " + name + " > utf8-" + name +
           "` (or save it as UTF-8 in an editor) and give that file";
}

// Each public method reads one setting and returns an empty value or nullopt both when the setting
// is absent and after reporting a fault, so callers learn of faults only through Findings.
class ValueLoader {
public:
    ValueLoader(const Manifest& manifest, Findings& findings, bool replaceCharacters)
        : manifest_(manifest), findings_(findings), replaceCharacters_(replaceCharacters) {}

    // A one-line text: no line breaks or other control characters.
    GbkText line(Setting setting, std::map<Setting, std::string>& texts) {
        const SettingValue* value = manifest_.find(setting);
        if (value == nullptr) return GbkText();
        // Recorded before the checks, so the texts map holds the value even when it is refused.
        texts[setting] = value->value;
        for (std::size_t i = 0; i < value->value.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(value->value[i]);
            // Only bytes below 0x20 and 0x7F are refused here, and only the first is reported;
            // bytes from 0x80 up are UTF-8 and are checked by convert.
            if (b < 0x20 || b == 0x7F) {
                findings_.error(describeFault(manifest_, *value, value->value, i, b) + ": " + describeCharacter(b) +
                                " is not allowed in a one-line value");
                return GbkText();
            }
        }
        return convert(*value, value->value);
    }

    // A text shown in the text box: inline or from a UTF-8 file.
    GbkText text(Setting setting, std::map<Setting, std::string>& texts) {
        const SettingValue* value = manifest_.find(setting);
        if (value == nullptr) return GbkText();
        std::string content = value->value;
        if (value->fromFile) {
            try {
                // A file that cannot be read is reported with the setting's place, not the file's.
                content = std::string(readWholeFile(value->path()).asStringView());
            } catch (const PackerError& e) {
                findings_.error(describeOrigin(*value) + ": " + e.what());
                return GbkText();
            }
            // A UTF-8 byte-order mark is dropped, so offsets below count from the first character.
            if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
            const std::string guess = guessEncoding(content);
            // UTF-16 is caught before the UTF-8 check: its byte offsets would give meaningless
            // line numbers.
            if (guess.compare(0, 6, "UTF-16") == 0) {  // its lines are not lines of bytes: no line number
                findings_.error(value->key + " (" + value->value + "): not UTF-8 text: it looks like " + guess +
                                notUtf8Advice(*value, "UTF-16"));
                return GbkText();
            }
            if (const auto bad = firstInvalidUtf8(content)) {
                findings_.error(
                    describeFault(manifest_, *value, content, *bad, 0) + ": not UTF-8 text" +
                    (guess.empty() ? std::string() : ": it looks like " + guess + notUtf8Advice(*value, guess)));
                return GbkText();
            }
        }
        // Checked for inline values too; the converted text would end at this byte.
        const std::size_t zero = content.find('\0');
        if (zero != std::string::npos) {
            findings_.error(describeFault(manifest_, *value, content, zero, 0) + ": U+0000 would cut the text short");
            return GbkText();
        }
        // The texts map keeps the CRLF form that is converted to GBK.
        content = withCrLf(content);
        texts[setting] = content;
        return convert(*value, content);
    }

    ByteSet icon() {
        const SettingValue* value = manifest_.find(Setting::Icon);
        const ByteSet bytes = file(value);
        // An absent setting gives empty bytes with no message; an empty or unreadable file was
        // already reported by file().
        if (value == nullptr || bytes.empty()) return bytes;
        const std::optional<IconDirectory> directory = readIconDirectory(bytes);
        if (!directory) {
            std::string what = "not an icon file";
            const PictureFormat format = recognisePicture(bytes);
            // A file that is another kind of picture is named as such, to say what it is instead.
            if (format != PictureFormat::Unknown && format != PictureFormat::Icon) {
                what += std::string(" (it is a ") + pictureFormatName(format) + " picture)";
            }
            findings_.error(describeOrigin(*value) + ": " + value->value + " is " + what);
            return ByteSet();
        }
        // Each image must lie inside the file and carry a bitmap or PNG header
        // the window icon can be made from.
        for (std::size_t i = 0; i < directory->entries.size(); ++i) {
            const ByteSet image = iconEntryImage(bytes, directory->entries[i]);
            // An entry whose image lies outside the file gives empty bytes; one whose header gives
            // no size cannot make the window icon.
            if (image.empty() || !iconImageSize(image)) {
                findings_.error(describeOrigin(*value) + ": " + value->value + " is a damaged icon file (image " +
                                std::to_string(i + 1) + " of " + std::to_string(directory->entries.size()) +
                                " cannot be read)");
                return ByteSet();
            }
            // Setup.exe's own icon: Windows takes images up to 256 pixels a side.
            const IconImageSize size = *iconImageSize(image);
            if (size.width > maxIconPixels || size.height > maxIconPixels || size.width <= 0 || size.height <= 0) {
                findings_.error(describeOrigin(*value) + ": " + value->value + ": image " + std::to_string(i + 1) +
                                " of " + std::to_string(directory->entries.size()) + " is " +
                                std::to_string(size.width) + " x " + std::to_string(size.height) +
                                " pixels; an icon's images are at most " + std::to_string(maxIconPixels) +
                                " pixels a side");
                return ByteSet();
            }
        }
        return bytes;
    }

    // A one-line text for the version resource: any character, in UTF-16.
    std::optional<std::u16string> wideLine(Setting setting) {
        const SettingValue* value = manifest_.find(setting);
        if (value == nullptr) return std::nullopt;
        // The same control-character test as line(), but no GBK step follows, so any other
        // character is kept.
        for (std::size_t i = 0; i < value->value.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(value->value[i]);
            if (b < 0x20 || b == 0x7F) {
                findings_.error(describeFault(manifest_, *value, value->value, i, b) + ": " + describeCharacter(b) +
                                " is not allowed in a one-line value");
                return std::nullopt;
            }
        }
        // Valid UTF-8 is required before the UTF-16 conversion in versionText.
        if (const auto bad = firstInvalidUtf8(value->value)) {
            findings_.error(describeFault(manifest_, *value, value->value, *bad, 0) + ": not UTF-8 text");
            return std::nullopt;
        }
        return versionText(*value);
    }

    // A setting's value as a text of the version resource: within its length
    // and free of the characters that would show it other than as written.
    std::optional<std::u16string> versionText(const SettingValue& value) {
        if (const std::optional<SpoofingCharacter> found = findSpoofingCharacter(value.value)) {
            findings_.error(describeOrigin(value) + ": " + describeSpoofing(*found));
            return std::nullopt;
        }
        std::u16string text = utf8ToUtf16(value.value);
        // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane
        // counts twice.
        if (text.size() > versionTextLimit) {
            findings_.error(describeOrigin(value) + ": " + std::to_string(text.size()) +
                            " characters (UTF-16 units) for Setup.exe's version information, which holds at most " +
                            std::to_string(versionTextLimit) + " in a text");
            return std::nullopt;
        }
        return text;
    }

    // A version number: 1 to 4 numbers of 0 to 65535.
    std::optional<VersionNumber> version(Setting setting) {
        const SettingValue* value = manifest_.find(setting);
        if (value == nullptr) return std::nullopt;
        // The value is reported as invalid, and the nullopt is passed on to the caller.
        const std::optional<VersionNumber> number = parseVersionNumber(value->value);
        if (!number) {
            findings_.error(describeOrigin(*value) + ": \"" + value->value +
                            "\" is not a version: give 1 to 4 numbers of 0 to 65535 separated by dots, like 1.2.3.4");
        }
        return number;
    }

    ByteSet cover() {
        const SettingValue* value = manifest_.find(Setting::Cover);
        const ByteSet bytes = file(value);
        if (value == nullptr || bytes.empty()) return bytes;
        const PictureFormat format = recognisePicture(bytes);
        if (format == PictureFormat::Unknown) {
            findings_.error(describeOrigin(*value) + ": " + value->value +
                            " is not a picture the installer can show (" + pictureKinds + ")");
            return ByteSet();
        }
        // When decoding fails, the declared size tells an oversize picture from a damaged one;
        // JPEG has no fixed-place size, so a failed JPEG is always reported as undecodable.
        if (!decodePicture(bytes)) {
            const std::optional<std::pair<std::int64_t, std::int64_t>> size = declaredSize(bytes, format);
            if (size && !pictureSizeAllowed(size->first, size->second)) {
                findings_.error(describeOrigin(*value) + ": " + value->value + " is " + std::to_string(size->first) +
                                " x " + std::to_string(size->second) + " pixels, over the installer's limit of " +
                                std::to_string(maxPictureSide) + " pixels a side and " +
                                std::to_string(maxPicturePixels) +
                                " pixels in all; make it smaller (the canvas shows 94 x 300)");
            } else {
                findings_.error(describeOrigin(*value) + ": " + value->value + " starts like a " +
                                pictureFormatName(format) + " picture but cannot be decoded");
            }
            return ByteSet();
        }
        return bytes;
    }

private:
    ByteSet file(const SettingValue* value) {
        if (value == nullptr) return ByteSet();
        try {
            const ByteSet bytes = readWholeFile(value->path());
            // An empty file is reported, but its empty bytes are returned, and the callers' empty
            // check then stops without a second message.
            if (bytes.empty()) findings_.error(describeOrigin(*value) + ": " + value->value + " is empty");
            return bytes;
        } catch (const PackerError& e) {
            findings_.error(describeOrigin(*value) + ": " + e.what());
            return ByteSet();
        }
    }

    // Every character without a GBK form is reported, each with its place and
    // the usual stand-in where there is one; with replaceCharacters those
    // stand-ins are written instead.
    GbkText convert(const SettingValue& value, const std::string& utf8) {
        // Every fault is reported before giving up, so one run lists all characters to change
        // rather than the first.
        bool failed = false;
        for (const EncodingFault& f : gbkFaults(utf8)) {
            const char* standIn = f.notUtf8 ? nullptr : gbkStandIn(f.codePoint);
            if (standIn != nullptr && replaceCharacters_) continue;
            failed = true;
            if (f.notUtf8) {
                findings_.error(describeFault(manifest_, value, utf8, f.offset, 0) + ": not UTF-8 text");
                continue;
            }
            findings_.error(describeCharacterPlace(manifest_, value, utf8, f.offset) + ": the character " +
                            describeCharacter(f.codePoint) + " has no GBK form" +
                            (standIn == nullptr
                                 ? std::string()
                                 : std::string("; write \"") + standIn + "\" instead (--replace-characters does it)"));
        }
        if (failed) return GbkText();
        return GbkText::fromBytes(utf8ToGbk(replaceCharacters_ ? withGbkStandIns(utf8) : utf8).gbk);
    }

    const Manifest& manifest_;
    Findings& findings_;
    bool replaceCharacters_;
};

// The version resource from the [version] table, or from the software's name
// and the uninstall entry's version and publisher where a key is not given.
VersionInfo loadVersionInfo(const Manifest& manifest, ValueLoader& load, Findings& findings) {
    VersionInfo info;
    // A fallback is a setting of its own, checked when it was loaded: a fault in it is reported once.
    auto given = [&](Setting setting) {
        const SettingValue* value = manifest.find(setting);
        return value != nullptr ? utf8ToUtf16(value->value) : std::u16string();
    };
    auto text = [&](Setting setting, std::optional<Setting> fallback) {
        // A given setting goes through wideLine, whose faults are reported and which leaves the
        // text empty; an absent one takes the fallback's raw text.
        if (manifest.find(setting) != nullptr) return load.wideLine(setting).value_or(std::u16string());
        return fallback ? given(*fallback) : std::u16string();
    };
    const std::u16string name = given(Setting::Name);
    const std::u16string productName = text(Setting::VersionProductName, Setting::Name);
    std::u16string description = text(Setting::VersionDescription, std::nullopt);
    // Without a description, the software's name with a fixed suffix stands; with no name either
    // the description stays empty and is left out below.
    if (manifest.find(Setting::VersionDescription) == nullptr && !name.empty()) description = name + u" 安装程序";

    // The product version: the [version] key, or the uninstall entry's, which
    // may be any text: it then stands as the text, and the number is 0.0.0.0.
    std::u16string productVersion;
    if (manifest.find(Setting::VersionProductVersion) != nullptr) {
        // A product-version that is not a version gives no text and leaves the number at its
        // default.
        if (const std::optional<VersionNumber> n = load.version(Setting::VersionProductVersion)) {
            info.productVersion = *n;
            productVersion = utf8ToUtf16(manifest.find(Setting::VersionProductVersion)->value);
        }
    } else if (const SettingValue* uninstall = manifest.find(Setting::UninstallVersion)) {
        // The uninstall version stands as the text even when it is not a number; only the number
        // falls back, with a warning.
        productVersion = given(Setting::UninstallVersion);
        if (const std::optional<VersionNumber> n = parseVersionNumber(uninstall->value)) {
            info.productVersion = *n;
        } else {
            findings.warning(describeOrigin(*uninstall) + ": \"" + uninstall->value +
                             "\" is not a version number (1 to 4 numbers of 0 to 65535, like 1.2.3), so "
                             "Setup.exe's version number is 0.0.0.0; give version.product-version");
        }
    }
    // The file version copies the product version's text and number unless version.file-version is
    // given and valid.
    std::u16string fileVersion = productVersion;
    info.fileVersion = info.productVersion;
    // This local given hides the lambda of the same name inside the if.
    if (const SettingValue* given = manifest.find(Setting::VersionFileVersion)) {
        if (const std::optional<VersionNumber> n = load.version(Setting::VersionFileVersion)) {
            info.fileVersion = *n;
            fileVersion = utf8ToUtf16(given->value);
        }
    }
    const std::u16string company = text(Setting::VersionCompany, Setting::UninstallPublisher);
    const std::u16string copyright = text(Setting::VersionCopyright, std::nullopt);

    // Pairs of resource key and text; the table's order is the order in which the strings are
    // added.
    const std::pair<const char16_t*, const std::u16string*> fields[] = {
        {u"CompanyName", &company},       {u"FileDescription", &description}, {u"FileVersion", &fileVersion},
        {u"LegalCopyright", &copyright},  {u"ProductName", &productName},     {u"ProductVersion", &productVersion},
    };
    for (const auto& [key, value] : fields) {
        // A text taken from another setting (the name, the publisher) meets the limit here.
        if (value->size() > versionTextLimit) {
            findings.error("Setup.exe's version information: " + utf16ToUtf8(key) + " would be " +
                           std::to_string(value->size()) + " characters (UTF-16 units), from the setting it is taken "
                           "from; it holds at most " + std::to_string(versionTextLimit) +
                           ": give it in [version]");
        } else if (!value->empty()) {
            info.strings.emplace_back(key, *value);
        }
    }
    return info;
}

}  // namespace

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Bmp: return "BMP";
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Icon: return "icon";
        case PictureFormat::Gif: return "GIF";
        case PictureFormat::Pcx: return "PCX";
        case PictureFormat::Unknown: break;
    }
    return "unknown";
}

// The value's own line only, without a column; a command-line value gets no line.
std::string describeOrigin(const SettingValue& value) {
    if (value.source.empty()) return value.key + " (command line)";
    return value.key + " (" + pathToUtf8(value.source.filename()) + ", line " + std::to_string(value.line) + ")";
}

// Every lone CR, lone LF and CRLF becomes CRLF. Example: "a\nb\r\nc\rd" gives "a\r\nb\r\nc\r\nd".
// The reserve leaves room for about one added byte per 32.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // The LF of a CRLF is skipped so the pair is not written twice.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

SettingValues loadSettingValues(const Manifest& manifest, Findings& findings, bool replaceCharacters) {
    SettingValues v;
    // Every setting is loaded even after earlier faults, so a single run reports them all.
    ValueLoader load(manifest, findings, replaceCharacters);
    InstallSettings& s = v.settings;
    s.licenceTitle = load.line(Setting::LicenceTitle, v.texts);
    s.licenceText = load.text(Setting::LicenceText, v.texts);
    s.softwareIcon = load.icon();
    s.coverPicture = load.cover();
    s.installTitle = load.line(Setting::InstallTitle, v.texts);
    s.installText = load.text(Setting::InstallText, v.texts);
    s.runAfterCommand = load.line(Setting::RunAfter, v.texts);
    s.killList = load.line(Setting::Kill, v.texts);
    s.softwareName = load.line(Setting::Name, v.texts);
    s.errorPageAddress = load.line(Setting::ErrorPage, v.texts);

    // The shortcut's three fields joined by "|"; trailing empty fields are left out.
    const Setting fields[3] = {Setting::ShortcutTarget, Setting::ShortcutName, Setting::ShortcutDescription};
    GbkText parts[3];
    int used = 0;
    for (int i = 0; i < 3; ++i) {
        parts[i] = load.line(fields[i], v.texts);
        const SettingValue* value = manifest.find(fields[i]);
        // Checked on the raw value; a "|" is reported but does not stop the field from being used.
        if (value != nullptr && value->value.find('|') != std::string::npos) {
            findings.error(describeOrigin(*value) +
                           ": \"|\" separates the shortcut's fields and cannot be part of one");
        }
        // used ends one past the last non-empty field, so only trailing empty fields are dropped.
        if (!parts[i].empty()) used = i + 1;
    }
    for (int i = 0; i < used; ++i) s.shortcutSpec = i == 0 ? parts[0] : concatText({s.shortcutSpec, "|", parts[i]});

    if (manifest.wantsUninstaller()) {
        UninstallInfo info;
        info.displayName = load.line(Setting::UninstallDisplayName, v.texts);
        // An empty or refused display name takes the software's name, already in GBK.
        if (info.displayName.empty()) info.displayName = s.softwareName;
        info.version = load.line(Setting::UninstallVersion, v.texts);
        info.publisher = load.line(Setting::UninstallPublisher, v.texts);
        info.url = load.line(Setting::UninstallUrl, v.texts);
        s.uninstallSection = formatUninstallInfo(info);
    }
    // The version resource is built only when the manifest asks for Setup.exe's own resources.
    if (manifest.wantsOwnResources()) v.versionInfo = loadVersionInfo(manifest, load, findings);
    return v;
}

}  // namespace onesetup

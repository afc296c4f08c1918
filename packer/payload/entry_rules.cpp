/*
 * Checks payload names and archive layout against what Windows and the installer accept, reporting
 * each fault to Findings instead of throwing. namedEntries turns a listing into NamedEntry values,
 * turning names flagged as UTF-8 into GBK; checkEntryNames vets each name and finds names that
 * differ only in letter case; checkArchiveLayout vets the archive's signature, sizes, encryption
 * and the order of folders and files. checkArchiveLayout pairs names with listing entries by
 * position, so the names must come from the same listing. Case comparison rests on foldCase, which
 * upper-cases a fixed set of letter ranges.
 */
#include "packer/payload/entry_rules.h"

#include <map>
#include <set>

#include "archive/entry_names.h"
#include "archive/seven_zip_format.h"
#include "archive/zip_signature.h"
#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

// A GBK name of 260 bytes or more is refused.
constexpr std::size_t installerPathLimit = 260;     // the installer's buffers hold 259 bytes and a zero
constexpr std::uint64_t zip64Marker = 0xFFFFFFFFu;  // a 32-bit size field that stands for a ZIP64 one

// The installer refuses a ":" anywhere in a name; one that is not a leading
// drive ("C:") is reported as a character Windows refuses, which says more.
bool onlyAColonPastTheStart(std::string name) {
    // A colon at byte 1 is a drive and stays a containment fault. Otherwise colons become '_':
    // "a:b" then stays inside, so true is returned and windowsObjection reports the colon instead.
    if (name.size() >= 2 && name[1] == ':') return false;
    for (char& c : name) {
        if (c == ':') c = '_';
    }
    return !leavesDestination(GbkText::fromBytes(name));
}
constexpr std::uint16_t utf8Flag = 0x0800;  // general-purpose bit 11: the name is UTF-8

// Maps lower case to upper case for a few scripts only; anything else is returned unchanged. In
// the even-odd pairs clearing bit 0 gives the capital (0x101 to 0x100); in the odd-even pairs the
// even letter steps down (0x13A to 0x139); 0x450 to 0x45F map to 0x400 to 0x40F.
char32_t upperCase(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;                      // Latin-1
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1u;  // Latin Extended-A pairs
    if (c >= 0x139 && c <= 0x148 && c % 2 == 0) return c - 1;
    if (c >= 0x1CD && c <= 0x1DC && c % 2 == 0) return c - 1;  // pinyin ǎ ǐ ǒ ǔ ǖ ǘ ǚ ǜ
    if (c == 0x3C2) return 0x3A3;                              // final sigma
    if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;             // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;             // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x2170 && c <= 0x217F) return c - 0x10;  // Roman numerals
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
    return c;
}

// Both separators split; inner and leading empty parts are kept but a trailing one is dropped, so
// "a//b/" gives "a", "", "b".
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool isDeviceName(const std::string& component) {
    // Only the part before the first dot counts, folded and with trailing spaces trimmed, so "con
    // .txt" is reserved; COM and LPT need a digit 1 to 9.
    std::string base = foldCase(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    if (devices.count(base) != 0) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

// Why Windows would not create a file or folder of this name, or "".
std::string windowsObjection(const std::string& displayName) {
    // Characters are checked first, then emptiness, the last character and device names, each part
    // in turn; the first objection is returned.
    for (const std::string& part : components(displayName)) {
        for (char c : part) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20) return "holds the control character " + describeCharacter(b);
            if (std::string("<>:\"|?*").find(c) != std::string::npos) {
                return std::string("holds \"") + c + "\", which Windows does not allow in names";
            }
        }
        if (part.empty()) return "has an empty part";
        if (part.back() == '.' || part.back() == ' ')
            return "has a part \"" + part + "\" ending in a dot or a space, which Windows drops";
        if (isDeviceName(part)) return "has a part \"" + part + "\" that Windows reserves for a device";
    }
    return std::string();
}

std::string withoutTrailingSlash(const std::string& name) {
    return !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

}  // namespace

// For a single component, so any separator is refused before the general checks.
std::string fileNameObjection(const std::string& utf8Name) {
    for (char c : utf8Name) {
        if (c == '\\' || c == '/') return std::string("holds \"") + c + "\", which separates folders";
    }
    if (utf8Name.empty()) return "is empty";
    return windowsObjection(utf8Name);
}

// Decodes one code point at a time, upper-cases it and re-encodes it, so "ä.txt" and "Ä.TXT" fold
// to the same key.
std::string foldCase(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const char32_t c = utf8DecodeAt(utf8, i, &length);
        out += utf8Encode(upperCase(c));
        i += length;
    }
    return out;
}

// Each entry reports only its first failing check; the case comparison sees only names that passed
// the earlier ones. Too many entries is reported but does not stop the checks.
void checkEntryNames(const std::vector<NamedEntry>& entries, const std::string& where, Findings& findings) {
    if (entries.size() > maxEntries) {
        findings.error(where + ": " + std::to_string(entries.size()) +
                       " entries (files and folders); the installer reads at most " + std::to_string(maxEntries));
    }
    std::map<std::string, std::string> seen;  // folded name -> the first name
    for (const NamedEntry& e : entries) {
        const std::string prefix = where + ": \"" + e.displayName + "\" ";
        if (e.name.empty()) {
            findings.error(where + ": an entry has an empty name");
            continue;
        }
        if (e.displayName.find('\\') != std::string::npos) {
            findings.error(prefix +
                           "holds \"\\\"; names separate folders with \"/\", and the installer would make a "
                           "folder of it that no folder entry creates");
            continue;
        }
        if (leavesDestination(GbkText::fromBytes(e.name)) && !onlyAColonPastTheStart(e.name)) {
            findings.error(
                prefix +
                "would be written outside the target folder (a \"..\" part, a drive or a leading slash); the installer refuses it");
            continue;
        }
        if (e.name.size() >= installerPathLimit) {
            findings.error(prefix + "is " + std::to_string(e.name.size()) +
                           " bytes long in GBK; the installer's paths hold at most 259");
            continue;
        }
        const std::string objection = windowsObjection(e.displayName);
        if (!objection.empty()) {
            findings.error(prefix + objection);
            continue;
        }
        // The trailing slash is dropped so a folder "A/" and a file "a" both fold to "A" and
        // clash.
        const std::string key = foldCase(withoutTrailingSlash(e.displayName));
        const auto [it, fresh] = seen.emplace(key, e.displayName);
        if (!fresh) {
            findings.error(where + ": \"" + it->second + "\" and \"" + e.displayName +
                           "\" differ only in letter case; Windows keeps only one of them");
        }
    }
}

void checkArchiveLayout(const ByteSet& archive, const ArchiveListing& listing, const std::vector<NamedEntry>& names,
                        const std::string& where, Findings& findings) {
    // A 7z signature skips the ZIP signature test.
    const bool solid = sevenzip::startsWithSignature(archive.data(), archive.size());
    if (!solid && !passesZipSignatureTest(archive)) {
        findings.error(
            where + ": does not start with a ZIP entry whose name is at least 1 byte long; the installer refuses it");
        return;
    }
    if (!listing.opened) {
        findings.error(where + ": " + listing.problem);
        return;
    }
    // Entries before the stopping point are still checked below.
    if (!listing.problem.empty()) {
        findings.error(where + ": " + listing.problem +
                       "; the installer would silently skip it and every entry after it");
    }
    if (listing.entries.empty() && listing.problem.empty()) findings.error(where + ": the archive has no entries");
    std::set<std::string> madeFolders;  // folded, each ending in "/"
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const ArchiveEntryInfo& e = listing.entries[i];
        // names must hold at least as many items as listing.entries.
        const std::string& display = names[i].displayName;
        // 0xFFFFFFFF in a size field means "see the ZIP64 extra field", and
        // minizip hands it on as it is when it finds none.
        if (e.size >= zip64Marker || e.compressedSize >= zip64Marker) {
            findings.error(
                where + ": \"" + display + "\" is stored with 64-bit sizes (ZIP64: " + std::to_string(e.size) +
                " bytes, " + std::to_string(e.compressedSize) +
                " packed); the installer reads only entries under 4 GiB with 32-bit sizes: make the archive without ZIP64, or give the folder");
        }
        // Bit 0 of the general-purpose flags marks encryption.
        if (e.flags & 0x01) {
            findings.error(where + ": \"" + display + "\" is encrypted; the installer cannot decrypt it");
        }
        if (e.folder) {
            // A folder entry makes its whole chain of folders.
            const std::string folded = foldCase(withoutTrailingSlash(display)) + "/";
            // "Docs/Img/" folds to "DOCS/IMG/" and adds "DOCS/" and "DOCS/IMG/", so later files in
            // either folder pass.
            for (std::size_t slash = folded.find('/'); slash != std::string::npos;
                 slash = folded.find('/', slash + 1)) {
                madeFolders.insert(folded.substr(0, slash + 1));
            }
            continue;
        }
        if (!display.empty() && display.back() == '/') {
            findings.error(
                where + ": \"" + display +
                "\" is named like a folder but lacks the folder attribute; the installer would try to write it as a file and fail");
            continue;
        }
        const std::size_t slash = display.find_last_of('/');
        // A file's folder must come from an earlier folder entry: "docs/a.txt" before "Docs/" is
        // an error, while a top-level file has no slash and passes.
        if (slash != std::string::npos && madeFolders.count(foldCase(display.substr(0, slash + 1))) == 0) {
            findings.error(where + ": \"" + display + "\" comes before any folder entry for \"" +
                           display.substr(0, slash + 1) +
                           "\"; the installer creates no folders for files and would fail there");
        }
    }
}

// The flag counts only when some byte is 0x80 or above; an ASCII name reads the same as GBK.
bool storedAsUtf8(const ArchiveEntryInfo& entry) {
    if ((entry.flags & utf8Flag) == 0) return false;
    for (char c : entry.name) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Each entry starts as its bytes read as GBK. A UTF-8 name that converts cleanly, when not
// refused, takes its GBK form as the name and its stored bytes as the display name; otherwise the
// entry keeps the GBK reading and an error is reported, so the result holds one NamedEntry per
// listed entry.
std::vector<NamedEntry> namedEntries(const ArchiveListing& listing, Utf8Names utf8, const std::string& where,
                                     Findings& findings) {
    std::vector<NamedEntry> names;
    for (const ArchiveEntryInfo& e : listing.entries) {
        NamedEntry named{e.name, gbkToUtf8(e.name), e.folder};
        if (storedAsUtf8(e)) {
            const GbkConversion gbk = utf8ToGbk(e.name);
            // Bytes that are not valid UTF-8 are shown through their GBK reading instead of raw.
            const std::string shown = gbk.fault && gbk.fault->notUtf8 ? named.displayName : e.name;
            if (utf8 == Utf8Names::Refuse) {
                findings.error(
                    where + ": \"" + shown +
                    "\" is stored as UTF-8 (flag bit 11); the installer reads names as GBK and would make \"" +
                    named.displayName + "\"; pack the archive again with the packer");
            } else if (gbk.fault && gbk.fault->notUtf8) {
                findings.error(where + ": the name \"" + shown +
                               "\" is marked as UTF-8 (flag bit 11) but is not UTF-8");
            } else if (gbk.fault) {
                findings.error(where + ": the name \"" + shown + "\" holds the character " +
                               describeCharacter(gbk.fault->codePoint) + ", which has no GBK form");
            } else {
                named = NamedEntry{gbk.gbk, e.name, e.folder};
            }
        }
        names.push_back(std::move(named));
    }
    return names;
}

}  // namespace onesetup

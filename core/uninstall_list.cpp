/*
 * Writes the uninstall list as CR LF lines sealed by an MD5 check line. It reads a list back only
 * when the check, the first line, the folder and the name all hold. It also merges a new install's
 * list over an earlier one and decides whether a path may be removed. Names are compared after
 * asciiLower, which lowers only ASCII letters and steps over GBK trail bytes, so spellings of one
 * path that differ in case match both when merging and in the folder test.
 */
#include "core/uninstall_list.h"

#include <algorithm>

#include "core/byte_set.h"
#include "core/md5.h"

namespace onesetup {
namespace {

const char* const firstLine = "onesetup uninstall list 1";

std::string asciiLower(std::string_view text);

// The same name to the file system, but for the case of ASCII letters.
bool sameName(const GbkText& a, const GbkText& b) { return asciiLower(a.view()) == asciiLower(b.view()); }

bool contains(const std::vector<GbkText>& items, const GbkText& item) {
    return std::any_of(items.begin(), items.end(), [&item](const GbkText& i) { return sameName(i, item); });
}

void removeName(std::vector<GbkText>& items, const GbkText& item) {
    items.erase(std::remove_if(items.begin(), items.end(), [&item](const GbkText& i) { return sameName(i, item); }),
                items.end());
}

// A part such as "CON", "nul.txt" or "COM1 .log" names a device wherever it
// stands: opening it opens the device, not a file of the folder.
bool isDeviceName(std::string_view lowerPart) {
    const std::size_t dot = lowerPart.find('.');
    std::string_view base = lowerPart.substr(0, dot);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
        return true;
    // Only a single digit from 1 to 9 counts, so "com10" and "com0" stay plain names.
    return base.size() == 4 && (base.substr(0, 3) == "com" || base.substr(0, 3) == "lpt") && base[3] >= '1' &&
           base[3] <= '9';
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lower[i]);
        // Skipping the trail byte keeps a trail byte in the 'A' to 'Z' range from being lowered,
        // which would change the double-byte character.
        if (isGbkLeadByte(c)) {
            ++i;  // the trail byte of a double-byte character is no letter
        } else if (c >= 'A' && c <= 'Z') {
            lower[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

}  // namespace

GbkText formatUninstallList(const UninstallList& list) {
    std::string text = firstLine;
    auto line = [&text](const char* key, const GbkText& value) {
        text += "\r\n";
        text += key;
        text += '=';
        text += value.str();
    };
    line("name", list.softwareName);
    line("display", list.displayName);
    line("folder", list.installFolder);
    line("root", list.currentUser ? "HKCU" : "HKLM");
    line("shortcut", list.shortcut);
    if (list.allUsersDesktop) line("desktop", "all-users");
    line("kill", list.killList);
    for (const GbkText& folder : list.folders) line("dir", folder);
    for (const GbkText& file : list.files) line("file", file);
    for (const GbkText& file : list.kept) line("kept", file);
    text += "\r\n";
    // The hash covers every byte written so far, from the first line through the CR LF that ends
    // the last entry.
    text += "check=" + md5Hex(textToBytes(GbkText::fromBytes(text))).str() + "\r\n";
    return GbkText::fromBytes(text);
}

std::optional<UninstallList> parseUninstallList(const GbkText& text) {
    const std::string& all = text.str();
    // The last check line is the one that counts. The body keeps the CR LF before "check=", so it
    // matches the bytes the writer hashed. The 8 skipped bytes are that CR LF and "check=".
    const std::size_t checkAt = all.rfind("\r\ncheck=");
    if (checkAt == std::string::npos) return std::nullopt;
    const std::string body = all.substr(0, checkAt + 2);
    const std::string check = all.substr(checkAt + 8);
    // Any changed body byte, or anything after the digest other than its CR LF, fails here.
    if (check != md5Hex(textToBytes(GbkText::fromBytes(body))).str() + "\r\n") return std::nullopt;

    UninstallList list;
    bool first = true;
    bool sawFolder = false;
    for (const GbkText& line : splitText(GbkText::fromBytes(body), "\r\n")) {
        if (first) {
            if (line != firstLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const std::int32_t equals = findText(line, "=");
        // Unlike in the uninstall section, a line with no key makes the whole list count as
        // damaged, while an unknown key is only ignored.
        if (equals < 1) return std::nullopt;
        const GbkText key = leftText(line, equals - 1);
        const GbkText value = midText(line, equals + 1, textLength(line) - equals);
        // A repeated single key keeps its last value. Root is HKCU only for that exact text;
        // anything else means HKLM. Dir, file and kept lines accumulate in order.
        if (key == "name")
            list.softwareName = value;
        else if (key == "display")
            list.displayName = value;
        else if (key == "folder")
            list.installFolder = value, sawFolder = true;
        else if (key == "root")
            list.currentUser = value == "HKCU";
        else if (key == "shortcut")
            list.shortcut = value;
        else if (key == "desktop")
            list.allUsersDesktop = value == "all-users";
        else if (key == "kill")
            list.killList = value;
        else if (key == "dir")
            list.folders.push_back(value);
        else if (key == "file")
            list.files.push_back(value);
        else if (key == "kept")
            list.kept.push_back(value);
    }
    // Without its folder or name a list cannot say what is safe to remove.
    if (!sawFolder || rightText(list.installFolder, 1) != "\\" || list.softwareName.empty()) return std::nullopt;
    return list;
}

UninstallList mergeUninstallLists(const UninstallList& earlier, UninstallList later) {
    // A file the earlier install created is added unless the later list already has it in any
    // ASCII case. It is also dropped from kept, because the later install found it there only
    // since the earlier one made it. Earlier files come after the later install's own files.
    for (const GbkText& file : earlier.files) {
        if (!contains(later.files, file)) later.files.push_back(file);
        removeName(later.kept, file);
    }
    for (const GbkText& folder : earlier.folders) {
        if (!contains(later.folders, folder)) later.folders.push_back(folder);
    }
    return later;
}

bool liesInsideFolder(const GbkText& path, const GbkText& folder) {
    // Requiring at least 4 bytes rules out "C:\" (3 bytes) while still allowing "C:\A\".
    if (folder.size() < 4 || rightText(folder, 1) != "\\") return false;  // never a bare drive such as "C:\"
    const std::string lowerPath = asciiLower(path.view());
    const std::string lowerFolder = asciiLower(folder.view());
    // The path must be strictly longer, so the folder itself, with or without its backslash, is
    // not inside.
    if (lowerPath.size() <= lowerFolder.size() || lowerPath.compare(0, lowerFolder.size(), lowerFolder) != 0)
        return false;
    // Wrapping the rest in backslashes lets a step at either end match as well: a final ".."
    // becomes "\..\". Forward slashes and colons are refused outright.
    const std::string rest = "\\" + lowerPath.substr(lowerFolder.size()) + "\\";
    if (rest.find("\\..\\") != std::string::npos || rest.find("\\.\\") != std::string::npos ||
        rest.find('/') != std::string::npos || rest.find(':') != std::string::npos)
        return false;
    // No part is a device. A trail byte 0x5C is no backslash, and no device
    // name has a double-byte character, so splitting at every 0x5C is safe here.
    std::size_t start = 1;
    // The value of start skips the leading backslash, and the appended trailing backslash closes
    // the last part. "sub\com1.txt" gives the parts "sub" and "com1.txt", and the base "com1" of
    // the second is a device.
    for (std::size_t end = rest.find('\\', start); end != std::string::npos; end = rest.find('\\', start)) {
        if (isDeviceName(std::string_view(rest).substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace onesetup

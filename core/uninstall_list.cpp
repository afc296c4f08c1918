#include "core/uninstall_list.h"

#include <algorithm>

#include "core/byte_set.h"
#include "core/md5.h"

namespace onesetup {
namespace {

const char* const firstLine = "onesetup uninstall list 1";

bool contains(const std::vector<GbkText>& items, const GbkText& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lower[i]);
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
    text += "check=" + md5Hex(textToBytes(GbkText::fromBytes(text))).str() + "\r\n";
    return GbkText::fromBytes(text);
}

std::optional<UninstallList> parseUninstallList(const GbkText& text) {
    const std::string& all = text.str();
    const std::size_t checkAt = all.rfind("\r\ncheck=");
    if (checkAt == std::string::npos) return std::nullopt;
    const std::string body = all.substr(0, checkAt + 2);
    const std::string check = all.substr(checkAt + 8);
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
        if (equals < 1) return std::nullopt;
        const GbkText key = leftText(line, equals - 1);
        const GbkText value = midText(line, equals + 1, textLength(line) - equals);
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
    for (const GbkText& file : earlier.files) {
        if (!contains(later.files, file)) later.files.push_back(file);
        later.kept.erase(std::remove(later.kept.begin(), later.kept.end(), file), later.kept.end());
    }
    for (const GbkText& folder : earlier.folders) {
        if (!contains(later.folders, folder)) later.folders.push_back(folder);
    }
    return later;
}

bool liesInsideFolder(const GbkText& path, const GbkText& folder) {
    if (folder.size() < 4 || rightText(folder, 1) != "\\") return false;  // never a bare drive such as "C:\"
    const std::string lowerPath = asciiLower(path.view());
    const std::string lowerFolder = asciiLower(folder.view());
    if (lowerPath.size() <= lowerFolder.size() || lowerPath.compare(0, lowerFolder.size(), lowerFolder) != 0)
        return false;
    const std::string rest = "\\" + lowerPath.substr(lowerFolder.size()) + "\\";
    return rest.find("\\..\\") == std::string::npos && rest.find("\\.\\") == std::string::npos &&
           rest.find('/') == std::string::npos && rest.find(':') == std::string::npos;
}

}  // namespace onesetup

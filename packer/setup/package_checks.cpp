/*
 * Checks a package's settings against its payload and searches bytes for the tags that bound the
 * installer's package sections. sectionTags builds each section's start and end tag once.
 * findSectionTag finds the earliest one in a buffer. TagScanner carries the last bytes of each
 * chunk into the next, so a tag split across reads is still found; scanFileForTags feeds whole
 * files through it. checkSettingsAgainstPayload folds payload names into sets and runs each
 * setting check. Every check adds errors or warnings to Findings and does not stop the others.
 */
#include "packer/setup/package_checks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/package.h"
#include "core/uninstall_info.h"
#include "packer/host/file_io.h"
#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

const std::vector<std::string>& sectionTags() {
    // A function-local static, built on the first call and shared afterwards. At a given position,
    // a tag earlier in this list wins.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> tags;
        auto add = [&tags](const char* name) {
            tags.push_back(std::string(startTag(name).asStringView()));
            tags.push_back(std::string(endTag(name).asStringView()));
        };
        add(tags::installData);
        add(tags::integrityCheck);
        for (const char* name : tags::settingsInOrder) add(name);
        add(tags::uninstallInfo);
        add(tags::uninstallerSignature);
        return tags;
    }();
    return list;
}

// Recomputed on each call. TagScanner::feed sizes its carried tail from it.
std::size_t longestTag() {
    std::size_t longest = 0;
    for (const std::string& tag : sectionTags()) longest = std::max(longest, tag.size());
    return longest;
}

// The name of the temporary archive the installer writes into the target folder.
const char* const temporaryArchiveSuffix = u8"安装包文件.zip";
// The longest folder the installer proposes (on 64-bit Windows), and its paths' size with the zero.
const char* const longestDefaultFolder = "C:\\Program Files (x86)\\";
// 260 bytes including the terminating zero, so the checks treat any length >= pathLimit as too
// long.
constexpr std::size_t pathLimit = 260;

// The setting's origin when the manifest gives it; otherwise its key, for settings left at their
// default.
std::string where(const Manifest& manifest, Setting setting) {
    const SettingValue* value = manifest.find(setting);
    return value != nullptr ? describeOrigin(*value) : std::string(keysOf(setting).key);
}

// The files sets are built with this same function (see checkSettingsAgainstPayload), so a
// setting's path and a payload name match whichever slash or case each uses.
std::string asPayloadPath(const std::string& text) {
    std::string path = text;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return foldCase(path);
}

// Example: "a,,b," gives "a", "", "b". A leading comma gives a first item "", which checkKillList
// warns about.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            // As the installer splits: a trailing separator adds no item.
            if (start < text.size()) items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// What the installed program needs to start: a run-after command or a shortcut
// target that is not in the payload. An error, since the installer goes on
// and the program then fails to start; a warning for a publisher who adds the
// file another way.
void reportMissingTarget(const std::string& message, bool allowMissing, Findings& findings) {
    if (allowMissing) {
        findings.warning(message);
    } else {
        findings.error(message + " (--allow-missing-target makes this a warning, for a file added another way)");
    }
}

void checkRunAfter(const SettingValues& values, const Manifest& manifest, const std::set<std::string>& files,
                   bool allowMissing, Findings& findings) {
    const auto it = values.texts.find(Setting::RunAfter);
    if (it == values.texts.end() || it->second.empty()) return;
    const std::string& command = it->second;
    // Windows tries each space-separated prefix as the program, adding ".exe" when it has none.
    for (std::size_t end = 0; end != std::string::npos;) {
        end = command.find(' ', end + 1);
        const std::string candidate = asPayloadPath(command.substr(0, end));
        if (files.count(candidate) != 0 || files.count(candidate + ".EXE") != 0) return;
    }
    reportMissingTarget(where(manifest, Setting::RunAfter) + ": \"" + command +
                            "\" does not start with a file of the payload; the installer starts the target folder "
                            "followed by this text",
                        allowMissing, findings);
}

void checkShortcut(const SettingValues& values, const Manifest& manifest, const std::set<std::string>& files,
                   bool allowMissing, Findings& findings) {
    const auto target = values.texts.find(Setting::ShortcutTarget);
    if (target != values.texts.end() && !target->second.empty()) {
        // An exact path lookup; unlike run-after, no ".exe" is added.
        if (files.count(asPayloadPath(target->second)) == 0) {
            reportMissingTarget(
                where(manifest, Setting::ShortcutTarget) + ": \"" + target->second + "\" is not a file of the payload",
                allowMissing, findings);
        }
        // A set target settles it; the fallback made from name is checked only when the target is
        // unset or empty.
        return;
    }
    const auto name = values.texts.find(Setting::Name);
    if (manifest.refused.count(Setting::Name) != 0) return;  // its error says enough
    if (name == values.texts.end() || name->second.empty()) {
        findings.warning(
            "shortcut.target is not set and neither is name: the installer makes a desktop shortcut to \"\\.exe\"");
        return;
    }
    // Example: name "Tool" gives "Tool\\Tool.exe", which is looked up as "Tool/Tool.exe" after
    // asPayloadPath.
    const std::string fallback = name->second + "\\" + name->second + ".exe";
    if (files.count(asPayloadPath(fallback)) == 0) {
        findings.warning("shortcut.target is not set, so the desktop shortcut points to \"" + fallback +
                         "\" (made from name), which is not a file of the payload");
    }
}

// The shortcut is made on the desktop as "<its name>.lnk"; the name is
// shortcut.name or, without it, the software name. When Windows refuses the
// name, the installer silently makes no shortcut and goes on.
void checkShortcutName(const SettingValues& values, const Manifest& manifest, Findings& findings) {
    const auto given = values.texts.find(Setting::ShortcutName);
    // An empty shortcut.name counts as unset, and the software name stands in.
    const bool fromName = given == values.texts.end() || given->second.empty();
    const auto name = fromName ? values.texts.find(Setting::Name) : given;
    if (name == values.texts.end() || name->second.empty()) return;
    // A name with these is refused as it is (it names the temporary archive too).
    if (fromName && name->second.find_first_of("\\/:*?\"<>|") != std::string::npos) return;
    // An empty objection means Windows accepts "<name>.lnk"; otherwise its text goes into the
    // warning.
    const std::string objection = fileNameObjection(name->second + ".lnk");
    if (objection.empty()) return;
    findings.warning(where(manifest, fromName ? Setting::Name : Setting::ShortcutName) + ": the desktop shortcut \"" +
                     name->second + ".lnk\"" + (fromName ? " (named after name)" : "") + " " + objection +
                     "; the installer would make no shortcut" + (fromName ? ": give shortcut.name" : ""));
}

// The installer's paths hold 259 bytes: under the longest folder it
// proposes, the temporary archive and every entry must fit.
void checkPathLengths(const SettingValues& values, const Manifest& manifest, const std::vector<NamedEntry>& payload,
                      Findings& findings) {
    // The folder is 23 bytes long, so each check adds 23 to the byte length it tests.
    const std::size_t base = std::strlen(longestDefaultFolder);
    const auto name = values.texts.find(Setting::Name);
    if (name != values.texts.end() && !name->second.empty()) {
        // (A name that fits here also fits the 255 characters of a file name.)
        const std::string archiveName = name->second + temporaryArchiveSuffix;
        // Measured in GBK bytes. The suffix is 14 bytes (five two-byte characters plus ".zip"), so
        // 23 + 14 + a name of 223 bytes reaches 260 and fails.
        const std::size_t bytes =
            base + values.settings.softwareName.size() + utf8ToGbk(temporaryArchiveSuffix).gbk.size();
        if (bytes >= pathLimit) {
            findings.error(where(manifest, Setting::Name) + ": under the default folder " + longestDefaultFolder +
                           " the installer's temporary archive \"" + archiveName + "\" would have a path of " +
                           std::to_string(bytes) +
                           " bytes, more than the 259 the installer's paths hold; shorten the name");
        }
    }
    // Only the longest entry is measured, so one error stands for every entry that is too long.
    const NamedEntry* longest = nullptr;
    for (const NamedEntry& e : payload) {
        if (e.name.size() < pathLimit && (longest == nullptr || e.name.size() > longest->name.size())) longest = &e;
    }
    // Example: an entry name of 237 bytes gives 23 + 237 = 260, which is one byte too many.
    if (longest != nullptr && base + longest->name.size() >= pathLimit) {
        findings.error("payload: under the default folder " + std::string(longestDefaultFolder) + " \"" +
                       longest->displayName + "\" would have a path of " + std::to_string(base + longest->name.size()) +
                       " bytes, more than the 259 the installer's paths hold; shorten the names or the folders");
    }
}

void checkKillList(const SettingValues& values, const Manifest& manifest, Findings& findings) {
    const auto it = values.texts.find(Setting::Kill);
    // An unset kill list is skipped; an empty one splits into no items.
    if (it == values.texts.end()) return;
    const std::vector<std::string> names = split(it->second, ',');
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        const std::string prefix = where(manifest, Setting::Kill) + ": ";
        // The branches are tried in order, so each item draws at most one warning.
        if (n.empty()) {
            findings.warning(prefix + "an empty name (two commas in a row, or a leading comma) matches no process");
        } else if (n.find('\\') != std::string::npos || n.find('/') != std::string::npos) {
            findings.warning(
                prefix + "\"" + n +
                "\" names a folder; processes are matched by their bare executable name, so it matches none");
        } else if (n.front() == ' ' || n.back() == ' ') {
            findings.warning(
                prefix + "\"" + n +
                "\" begins or ends with a space (a space after a comma?); spaces are not trimmed, so it matches no process");
        }
    }
}

void checkSoftwareName(const SettingValues& values, const Manifest& manifest, const std::set<std::string>& rootFiles,
                       Findings& findings) {
    const auto it = values.texts.find(Setting::Name);
    if (manifest.refused.count(Setting::Name) != 0) return;  // its error says enough
    if (it == values.texts.end() || it->second.empty()) {
        findings.warning(
            "name is empty: the installer finds no earlier installation and names shortcuts and its temporary archive without it");
        return;
    }
    const std::string& name = it->second;
    for (char c : name) {
        // Reports the first forbidden character only, then stops checking the name.
        if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) {
            findings.error(
                where(manifest, Setting::Name) + ": \"" + c +
                "\" cannot be part of the name: the installer writes its temporary archive under a file name made from it");
            return;
        }
    }
    // rootFiles holds folded top-level file names. A payload file with the archive's name would
    // collide with the file the installer writes there.
    if (rootFiles.count(foldCase(name + temporaryArchiveSuffix)) != 0) {
        findings.error(where(manifest, Setting::Name) + ": the payload holds \"" + name + temporaryArchiveSuffix +
                       "\", the name of the installer's own temporary archive");
    }
}

// With an uninstall section the installer puts its uninstaller into
// <folder>\<name>\ and removes only inside that folder; the archive unpacks
// into <folder> as it is. So the payload must be that one folder: anything
// else lands where the uninstaller never looks.
void checkUninstallFolder(const SettingValues& values, const Manifest& manifest,
                          const std::vector<NamedEntry>& payload, Findings& findings) {
    if (values.settings.uninstallSection.empty()) return;
    const auto it = values.texts.find(Setting::Name);
    const std::string name = it == values.texts.end() ? std::string() : it->second;
    std::map<std::string, std::string> tops;  // folded: as first spelled (one folder to Windows)
    std::string loose;
    for (const NamedEntry& e : payload) {
        std::string path = e.displayName;  // as spelled, for the message
        for (char& c : path) c = c == '\\' ? '/' : c;
        const std::size_t slash = path.find('/');
        // A file with no slash lies loose; only the first one is kept for the message. A folder
        // entry without a slash becomes a top folder whole, because substr to npos keeps the full
        // path.
        if (slash == std::string::npos && !e.folder) {
            if (loose.empty()) loose = path;
        } else {
            // emplace keeps the first spelling, so "App/x" and "app/y" count as one folder.
            tops.emplace(foldCase(path.substr(0, slash)), path.substr(0, slash));
        }
    }
    const std::string fix = name.empty() ? std::string("give a name and put the files into a folder of that name")
                                         : "put the files into a folder \"" + name + "/\" and pack the folder that holds it";
    if (!loose.empty()) {
        findings.error("payload: \"" + loose +
                       "\" lies at the top of the archive: with an [uninstall] table the software must be one folder "
                       "named after the software, else its files land loose in the folder the person chooses and the "
                       "uninstaller cannot remove them; " + fix);
        return;
    }
    // An empty payload lands here too, with 0 folders and an empty list.
    if (tops.size() != 1) {
        std::string list;
        for (const auto& top : tops) list += (list.empty() ? "\"" : ", \"") + top.second + "\"";
        findings.error("payload: the archive holds " + std::to_string(tops.size()) + " top-level folders (" + list +
                       "): with an [uninstall] table the software must be one folder named after the software, the "
                       "only folder the uninstaller removes; " + fix);
        return;
    }
    const std::string& top = tops.begin()->second;
    // Compared with foldCase on both sides, as Windows ignores case in folder names.
    if (name.empty() || foldCase(top) != foldCase(name)) {
        findings.error(where(manifest, Setting::Name) + ": \"" + name + "\" is not the payload's folder \"" + top +
                       "\": with an [uninstall] table the uninstaller lives in and removes <folder>\\" + name +
                       "\\, while the files go to <folder>\\" + top + "\\; set name = \"" + top +
                       "\" (the title and the list of installed programs can still show another text: "
                       "uninstall.display-name), or rename the folder to \"" + name + "\"");
    }
}

}  // namespace

std::optional<TagHit> findSectionTag(const std::uint8_t* data, std::size_t size) {
    // memchr jumps from one '<' to the next; only those positions are compared with the tags.
    for (std::size_t i = 0; i < size;) {
        const void* hit = std::memchr(data + i, '<', size - i);
        if (hit == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        for (const std::string& tag : sectionTags()) {
            if (size - i >= tag.size() && std::memcmp(data + i, tag.data(), tag.size()) == 0) {
                // The offset is the byte index of the '<'; the tag is turned into UTF-8 for the
                // messages.
                return TagHit{i, gbkToUtf8(tag)};
            }
        }
        ++i;
    }
    return std::nullopt;
}

std::optional<TagHit> findSectionTag(const ByteSet& bytes) { return findSectionTag(bytes.data(), bytes.size()); }

void TagScanner::feed(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Keeping all but the last byte of the longest tag ensures that any tag crossing into this
    // chunk starts inside tail_.
    const std::size_t keep = longestTag() - 1;
    if (!hit_ && !tail_.empty()) {
        // A tag that starts in the bytes kept from before and ends in these.
        std::string joint = tail_;
        // A tag starting in tail_ ends within keep bytes of the new chunk, so only that many are
        // joined.
        joint.append(reinterpret_cast<const char*>(bytes), std::min(size, keep));
        const std::optional<TagHit> hit =
            findSectionTag(reinterpret_cast<const std::uint8_t*>(joint.data()), joint.size());
        // Only hits that start in tail_ count here; hits wholly inside the new bytes are found
        // below. Example: fed_ 1000, tail_ of 20 bytes, hit at 5 gives 985.
        if (hit && hit->offset < tail_.size()) hit_ = TagHit{fed_ - tail_.size() + hit->offset, hit->tag};
    }
    // The search is skipped once a hit exists, so the earliest tag stays; fed_ and tail_ still
    // advance.
    if (!hit_) {
        if (const std::optional<TagHit> hit = findSectionTag(bytes, size)) hit_ = TagHit{fed_ + hit->offset, hit->tag};
    }
    fed_ += size;
    if (size >= keep) {
        tail_.assign(reinterpret_cast<const char*>(bytes + size - keep), keep);
    } else {
        tail_.append(reinterpret_cast<const char*>(bytes), size);
        // Example: keep 20, tail_ of 20 bytes, 5 new bytes: tail_ grows to 25 and its first 5
        // bytes are erased.
        if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    }
}

std::optional<TagHit> scanFileForTags(const std::filesystem::path& path) {
    InputFile in(path);
    // Reads 1 MiB at a time and stops at the first tag or at end of file.
    std::vector<std::uint8_t> buffer(1 << 20);
    TagScanner scanner;
    while (!scanner.firstTag()) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        scanner.feed(buffer.data(), n);
    }
    return scanner.firstTag();
}

void checkValuesForTags(const SettingValues& values, const Manifest& manifest, Findings& findings) {
    const InstallSettings& s = values.settings;
    // When the section does not parse, a default UninstallInfo is checked instead.
    const UninstallInfo uninstall = parseUninstallInfo(s.uninstallSection).value_or(UninstallInfo());
    const struct {
        Setting setting;
        ByteSet bytes;
    } checked[] = {
        {Setting::LicenceTitle, textToBytes(s.licenceTitle)},
        {Setting::LicenceText, textToBytes(s.licenceText)},
        {Setting::Icon, s.softwareIcon},
        {Setting::Cover, s.coverPicture},
        {Setting::InstallTitle, textToBytes(s.installTitle)},
        {Setting::InstallText, textToBytes(s.installText)},
        {Setting::RunAfter, textToBytes(s.runAfterCommand)},
        {Setting::Kill, textToBytes(s.killList)},
        {Setting::ShortcutTarget, textToBytes(s.shortcutSpec)},
        {Setting::Name, textToBytes(s.softwareName)},
        {Setting::ErrorPage, textToBytes(s.errorPageAddress)},
        {Setting::UninstallDisplayName, textToBytes(uninstall.displayName)},
        {Setting::UninstallVersion, textToBytes(uninstall.version)},
        {Setting::UninstallPublisher, textToBytes(uninstall.publisher)},
        {Setting::UninstallUrl, textToBytes(uninstall.url)},
    };
    for (const auto& c : checked) {
        if (const std::optional<TagHit> hit = findSectionTag(c.bytes)) {
            // The shortcut target is labelled "shortcut" instead of through where().
            const std::string label =
                c.setting == Setting::ShortcutTarget ? std::string("shortcut") : where(manifest, c.setting);
            findings.error(label + ": holds the section tag \"" + hit->tag + "\" (at byte " +
                           std::to_string(hit->offset) + "), which would make the installer read the package wrongly");
        }
    }
}

void reportArchiveTag(const TagHit& hit, const std::string& entryName, const std::string& where, Findings& findings) {
    findings.error(where + ": the archive holds the section tag \"" + hit.tag + "\" at byte " +
                   std::to_string(hit.offset) + (entryName.empty() ? "" : " (in \"" + gbkToUtf8(entryName) + "\")") +
                   ", which would make the installer read the package wrongly");
}

void checkSettingsAgainstPayload(const SettingValues& values, const Manifest& manifest,
                                 const std::vector<NamedEntry>& payload, bool allowMissingTarget, Findings& findings) {
    // files holds every non-folder entry in asPayloadPath form; rootFiles holds only those with no
    // "/".
    std::set<std::string> files;
    std::set<std::string> rootFiles;
    for (const NamedEntry& e : payload) {
        if (e.folder) continue;
        const std::string folded = asPayloadPath(e.displayName);
        files.insert(folded);
        if (folded.find('/') == std::string::npos) rootFiles.insert(folded);
    }
    // The order of these calls is the order in which their findings are added.
    checkRunAfter(values, manifest, files, allowMissingTarget, findings);
    checkShortcut(values, manifest, files, allowMissingTarget, findings);
    checkKillList(values, manifest, findings);
    checkSoftwareName(values, manifest, rootFiles, findings);
    checkShortcutName(values, manifest, findings);
    checkPathLengths(values, manifest, payload, findings);
    checkUninstallFolder(values, manifest, payload, findings);
}

}  // namespace onesetup

/*
 * Walks the payload folder depth first and turns every readable file and folder into a
 * PayloadEntry with a GBK name, DOS attributes, size and write time. factsOf gets those facts with
 * one system call per entry: the Windows attribute data, or stat elsewhere. FolderScanner adds a
 * folder's entry before it recurses into that folder. Links to folders, special files, unreadable
 * entries, names with no GBK form and files past 4 GiB go to findings and are left out.
 * scanPayloadFolder then sorts the entries by their GBK bytes and reports a folder that gave no
 * entries.
 */
#include "packer/payload/payload_folder.h"

#include <algorithm>
#include <system_error>

#include "packer/host/file_io.h"
#include "packer/host/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace onesetup {

namespace fs = std::filesystem;

namespace {

// The DOS attribute bits the archive keeps; every other Windows attribute bit is masked off in
// factsOf.
constexpr std::uint32_t dosReadOnly = 0x01;
constexpr std::uint32_t dosHidden = 0x02;
constexpr std::uint32_t dosSystem = 0x04;
constexpr std::uint32_t dosFolder = 0x10;

struct FileFacts {
    bool ok = false;
    bool regular = false;  // a regular file (through links); neither a folder nor a special file
    std::uint32_t dosAttributes = 0;
    std::int64_t writeTime = 0;
    std::uint64_t size = 0;
};

#ifdef _WIN32

// Windows reports the hidden attribute itself, so the name's leading dot is not needed here.
FileFacts factsOf(const fs::path& path, bool /*dotName*/) {
    FileFacts facts;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return facts;
    facts.ok = true;
    facts.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.dosAttributes = data.dwFileAttributes & (dosReadOnly | dosHidden | dosSystem | dosFolder);
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts 100-nanosecond ticks since 1601: dividing by 10,000,000 gives whole
    // seconds, and 11,644,473,600 seconds separate 1601 from 1970. For example,
    // 116,444,736,000,000,000 ticks give 0, and any fraction of a second is dropped.
    facts.writeTime = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
    facts.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return facts;
}

#else

FileFacts factsOf(const fs::path& path, bool dotName) {
    FileFacts facts;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return facts;  // follows links, as the copy will
    facts.ok = true;
    facts.regular = S_ISREG(st.st_mode);
    if (S_ISDIR(st.st_mode)) facts.dosAttributes |= dosFolder;
    // Read-only only when the owner, the group and the others all lack write permission: mode 0444
    // gives it, 0644 does not.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) facts.dosAttributes |= dosReadOnly;
    if (dotName) facts.dosAttributes |= dosHidden;
    facts.writeTime = static_cast<std::int64_t>(st.st_mtime);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    return facts;
}

#endif

class FolderScanner {
public:
    FolderScanner(const fs::path& leaveOut, Findings& findings) : findings_(findings) {
        std::error_code ec;
        // With no leaveOut, leaveOut_ stays empty, and add then skips nothing.
        if (!leaveOut.empty()) leaveOut_ = fs::weakly_canonical(leaveOut, ec);
        leaveOutName_ = leaveOut_.filename();
    }

    void scan(const fs::path& folder, const std::string& prefix) {
        std::error_code ec;
        std::vector<fs::directory_entry> children;
        // The whole listing is read before any child is added, so a read error stops at this
        // folder and none of its children are added.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(*it);
        if (ec) {
            findings_.error("cannot read the folder " + pathToUtf8(folder) + ": " + ec.message());
            return;
        }
        for (const fs::directory_entry& child : children) add(child, prefix);
    }

    // Moves the entries out; call it once, after scan.
    std::vector<PayloadEntry> take() { return std::move(entries_); }

private:
    // One stat per entry (through links); whether it is a link comes with
    // the folder's listing. Tens of thousands of small files make this count.
    void add(const fs::directory_entry& child, const std::string& prefix) {
        const std::string leaf = pathToUtf8(child.path().filename());
        const std::string display = prefix + leaf;
        std::error_code ec;
        // On systems other than Windows, a leading dot is what makes the entry hidden.
        const FileFacts facts = factsOf(child.path(), !leaf.empty() && leaf[0] == '.');
        if (!facts.ok) {
            findings_.error("payload: " + display + " cannot be read (a broken link?)");
            return;
        }
        const bool folder = (facts.dosAttributes & dosFolder) != 0;
        if (folder) {
            // factsOf followed the link, so a link to a folder shows up as a folder here. A link
            // to a file passes as a regular file, and its target's data is what gets packed.
            if (child.is_symlink(ec)) {
                findings_.error("payload: " + display + " is a link to a folder; copy the folder in instead");
                return;
            }
        } else if (!facts.regular) {
            findings_.error("payload: " + display + " is neither a file nor a folder");
            return;
        } else if (!leaveOut_.empty() && child.path().filename() == leaveOutName_ &&
                   fs::weakly_canonical(child.path(), ec) == leaveOut_) {
            return;
        }

        PayloadEntry entry;
        // A folder's name gets a trailing "/" before conversion, so its GBK name ends with "/" as
        // well.
        entry.displayName = folder ? display + "/" : display;
        const GbkConversion gbk = utf8ToGbk(entry.displayName);
        if (gbk.fault) {
            findings_.error("payload: the name " + (gbk.fault->notUtf8 ? "of " + display + " is not UTF-8"
                                                                       : display + " holds the character " +
                                                                             describeCharacter(gbk.fault->codePoint) +
                                                                             ", which has no GBK form"));
            return;
        }
        entry.name = gbk.gbk;
        entry.folder = folder;
        entry.size = folder ? 0 : facts.size;
        entry.writeTime = facts.writeTime;
        // Folders lose read-only and always carry the folder bit; files never carry it.
        entry.dosAttributes =
            folder ? (facts.dosAttributes & ~dosReadOnly) | dosFolder : facts.dosAttributes & ~dosFolder;
        entry.source = child.path();
        // 0xFFFFFFFF is the largest size that 32 bits hold.
        if (entry.size > 0xFFFFFFFFu) {
            findings_.error("payload: " + display + " is larger than 4 GiB, more than the installer's archive holds");
            return;
        }
        entries_.push_back(entry);
        // The recursion comes after push_back, so the folder's entry precedes its contents, and
        // the prefix already ends with "/".
        if (folder) scan(child.path(), entry.displayName);
    }

    fs::path leaveOut_;
    fs::path leaveOutName_;
    Findings& findings_;
    std::vector<PayloadEntry> entries_;
};

}  // namespace

std::vector<PayloadEntry> scanPayloadFolder(const fs::path& folder, const fs::path& leaveOut, Findings& findings) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        findings.error("payload: " + pathToUtf8(folder) + " is not a folder");
        return {};
    }
    FolderScanner scanner(leaveOut, findings);
    scanner.scan(folder, "");
    std::vector<PayloadEntry> entries = scanner.take();
    // Byte order of the GBK names: the same on every system, and a folder's
    // name is a prefix of everything inside it, so it comes first.
    std::sort(entries.begin(), entries.end(),
              [](const PayloadEntry& a, const PayloadEntry& b) { return a.name < b.name; });
    // Checked after the scan, so a folder that holds only refused entries counts as empty too.
    if (entries.empty()) findings.error("payload: " + pathToUtf8(folder) + " is empty");
    return entries;
}

}  // namespace onesetup

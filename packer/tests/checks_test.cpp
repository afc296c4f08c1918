// Every check the packer makes before writing, each with its message: one
// sample package, changed in one way per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/package.h"
#include "core/stub_marker.h"
#include "packer/host/file_io.h"
#include "packer/host/text_encoding.h"
#include "packer/commands/pack_command.h"
#include "packer/setup/package_checks.h"
#include "packer/setup/stub_identity.h"
#include "packer/tests/test_fixtures.h"
#include "packer/payload/zip_writer.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using test::RawEntry;
using test::u8path;
using test::writeFile;
using test::writeZip;

// Adds the value as a command-line override, which is why these cases' messages name an option and
// say "(command line)".
void set(PackRequest& request, Setting setting, const std::string& value) {
    request.overrides.push_back({setting, value, false});
}

void appendToManifest(const fs::path& folder, const std::string& text) {
    writeFile(folder / "setup.toml", test::readFile(folder / "setup.toml") + text);
}

// Writes the entries as ready.zip and points the archive setting at it, so the checks run on that
// archive's names instead of the payload folder.
void readyArchive(const fs::path& folder, PackRequest& request, const std::vector<RawEntry>& entries) {
    writeZip(folder / "ready.zip", entries);
    set(request, Setting::Archive, pathToUtf8(folder / "ready.zip"));
}

// The third field marks an entry as a folder. Leaving it out on a name ending in "/" is the case
// "folder name without the folder attribute".
const std::vector<RawEntry> sampleEntries = {{"Sample/", "", true}, {"Sample/Sample.exe", "MZ"}};

// Starts from the well-formed sample entries, so each case adds just the one entry or entries
// under test.
std::vector<RawEntry> sampleWith(std::vector<RawEntry> more) {
    std::vector<RawEntry> all = sampleEntries;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// `change` spoils the sample package in one way. The test then requires a finding of `severity`
// whose message contains `message` as a substring, so most cases give only a distinctive piece of
// the message.
struct CheckCase {
    const char* label;
    std::function<void(const fs::path& folder, PackRequest& request)> change;
    Severity severity;
    std::string message;
};

const CheckCase checkCases[] = {
    // The manifest and the output
    {"manifest that is not TOML", [](const fs::path& f, PackRequest&) { appendToManifest(f, "icon = \n"); },
     Severity::Error, "setup.toml, line 5, column"},
    {"output folder missing", [](const fs::path& f, PackRequest& r) { r.output = f / "missing" / "Setup.exe"; },
     Severity::Error, "-o: the folder"},

    // Texts
    {"licence text without GBK form",
     [](const fs::path& f, PackRequest&) {
         appendToManifest(f, u8"[licence]\ntext = \"\"\"\nline one\nline 😀 two\n\"\"\"\n");
     },
     Severity::Error, u8"licence.text (setup.toml, line 8, column 6): the character \"😀\" (U+1F600) has no GBK form"},
    {"licence file not UTF-8",
     [](const fs::path& f, PackRequest&) {
         writeFile(f / "licence.txt", "ok\n\xD6\xD0\n");
         appendToManifest(f, "[licence]\nfile = \"licence.txt\"\n");
     },
     Severity::Error, "licence.file (licence.txt, line 2): not UTF-8 text"},
    {"licence file in GBK",
     [](const fs::path& f, PackRequest&) {
         writeFile(f / "licence.txt",
                   "\xC8\xED\xBC\xFE\xD0\xED\xBF\xC9\r\n\xB5\xDA\xD2\xBB\xCC\xF5\r\n");  // 软件许可, 第一条
         appendToManifest(f, "[licence]\nfile = \"licence.txt\"\n");
     },
     Severity::Error,
     "licence.file (licence.txt, line 1): not UTF-8 text: it looks like GBK; convert it with `iconv -f GBK -t UTF-8 licence.txt > utf8-licence.txt`"},
    {"install file in UTF-16",
     [](const fs::path& f, PackRequest&) {
         // The file starts with a UTF-16LE byte-order mark, so the message names UTF-16LE and
         // gives the iconv command.
         writeFile(f / "intro.txt", std::string("\xFF\xFE\x22\x6B\xCE\x8F\x0A\x00", 8));  // 欢迎 and a line break
         appendToManifest(f, "[install]\nfile = \"intro.txt\"\n");
     },
     Severity::Error,
     "install.file (intro.txt): not UTF-8 text: it looks like UTF-16LE; convert it with `iconv -f UTF-16 -t UTF-8 intro.txt > utf8-intro.txt`"},
    {"install file in UTF-16 without a byte-order mark",
     [](const fs::path& f, PackRequest&) {
         // An ASCII word where every other byte is zero and there is no byte-order mark must still
         // be recognized as UTF-16LE.
         writeFile(f / "intro.txt", std::string("W\0e\0l\0c\0o\0m\0e\0\n\0", 16));
         appendToManifest(f, "[install]\nfile = \"intro.txt\"\n");
     },
     Severity::Error, "install.file (intro.txt): not UTF-8 text: it looks like UTF-16LE"},
    {"install file without GBK form",
     [](const fs::path& f, PackRequest&) {
         writeFile(f / "intro.txt", u8"一\n二\n三 ☃\n");
         appendToManifest(f, "[install]\nfile = \"intro.txt\"\n");
     },
     Severity::Error, u8"install.file (intro.txt, line 3, column 3): the character \"☃\" (U+2603) has no GBK form"},
    {"option without GBK form", [](const fs::path&, PackRequest& r) { set(r, Setting::Name, u8"한글"); },
     Severity::Error, u8"--name (command line, column 1): the character \"한\" (U+D55C) has no GBK form"},
    {"title on two lines",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, "[install]\ntitle = \"a\\nb\"\n"); }, Severity::Error,
     "install.title (setup.toml, line 6): U+000A is not allowed in a one-line value"},
    {"missing licence file",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, "[licence]\nfile = \"nowhere.txt\"\n"); },
     Severity::Error, "licence.file (setup.toml, line 6): cannot read"},
    {"text holding a section tag",
     [](const fs::path&, PackRequest& r) { set(r, Setting::InstallText, u8"see </安装数据> here"); }, Severity::Error,
     u8"--install-text (command line): holds the section tag \"</安装数据>\" (at byte 4)"},
    {"uninstall publisher holding the uninstall section's tag",
     [](const fs::path&, PackRequest& r) { set(r, Setting::UninstallPublisher, u8"A</卸载信息>"); }, Severity::Error,
     u8"--uninstall-publisher (command line): holds the section tag \"</卸载信息>\" (at byte 1)"},
    {"shortcut field holding the separator",
     [](const fs::path&, PackRequest& r) { set(r, Setting::ShortcutName, "a|b"); }, Severity::Error,
     "--shortcut-name (command line): \"|\" separates the shortcut's fields"},

    // Icon and cover
    {"icon that is a BMP picture", [](const fs::path&, PackRequest& r) { set(r, Setting::Icon, "cover.bmp"); },
     Severity::Error, "--icon (command line): cover.bmp is not an icon file (it is a BMP picture)"},
    {"damaged icon",
     [](const fs::path& f, PackRequest& r) {
         // The first 100 bytes of a valid icon, so the directory is there but its image is cut
         // short.
         writeFile(f / "bad.ico", test::iconFile().substr(0, 100));
         set(r, Setting::Icon, pathToUtf8(f / "bad.ico"));
     },
     Severity::Error, "is a damaged icon file (image 1 of 1 cannot be read)"},
    {"icon image over 256 pixels",
     [](const fs::path& f, PackRequest& r) {
         // One PNG image of 512 x 512: the directory's width byte cannot say so, the PNG header does.
         const std::string png = test::pngHeader(512, 512);
         // A directory for one image is built by hand around the PNG. The directory's size bytes
         // stay zero, so the 512 x 512 can come only from the PNG header.
         std::string icon = std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0') + png;
         icon[10] = 1, icon[12] = 32;
         icon[14] = static_cast<char>(png.size()), icon[18] = 22;
         writeFile(f / "huge.ico", icon);
         set(r, Setting::Icon, pathToUtf8(f / "huge.ico"));
     },
     Severity::Error, "huge.ico: image 1 of 1 is 512 x 512 pixels; an icon's images are at most 256 pixels a side"},
    {"empty icon",
     [](const fs::path& f, PackRequest& r) {
         // A zero-byte icon file has its own message, ahead of any format check.
         writeFile(f / "empty.ico", "");
         set(r, Setting::Icon, pathToUtf8(f / "empty.ico"));
     },
     Severity::Error, "empty.ico is empty"},
    {"cover the installer cannot show",
     [](const fs::path& f, PackRequest& r) {
         // A RIFF/WEBP header padded with zeros: a real file format, but not among those the
         // message lists.
         writeFile(f / "cover.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(16, '\0'));
         set(r, Setting::Cover, pathToUtf8(f / "cover.webp"));
     },
     Severity::Error, "cover.webp is not a picture the installer can show (BMP, JPEG, PNG, ICO, GIF or PCX)"},
    {"cover over the pixel limit",
     [](const fs::path& f, PackRequest& r) {
         // Only a PNG header is written, so the size check must act on the header's width alone:
         // 20000 is over 16384, even though 20000 x 300 = 6,000,000 is under the total limit.
         writeFile(f / "huge.png", test::pngHeader(20000, 300));
         set(r, Setting::Cover, pathToUtf8(f / "huge.png"));
     },
     Severity::Error,
     "huge.png is 20000 x 300 pixels, over the installer's limit of 16384 pixels a side and 16777216 pixels in all"},
    {"cover that does not decode",
     [](const fs::path& f, PackRequest& r) {
         // The standard PNG signature followed by junk, so the file is taken for a PNG but fails
         // to decode.
         writeFile(f / "broken.png", "\x89PNG\r\n\x1a\n" + std::string(40, 'x'));
         set(r, Setting::Cover, pathToUtf8(f / "broken.png"));
     },
     Severity::Error, "broken.png starts like a PNG picture but cannot be decoded"},

    // Names in the payload folder
    {"name without GBK form",
     [](const fs::path& f, PackRequest&) { writeFile(f / "payload" / "Sample" / u8path(u8"한.txt"), "x"); },
     Severity::Error, u8"payload: the name Sample/한.txt holds the character \"한\" (U+D55C), which has no GBK form"},
    {"name of 260 bytes or more",
     [](const fs::path& f, PackRequest&) {
         std::string part;
         // Each "长" is 2 bytes in GBK, so one part is 130 bytes. "Sample/" plus two parts, a "/"
         // between them and "/f" comes to 7 + 130 + 1 + 130 + 2 = 270 bytes, over 259.
         for (int i = 0; i < 65; ++i) part += u8"长";
         writeFile(f / "payload" / "Sample" / u8path(part) / u8path(part) / "f", "x");
     },
     Severity::Error, "bytes long in GBK; the installer's paths hold at most 259"},
    {"payload folder missing", [](const fs::path&, PackRequest& r) { set(r, Setting::Files, "no-such-folder"); },
     Severity::Error, "no-such-folder is not a folder"},
    {"the installer's own temporary archive",
     [](const fs::path& f, PackRequest&) { writeFile(f / "payload" / u8path(u8"Sample安装包文件.zip"), "x"); },
     Severity::Error,
     u8"the payload holds \"Sample安装包文件.zip\", the name of the installer's own temporary archive"},

    // Names in a ready archive
    {"traversal",
     [](const fs::path& f, PackRequest& r) {
         // A name that climbs out with "..", in an archive that is otherwise the sample.
         readyArchive(f, r, sampleWith({{"../evil.txt", "x"}}));
     },
     Severity::Error, "\"../evil.txt\" would be written outside the target folder"},
    {"drive",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"C:/evil.txt", "x"}}));
     },
     Severity::Error, "\"C:/evil.txt\" would be written outside the target folder"},
    {"letter case only",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"Sample/Readme.txt", "a"}, {"Sample/README.TXT", "b"}}));
     },
     Severity::Error, "\"Sample/Readme.txt\" and \"Sample/README.TXT\" differ only in letter case"},
    {"letter case of Greek letters",
     [](const fs::path& f, PackRequest& r) {
         // Names in a ready archive are raw GBK bytes; the message shows them in UTF-8. The case
         // check has to cover Greek letters, not only ASCII.
         readyArchive(f, r, sampleWith({{"Sample/\xA6\xC1.txt", "a"}, {"Sample/\xA6\xA1.txt", "b"}}));  // α and Α
     },
     Severity::Error, u8"\"Sample/α.txt\" and \"Sample/Α.txt\" differ only in letter case"},
    {"character Windows refuses",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"Sample/a:b.txt", "x"}}));
     },
     Severity::Error, "\"Sample/a:b.txt\" holds \":\", which Windows does not allow in names"},
    {"device name",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"Sample/con.txt", "x"}}));
     },
     Severity::Error, "has a part \"con.txt\" that Windows reserves for a device"},
    {"trailing dot",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"Sample/notes.", "x"}}));
     },
     Severity::Error, "has a part \"notes.\" ending in a dot or a space"},

    {"backslash",
     [](const fs::path& f, PackRequest& r) {
         // A backslash in an archive name is refused outright rather than taken as a separator.
         readyArchive(f, r, sampleWith({{"Sample\\other\\a.txt", "x"}}));
     },
     Severity::Error, "\"Sample\\other\\a.txt\" holds \"\\\"; names separate folders with \"/\""},

    // Ready archives the installer's extractor cannot follow
    {"file before its folder",
     [](const fs::path& f, PackRequest& r) {
         // The folder entry exists but only after its file. That file-first order is what the
         // message points out.
         readyArchive(f, r, sampleWith({{"docs/a.txt", "x"}, {"docs/", "", true}}));
     },
     Severity::Error, "\"docs/a.txt\" comes before any folder entry for \"docs/\""},
    {"folder name without the folder attribute",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(f, r, sampleWith({{"Sample/empty/", ""}}));
     },
     Severity::Error, "\"Sample/empty/\" is named like a folder but lacks the folder attribute"},
    {"method the installer cannot read",
     [](const fs::path& f, PackRequest& r) {
         // The second entry is there so the archive has something after the unreadable one,
         // matching the message's "every entry after it".
         readyArchive(f, r, sampleWith({{"Sample/b.bz2", "BZh9", false, 12}, {"Sample/later.txt", "x"}}));
     },
     Severity::Error,
     "(Sample/b.bz2) uses compression method 12; the installer reads only stored (0) and deflate (8); the installer would silently skip it and every entry after it"},
    {"ready archive holding a section tag",
     [](const fs::path& f, PackRequest& r) {
         readyArchive(
             f, r,
             sampleWith({{"Sample/notes.txt", "x " + std::string(startTag(tags::integrityCheck).asStringView())}}));
     },
     Severity::Error, u8"the archive holds the section tag \"<完整性校验>\" at byte 161 (in \"Sample/notes.txt\")"},
    {"not a ZIP archive",
     [](const fs::path& f, PackRequest& r) {
         // A hundred "x" bytes: the file lacks even a first entry header.
         writeFile(f / "ready.zip", std::string(100, 'x'));
         set(r, Setting::Archive, pathToUtf8(f / "ready.zip"));
     },
     Severity::Error, "does not start with a ZIP entry whose name is at least 1 byte long"},

    // Settings against the payload
    // What the installed program needs to start is an error, or a warning when the publisher adds it another way.
    {"run-after not in the payload",
     [](const fs::path&, PackRequest& r) { set(r, Setting::RunAfter, "Sample\\Missing.exe --go"); }, Severity::Error,
     "--run-after (command line): \"Sample\\Missing.exe --go\" does not start with a file of the payload; the "
     "installer starts the target folder followed by this text (--allow-missing-target makes this a warning"},
    {"shortcut target not in the payload",
     [](const fs::path&, PackRequest& r) { set(r, Setting::ShortcutTarget, "Sample\\Other.exe"); }, Severity::Error,
     "--shortcut-target (command line): \"Sample\\Other.exe\" is not a file of the payload (--allow-missing-target"},
    {"run-after not in the payload, allowed",
     [](const fs::path&, PackRequest& r) {
         set(r, Setting::RunAfter, "Sample\\Missing.exe --go");
         // `allowMissingTarget` turns the same missing-target error into a warning.
         r.allowMissingTarget = true;
     },
     Severity::Warning, "--run-after (command line): \"Sample\\Missing.exe --go\" does not start with a file of the payload"},
    {"shortcut target not in the payload, allowed",
     [](const fs::path&, PackRequest& r) {
         set(r, Setting::ShortcutTarget, "Sample\\Other.exe");
         r.allowMissingTarget = true;
     },
     Severity::Warning, "--shortcut-target (command line): \"Sample\\Other.exe\" is not a file of the payload"},
    {"shortcut made from the name", [](const fs::path&, PackRequest& r) { set(r, Setting::Name, "Other"); },
     Severity::Warning,
     "the desktop shortcut points to \"Other\\Other.exe\" (made from name), which is not a file of the payload"},
    {"shortcut name Windows refuses",
     [](const fs::path&, PackRequest& r) { set(r, Setting::ShortcutName, "Sample: Pro"); }, Severity::Warning,
     "--shortcut-name (command line): the desktop shortcut \"Sample: Pro.lnk\" holds \":\", which Windows does not allow in names; the installer would make no shortcut"},
    {"shortcut name with a folder",
     [](const fs::path&, PackRequest& r) { set(r, Setting::ShortcutName, "Tools\\Sample"); }, Severity::Warning,
     "the desktop shortcut \"Tools\\Sample.lnk\" holds \"\\\", which separates folders"},
    {"shortcut named after a device", [](const fs::path&, PackRequest& r) { set(r, Setting::Name, "NUL"); },
     Severity::Warning,
     "--name (command line): the desktop shortcut \"NUL.lnk\" (named after name) has a part \"NUL.lnk\" that Windows reserves for a device; the installer would make no shortcut: give shortcut.name"},
    {"name too long for the default folder",
     [](const fs::path&, PackRequest& r) { set(r, Setting::Name, std::string(230, 'n')); }, Severity::Error,
     "under the default folder C:\\Program Files (x86)\\ the installer's temporary archive \"" + std::string(230, 'n') +
         u8"安装包文件.zip\" would have a path of 267 bytes"},
    {"entry too long for the default folder",
     [](const fs::path& f, PackRequest& r) {
         // Here it is the archive entry's own path under the default folder that gets too long,
         // not the temporary archive's.
         readyArchive(f, r, sampleWith({{"Sample/" + std::string(230, 'e'), "x"}}));
     },
     Severity::Error,
     "payload: under the default folder C:\\Program Files (x86)\\ \"Sample/" + std::string(230, 'e') +
         "\" would have a path of 260 bytes"},
    {"kill list with a space after a comma",
     [](const fs::path&, PackRequest& r) { set(r, Setting::Kill, "Sample.exe, Tool.exe"); }, Severity::Warning,
     "--kill (command line): \" Tool.exe\" begins or ends with a space"},
    {"kill list with a folder", [](const fs::path&, PackRequest& r) { set(r, Setting::Kill, "C:\\Apps\\Sample.exe"); },
     Severity::Warning, "\"C:\\Apps\\Sample.exe\" names a folder"},
    {"kill list with an empty name",
     [](const fs::path&, PackRequest& r) { set(r, Setting::Kill, "Sample.exe,,Tool.exe"); }, Severity::Warning,
     "an empty name (two commas in a row, or a leading comma) matches no process"},
    {"empty name", [](const fs::path&, PackRequest& r) { set(r, Setting::Name, ""); }, Severity::Warning,
     "name is empty"},
    {"name that cannot be part of a file name", [](const fs::path&, PackRequest& r) { set(r, Setting::Name, "A/B"); },
     Severity::Error, "--name (command line): \"/\" cannot be part of the name"},

    // Setup.exe's version information
    {"version of five numbers",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, "[version]\nproduct-version = \"1.2.3.4.5\"\n"); },
     Severity::Error,
     "version.product-version (setup.toml, line 6): \"1.2.3.4.5\" is not a version: give 1 to 4 numbers of 0 to "
     "65535 separated by dots, like 1.2.3.4"},
    {"version number over 65535",
     [](const fs::path&, PackRequest& r) { set(r, Setting::VersionFileVersion, "70000"); }, Severity::Error,
     "--version-file-version (command line): \"70000\" is not a version"},
    {"version text with a control character",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, "[version]\ncompany = \"A\\tB\"\n"); },
     Severity::Error, "version.company (setup.toml, line 6): "},
    {"version text with a right-to-left override",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, u8"[version]\ncompany = \"A公\u202Eexe.txt\"\n"); },
     Severity::Error,
     "version.company (setup.toml, line 6): U+202E (right-to-left override) at character 3 changes how the text "
     "around it shows"},
    {"version text with a line separator",
     [](const fs::path&, PackRequest& r) { set(r, Setting::VersionCopyright, u8"one\u2028two"); }, Severity::Error,
     "U+2028 (line separator) at character 4"},
    {"version text with a zero width no-break space",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, u8"[version]\nproduct-name = \"\uFEFFApp\"\n"); },
     Severity::Error, "U+FEFF (zero width no-break space) at character 1"},
    {"version text with NEL",
     [](const fs::path& f, PackRequest&) { appendToManifest(f, u8"[version]\ndescription = \"a\u0085b\"\n"); },
     Severity::Error, "U+0085 (next line) at character 2"},
    {"output name with a right-to-left override",
     [](const fs::path& f, PackRequest& r) {
         // The empty [version] table is there so the output name feeds Setup.exe's
         // OriginalFilename, where the override is checked. "Setup" is five characters, so the
         // override is character 6.
         appendToManifest(f, "[version]\n");
         r.output = f / test::u8path(u8"Setup\u202Etxt.exe");
     },
     Severity::Error, "(Setup.exe's OriginalFilename): U+202E (right-to-left override) at character 6"},
    {"version text too long for the version resource",
     [](const fs::path& f, PackRequest&) {
         std::string text;
         // Each "公" is one UTF-16 unit, so 4097 of them is one over the 4096 the version
         // information holds.
         for (int i = 0; i < 4097; ++i) text += u8"公";
         appendToManifest(f, "[version]\ncompany = \"" + text + "\"\n");
     },
     Severity::Error,
     "version.company (setup.toml, line 6): 4097 characters (UTF-16 units) for Setup.exe's version information, "
     "which holds at most 4096 in a text"},
    {"icon of more images than Setup.exe's icon takes",
     [](const fs::path& f, PackRequest& r) {
         // 300 entries naming one 16 x 16 image.
         const std::string one = test::iconFile();
         // The new icon keeps the first six header bytes of a valid one-image icon, then writes
         // 300 as a little-endian count into bytes 4 and 5.
         std::string icon = one.substr(0, 6);
         icon[4] = static_cast<char>(300 & 0xFF), icon[5] = static_cast<char>(300 >> 8);
         // The image data follows the 6-byte header and 300 directory entries of 16 bytes: 6 +
         // 4800 = 4806. Every entry's offset field is pointed there.
         const std::uint32_t at = 6 + 16 * 300;
         std::string entry = one.substr(6, 16);
         entry[12] = static_cast<char>(at & 0xFF), entry[13] = static_cast<char>(at >> 8);
         for (int i = 0; i < 300; ++i) icon += entry;
         // A one-image icon holds its image after 6 + 16 = 22 bytes, so the image data is
         // everything from byte 22 on.
         icon += one.substr(22);
         writeFile(f / "many.ico", icon);
         set(r, Setting::Icon, pathToUtf8(f / "many.ico"));
     },
     Severity::Error, "the icon file names 300 images; Setup.exe's icon takes at most 256"},
    {"uninstall version that is no version number",
     [](const fs::path& f, PackRequest&) {
         // The [version] table follows, so Setup.exe's version is derived from uninstall.version.
         // That derivation is where the warning arises.
         appendToManifest(f, "[uninstall]\nversion = \"2.0 beta\"\n[version]\n");
     },
     Severity::Warning,
     "uninstall.version (setup.toml, line 6): \"2.0 beta\" is not a version number (1 to 4 numbers of 0 to 65535, "
     "like 1.2.3), so Setup.exe's version number is 0.0.0.0; give version.product-version"},
    // The uninstaller's folder is the software's folder
    {"uninstall with a name that is not the payload's folder",
     [](const fs::path& f, PackRequest& r) {
         set(r, Setting::Name, "Sample Tool");
         // An empty [uninstall] table is enough to require the name to match the payload's single
         // top folder, "Sample".
         appendToManifest(f, "[uninstall]\n");
     },
     Severity::Error,
     "name (command line): \"Sample Tool\" is not the payload's folder \"Sample\": with an [uninstall] table the "
     "uninstaller lives in and removes <folder>\\Sample Tool\\, while the files go to <folder>\\Sample\\; set "
     "name = \"Sample\""},
    {"uninstall with files at the top of the archive",
     [](const fs::path& f, PackRequest& r) {
         // The sample entries are not used here: both files lie at the top with no folder.
         readyArchive(f, r, {{"Sample.exe", "MZ"}, {"readme.txt", "hello"}});
         appendToManifest(f, "[uninstall]\n");
     },
     Severity::Error,
     "payload: \"Sample.exe\" lies at the top of the archive: with an [uninstall] table the software must be one "
     "folder named after the software"},
    {"uninstall with two top-level folders",
     [](const fs::path& f, PackRequest& r) {
         // "Other" comes out ahead of "Sample" in the message's list of folders.
         readyArchive(f, r, sampleWith({{"Other/", "", true}, {"Other/a.txt", "a"}}));
         appendToManifest(f, "[uninstall]\n");
     },
     Severity::Error, "payload: the archive holds 2 top-level folders (\"Other\", \"Sample\")"},
    {"stub with a damaged resource section",
     [](const fs::path& f, PackRequest&) {
         std::string image = test::minimalPeImage();
         image[0x400 + 14] = '\x7F';  // the root directory counts more entries than the section holds
         writeFile(f / "stub.exe", image);
         appendToManifest(f, "[version]\n");
     },
     Severity::Error,
     "stub.exe: its resources cannot be written: the resource section is damaged: a directory's entries lie "
     "outside the section"},

    // The stub
    {"stub missing", [](const fs::path& f, PackRequest& r) { r.stub = f / "missing-stub.exe"; }, Severity::Error,
     "missing-stub.exe is missing; it is built as build/win32/onesetup-stub.exe (./run build, or the cmake target onesetup-stub of a Windows build): give it with --stub"},
    {"stub not an executable", [](const fs::path& f, PackRequest&) { writeFile(f / "stub.exe", "not a program"); },
     Severity::Error, "stub.exe is not a Windows executable"},
    {"signed stub",
     [](const fs::path& f, PackRequest&) {
         std::string image = test::minimalPeImage() + std::string(16, '\0');
         // The COFF header starts at 0x44 and takes 20 bytes, and the optional header's fields
         // before the data directories take 96. Each directory is 8 bytes, so the fifth (index 4,
         // the certificate table) starts at 68 + 20 + 96 + 32 = 216. The 16 zero bytes added to
         // the image are the table it points to.
         const std::size_t security = 0x44 + 20 + 96 + 4 * 8;
         image[security + 1] = 0x04;  // certificate table at 0x400 ...
         image[security + 4] = 16;    // ... of 16 bytes
         writeFile(f / "stub.exe", image);
     },
     Severity::Error, "stub.exe is signed; sign Setup.exe after packing instead"},
    {"stub that is another program",
     [](const fs::path& f, PackRequest&) { writeFile(f / "stub.exe", test::minimalPeImage("")); }, Severity::Error,
     "stub.exe is a Windows program but not the onesetup installer stub (its code and data carry no stub mark)"},
    {"stub that is a DLL",
     [](const fs::path& f, PackRequest&) {
         std::string image = test::minimalPeImage();
         // Characteristics is the 16-bit field at COFF offsets 18 and 19. Setting 0x20 in its high
         // byte sets the 0x2000 flag.
         image[0x44 + 19] |= 0x20;  // IMAGE_FILE_DLL
         writeFile(f / "stub.exe", image);
     },
     Severity::Error, "stub.exe is a DLL, not the installer stub"},
    {"stub that is a 64-bit program",
     [](const fs::path& f, PackRequest&) {
         std::string image = test::minimalPeImage();
         // Both the machine field and the optional header's magic change, so the image reads as a
         // consistent 64-bit program.
         image[0x44] = '\x64', image[0x45] = '\x86';        // x64
         image[0x44 + 20] = 0x0B, image[0x44 + 21] = 0x02;  // PE32+
         writeFile(f / "stub.exe", image);
     },
     Severity::Error, "stub.exe is a 64-bit Windows program, not the installer stub"},
    {"stub of another package format",
     [](const fs::path& f, PackRequest&) {
         // The mark's prefix followed by "2" claims a package format this packer does not write.
         writeFile(f / "stub.exe", test::minimalPeImage(ONESETUP_STUB_MARKER_PREFIX "2"));
     },
     Severity::Error, "stub.exe is an installer stub for package format 2; this packer writes package format 1"},
    {"stub with bytes after its sections",
     [](const fs::path& f, PackRequest&) { writeFile(f / "stub.exe", test::minimalPeImage() + "old package"); },
     Severity::Warning, "carries 11 bytes after its sections"},
};

// Runs `FindsTheProblemWithItsMessage` once for each row of `checkCases`.
class PackerChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PackerChecks, FindsTheProblemWithItsMessage) {
    // Each case gets a fresh sample package with its stub in the same folder, so every case starts
    // from a baseline with no findings.
    const CheckCase& c = GetParam();
    const fs::path folder = freshFolder("checks");
    PackRequest request;
    request.manifest = test::samplePackage(folder);
    request.stub = folder / "stub.exe";
    const fs::path cwd = fs::current_path();
    fs::current_path(folder);  // options resolve against the current folder
    c.change(folder, request);
    Findings findings;
    planPack(request, findings);
    // `planPack` runs while the package folder is current, and the old folder is restored before
    // any expectations run.
    fs::current_path(cwd);

    // Every finding is gathered into `all`, so a failure shows what was found in place of the
    // expected message.
    std::string all;
    bool found = false;
    for (const Finding& f : findings.all()) {
        all += (f.severity == Severity::Error ? "error: " : "warning: ") + f.message + "\n";
        found = found || (f.severity == c.severity && f.message.find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(found) << "expected " << (c.severity == Severity::Error ? "error" : "warning") << " \"" << c.message
                       << "\"\ngot:\n"
                       << all;
    // A warning alone blocks only under --strict.
    EXPECT_EQ(findings.blocking(false), c.severity == Severity::Error) << all;
    // Every case yields at least one finding, and under `--strict` a warning blocks too, so this
    // holds for errors and warnings alike.
    EXPECT_TRUE(findings.blocking(true));
}

INSTANTIATE_TEST_SUITE_P(Table, PackerChecks, ::testing::ValuesIn(checkCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character of the label becomes "_". Labels must still differ
                             // after this mapping, because duplicate parameter names fail the
                             // suite.
                             for (const char* p = info.param.label; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(PackerChecksBaseline, TheSamplePackageHasNoFindings) {
    const fs::path folder = freshFolder("checks-baseline");
    PackRequest request;
    // The sample with an icon and a cover added must still pass every check. That also shows the
    // icon and cover files the fixture writes are accepted.
    request.manifest = test::samplePackage(folder, "icon = \"sample.ico\"\ncover = \"cover.bmp\"\n");
    request.stub = folder / "stub.exe";
    Findings findings;
    const PackPlan plan = planPack(request, findings);
    for (const Finding& f : findings.all()) ADD_FAILURE() << f.message;
    EXPECT_EQ(plan.payloadNames.size(), 4u);  // Sample/, Sample/Sample.exe, Sample/logs/, Sample/readme.txt
    // The icon went into the stub's resources; the stub is still known as ours.
    EXPECT_GT(plan.stub.size(), test::minimalPeImage().size());
    EXPECT_EQ(stubObjection(plan.stub), std::nullopt);
}

// A stub is known by its mark where its own link put it: a program that
// carries a stub, or quotes the mark, is not one.
TEST(PackerStubIdentity, KnowsTheStubFromProgramsThatCarryIt) {
    using test::MarkLayout;
    // Three kinds of image are set against each other: the current stub, one with the older mark
    // layout, and images that hold the mark elsewhere. A mark that is only quoted, or carried
    // inside a data section, must not make an image a stub.
    const std::string stub = test::minimalPeImage();
    const std::string legacy = test::minimalPeImage(test::stubMarker, MarkLayout::Legacy);
    const std::string carries = "carries the installer stub's mark only as data";
    const struct {
        const char* label;
        std::string image;
        std::string objection;  // empty: a stub
    } cases[] = {
        {"the stub", stub, ""},
        {"a stub linked before the mark's address was added", legacy, ""},
        {"a program quoting the mark", test::minimalPeImage(test::stubMarker, MarkLayout::Quoted), carries},
        {"a program carrying the stub", test::withDataSection(test::minimalPeImage(""), stub), carries},
        {"a program carrying an older stub", test::withDataSection(test::minimalPeImage(""), legacy), carries},
        {"a program carrying the stub, the mark quoted too",
         test::withDataSection(test::minimalPeImage(test::stubMarker, MarkLayout::Quoted), stub), carries},
    };
    for (const auto& c : cases) {
        // An empty `objection` means the image must be accepted. Otherwise the returned objection
        // must contain the "only as data" text.
        const std::optional<std::string> objection = stubObjection(test::bytesOf(c.image));
        if (c.objection.empty()) {
            EXPECT_EQ(objection, std::nullopt) << c.label;
        } else {
            EXPECT_NE(objection.value_or("").find(c.objection), std::string::npos)
                << c.label << ": " << objection.value_or("(taken as the stub)");
        }
    }
}

// A licence with several characters without a GBK form takes one run to
// mend: each is named with its place and, where there is one, the usual
// stand-in, which --replace-characters writes instead.
TEST(PackerChecksTexts, EveryCharacterWithoutGbkFormAtOnceWithItsStandIn) {
    const fs::path folder = freshFolder("checks-texts");
    PackRequest request;
    request.manifest = test::samplePackage(folder, u8"[licence]\nfile = \"licence.txt\"\n"
                                                   u8"[install]\ntitle = \"™ 安装 ™\"\n");
    request.stub = folder / "stub.exe";
    writeFile(folder / "licence.txt", u8"Copyright © 2026\n许可 • 条款\n😀\n");
    // Each call plans afresh with its own findings, so the runs before and after
    // `replaceCharacters` is set do not share findings. It returns the messages along with the
    // settings the plan derived.
    const auto messages = [&] {
        Findings findings;
        const PackPlan plan = planPack(request, findings);
        std::vector<std::string> all;
        for (const Finding& f : findings.all()) all.push_back(f.message);
        return std::make_pair(all, plan.values.settings);
    };
    const std::vector<std::string> expected = {
        u8"licence.file (licence.txt, line 1, column 11): the character \"©\" (U+00A9) has no GBK form; write \"(C)\" "
        u8"instead (--replace-characters does it)",
        u8"licence.file (licence.txt, line 2, column 4): the character \"•\" (U+2022) has no GBK form; write \"·\" "
        u8"instead (--replace-characters does it)",
        u8"licence.file (licence.txt, line 3, column 1): the character \"😀\" (U+1F600) has no GBK form",
        u8"install.title (setup.toml, line 8, column 10): the character \"™\" (U+2122) has no GBK form; write "
        u8"\"(TM)\" instead (--replace-characters does it)",
        u8"install.title (setup.toml, line 8, column 15): the character \"™\" (U+2122) has no GBK form; write "
        u8"\"(TM)\" instead (--replace-characters does it)",
    };
    EXPECT_EQ(messages().first, expected);

    // Replaced, only the character without a stand-in is left; without it, the stand-ins are packed.
    request.replaceCharacters = true;
    const std::vector<std::string> left = {expected[2]};
    EXPECT_EQ(messages().first, left);
    writeFile(folder / "licence.txt", u8"Copyright © 2026\n许可 • 条款\n");
    // With the emoji gone, planning gives no findings, and the settings hold the replaced texts.
    // The licence is converted to GBK with CRLF line ends.
    const auto [none, settings] = messages();
    EXPECT_TRUE(none.empty()) << none.front();
    EXPECT_EQ(gbkToUtf8(settings.licenceText.view()), u8"Copyright (C) 2026\r\n许可 · 条款\r\n");
    EXPECT_EQ(gbkToUtf8(settings.installTitle.view()), u8"(TM) 安装 (TM)");
}

// A value of the wrong type is one error that names the manifest, not
// followed by warnings about the setting being left out.
TEST(PackerChecksManifest, ATypeErrorIsOneErrorNamingTheManifest) {
    const fs::path folder = freshFolder("checks-type-error");
    test::samplePackage(folder);
    // The manifest holds `name = 3`, a number where a string is needed, while the other keys stay
    // valid. The single expected finding shows that no warnings for a missing name follow.
    writeFile(folder / "setup.toml",
              "name = 3\nfiles = \"payload\"\nrun-after = 'Sample\\Sample.exe'\n"
              "[shortcut]\ntarget = 'Sample\\Sample.exe'\n");
    PackRequest request;
    request.manifest = folder / "setup.toml";
    request.stub = folder / "stub.exe";
    Findings findings;
    planPack(request, findings);
    ASSERT_EQ(findings.all().size(), 1u) << findings.all().back().message;
    EXPECT_EQ(findings.all()[0].message, "\"name\" (setup.toml, line 1) must be a string");
}

TEST(PackerChecksLate, ASectionTagInsideAStoredFileStopsTheWrite) {
    const fs::path folder = freshFolder("checks-late");
    PackRequest request;
    request.manifest = test::samplePackage(folder);
    request.stub = folder / "stub.exe";
    request.output = folder / "Setup.exe";
    // At level 0 each file's bytes appear in the archive unchanged, so the tag in notes.txt is in
    // the archive's bytes as written.
    request.compression.level = 0;  // stored, so the file's bytes are the archive's
    writeFile(folder / "payload" / "Sample" / "notes.txt",
              "the tag " + std::string(startTag(tags::integrityCheck).asStringView()));

    Findings findings;
    const PackPlan plan = planPack(request, findings);
    // Planning does not block. The tag is found only while the archive is written, and that
    // finding must stop the write.
    ASSERT_FALSE(findings.blocking(false));
    Progress quiet(Progress::Style::Quiet);
    writeSetup(plan, request, findings, quiet);
    ASSERT_EQ(findings.all().size(), 1u);
    EXPECT_NE(findings.all()[0].message.find(u8"the archive holds the section tag \"<完整性校验>\""),
              std::string::npos);
    EXPECT_NE(findings.all()[0].message.find("(in \"Sample/notes.txt\")"), std::string::npos)
        << findings.all()[0].message;
    // No Setup.exe may exist after the refused write, and no ".tmp" file may be left in the
    // folder.
    EXPECT_FALSE(fs::exists(request.output));
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "temporary file left behind: " << entry.path();
    }
}

// The archive is scanned in the pieces it is written in: a tag is found
// wherever the pieces split it, at its offset in the whole, and the first of
// two tags is the one reported.
TEST(PackerTagScanner, FindsATagWhereverThePiecesSplitIt) {
    // Index 11 is the longest tag, so the splits test the most positions inside one. The "<<" and
    // " <" around it are starts that do not become tags; the later start tag comes after the end
    // tag, so the one reported first must be `tag`.
    const std::string tag(endTag(tags::settingsInOrder[11]).asStringView());  // the longest
    const std::string later(startTag(tags::installData).asStringView());
    const std::string bytes = "PK\x03\x04 <<" + tag + " <" + later;
    const std::uint64_t at = bytes.find(tag);
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, tag.size() - 1, tag.size(), bytes.size()}) {
        // Every length of the first piece from 0 to the whole input is combined with each piece
        // size, so a split falls at every byte of the tag at least once.
        for (std::size_t first = 0; first <= bytes.size();
             first += 1) {  // a first piece of every length, then equal pieces
            TagScanner scanner;
            scanner.feed(bytes.data(), first);
            for (std::size_t i = first; i < bytes.size(); i += piece)
                scanner.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
            // The reported offset is in the whole input, however the pieces fell.
            ASSERT_TRUE(scanner.firstTag()) << "pieces of " << piece << " after " << first;
            EXPECT_EQ(scanner.firstTag()->offset, at) << "pieces of " << piece << " after " << first;
            EXPECT_EQ(scanner.firstTag()->tag, u8"</安装出错打开指定网页>");
        }
    }
    // A tag's beginning alone, and tags cut short, are no tag.
    TagScanner scanner;
    // The tag's first 5 bytes, a space, the remaining bytes alone, then the tag without its last
    // byte. No whole tag appears in the joined bytes, so the scanner must report none.
    for (const std::string& piece :
         {tag.substr(0, 5), std::string(" "), tag.substr(5), tag.substr(0, tag.size() - 1)}) {
        scanner.feed(piece.data(), piece.size());
    }
    EXPECT_FALSE(scanner.firstTag());
}

}  // namespace
}  // namespace onesetup

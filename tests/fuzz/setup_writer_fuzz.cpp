// pack's writer on a mutated stub and icon: the stub's resources written
// anew for the package, then Setup.exe written and read back by the
// project's own reader. The input is the icon's length (two bytes, little
// endian), the icon file, then the stub.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/little_endian.h"
#include "core/package.h"
#include "core/pe_image.h"
#include "core/pe_resources.h"
#include "packer/host/file_io.h"
#include "packer/setup/setup_report.h"
#include "packer/setup/setup_writer.h"
#include "pictures/icon_file.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace onesetup;

// The version block every run writes: the file and product versions differ, and the company name
// is non-ASCII text, so the strings that read back are not plain ASCII.
VersionInfo someVersion() {
    VersionInfo v;
    v.fileVersion = {1, 2, 3, 5};
    v.productVersion = {1, 2, 3, 4};
    v.strings = {{u"CompanyName", u"示例公司"}, {u"ProductName", u"odd"}, {u"OriginalFilename", u"Setup.exe"}};
    return v;
}

// Byte equality; the empty case skips memcmp, which must not be given a null data pointer even for
// a length of zero.
bool same(const ByteSet& a, const ByteSet& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The first resource with this numeric type and this name, in any language, or null when there is
// none.
const Resource* find(const std::vector<Resource>& list, std::uint16_t type, const ResourceId& name) {
    for (const Resource& r : list) {
        if (r.type == ResourceId::of(type) && r.name == name) return &r;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The stated icon length is capped at the bytes left: with 10 bytes and a prefix of 0xFFFF,
    // the icon takes the last 8 and the file is empty.
    const std::size_t iconSize = std::min<std::size_t>(readLe16(data), size - 2);
    const ByteSet icon = ByteSet::copyOf(data + 2, iconSize);
    const ByteSet file = ByteSet::copyOf(data + 2 + iconSize, size - 2 - iconSize);
    // As pack takes a stub: what lies after its sections is left out.
    const std::optional<std::uint64_t> overlay = peOverlayOffset(file);
    // An overlay offset past the end of the file would make the slice run out of range, so such
    // inputs are dropped.
    if (!overlay || *overlay > file.size()) return 0;
    const ByteSet stub = file.slice(0, static_cast<std::size_t>(*overlay));

    const VersionInfo version = someVersion();
    std::string problem;
    const std::optional<ByteSet> written = stubWithPackageResources(stub, icon, version, problem);
    if (!written) {
        fuzz::require(!problem.empty(), "a refusal says why");
        return 0;
    }

    // The resources grow by the icon's images, each once, and the version
    // information: never by a multiple of either (a section's alignment aside).
    fuzz::require(written->size() <= stub.size() + 2 * icon.size() + buildVersionInfo(version).size() + 2 * 65536,
                  "the written stub grows by what it takes, not a multiple of it");

    // The resources read back: the version resource as built, the icon's
    // images each once behind the group's entries, the stub's others kept.
    std::string readProblem;
    // One problem string serves both reads; only their success is checked.
    const std::optional<std::vector<Resource>> own = readPeResources(stub, readProblem);
    const std::optional<std::vector<Resource>> read = readPeResources(*written, readProblem);
    fuzz::require(own && read, "the stub's resources and the written ones read back");
    // The version resource is looked up under the numeric name 1.
    const Resource* versionResource = find(*read, resourceTypeVersion, ResourceId::of(1));
    fuzz::require(versionResource != nullptr && same(versionResource->data, buildVersionInfo(version)),
                  "the version resource is the one built");
    const std::optional<VersionInfo> versionRead = readVersionInfo(versionResource->data);
    fuzz::require(versionRead && versionRead->strings == version.strings, "the version texts read back");
    if (!icon.empty()) {
        const std::optional<IconDirectory> directory = readIconDirectory(icon);
        const Resource* group = nullptr;
        for (const Resource& r : *read) {
            // Only the first icon group counts; any later one is ignored.
            if (r.type == ResourceId::of(resourceTypeIconGroup)) group = group ? group : &r;
        }
        // A group is a 6-byte header plus 14 bytes per entry, so an icon of 3 images needs a
        // 54-byte group.
        fuzz::require(directory && group != nullptr && group->data.size() == 6 + 14 * directory->entries.size(),
                      "the icon group names every image of the icon");
        std::size_t icons = 0;
        // Each comparison adds 1 when true and 0 when false, counting the icon images written.
        for (const Resource& r : *read) icons += r.type == ResourceId::of(resourceTypeIcon);
        fuzz::require(icons <= directory->entries.size(), "each image is written once at most");
        for (std::size_t i = 0; i < directory->entries.size(); ++i) {
            // The image's id is the last two bytes of entry i, which starts at 6 + 14 * i; for i =
            // 1 it is read at offset 32.
            const std::uint16_t id = readLe16(group->data.data() + 6 + 14 * i + 12);
            const Resource* image = find(*read, resourceTypeIcon, ResourceId::of(id));
            fuzz::require(image != nullptr && same(image->data, iconEntryImage(icon, directory->entries[i])),
                          "each group entry names its image");
        }
    }
    // The version resource is always replaced; the stub's icons and icon groups count as replaced
    // only when an icon was given.
    for (const Resource& r : *own) {
        const bool replaced = r.type == ResourceId::of(resourceTypeVersion) ||
                              (!icon.empty() && (r.type == ResourceId::of(resourceTypeIcon) ||
                                                 r.type == ResourceId::of(resourceTypeIconGroup)));
        if (replaced) continue;
        const bool kept = std::any_of(read->begin(), read->end(), [&](const Resource& w) {
            return w.type == r.type && w.name == r.name && w.language == r.language && same(w.data, r.data);
        });
        fuzz::require(kept, "every other resource of the stub is kept");
    }

    // The headers say what the file holds.
    const std::optional<PeHeaders> headers = readPeHeaders(*written);
    // The optional fields are read only when the headers were.
    const std::optional<PeOptionalFields> fields = headers ? peOptionalFields(*written, *headers) : std::nullopt;
    if (!fields) {
        // require(false) stops the run here, so later uses of *fields are never reached without
        // them.
        fuzz::require(false, "the headers read back");
        return 0;
    }
    fuzz::require(!peLayoutProblem(*written, *headers, *fields), "the written image is within the limits");
    // An overlay offset equal to the size means no bytes follow the last section.
    fuzz::require(peOverlayOffset(*written) == written->size(), "nothing lies after the written sections");
    // fields->checksum is used as the byte offset of the stored checksum, and that same offset is
    // passed to peChecksumOf.
    fuzz::require(readLe32(written->data() + fields->checksum) == peChecksumOf(*written, fields->checksum),
                  "the checksum is the image's");

    // Setup.exe from it, read back by inspect's reader.
    InstallSettings settings;
    // Only the leading four bytes follow the ZIP local header signature; the rest is not an
    // archive.
    settings.programArchive = ByteSet::copyOf(std::string_view("PK\x03\x04 an archive's bytes"));
    settings.softwareName = GbkText("App");
    const std::filesystem::path path = fuzz::scratchFolder() / "Setup.exe";
    GbkText code;
    {
        OutputFile out(path);
        SetupWriter setup(out, *written, true);
        setup.archive().write(settings.programArchive.data(), settings.programArchive.size());
        // finish writes the settings and returns the integrity code that the reader's computed
        // code must match.
        code = setup.finish(settings);
        out.close();
    }
    const ByteSet setupFile = readWholeFile(path);
    const SetupReport report = examineSetup(setupFile);
    fuzz::require(report.block.status == BlockStatus::Found && report.integrity == Integrity::Ok &&
                      report.computedCode == code,
                  "the package is found after the written stub and its code matches");
    fuzz::require(same(report.settings.programArchive, settings.programArchive) &&
                      report.settings.softwareName == settings.softwareName,
                  "the settings read back");
    // After the package is appended, the stub's checksum field holds a checksum of the whole
    // Setup.exe, at the same offset.
    fuzz::require(readLe32(setupFile.data() + fields->checksum) == peChecksumOf(setupFile, fields->checksum),
                  "Setup.exe's checksum is the whole file's");
    return 0;
}

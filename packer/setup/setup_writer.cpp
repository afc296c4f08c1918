#include "packer/setup/setup_writer.h"

#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

#include "core/little_endian.h"
#include "core/package.h"
#include "core/pe_resources.h"
#include "pictures/icon_file.h"

namespace onesetup {

namespace {

// Where the stub's checksum field lies, if it has one.
std::optional<std::uint64_t> checksumFieldOf(const ByteSet& stub) {
    const std::optional<PeHeaders> headers = readPeHeaders(stub);
    const std::optional<PeOptionalFields> fields = headers ? peOptionalFields(stub, *headers) : std::nullopt;
    if (!fields || fields->checksum + 4 > stub.size()) return std::nullopt;
    return fields->checksum;
}

// An icon file's directory may name one image many times, or images that
// overlap: the icon group takes each distinct image once, and an icon whose
// images add up to more than the file (overlapping without being the same)
// or that names more than this many is refused.
constexpr std::size_t maxIconImages = 256;

// The icon group made from an icon file: one RT_ICON for each distinct
// image, numbered from 1, and the group's directory, whose entries name
// them. False, with the reason in problem, for an icon past the limits above.
bool addIconGroup(std::vector<Resource>& resources, const ByteSet& icon, const ResourceId& groupName,
                  std::uint16_t language, std::string& problem) {
    const std::optional<IconDirectory> directory = readIconDirectory(icon);
    if (!directory) {
        problem = "the icon file cannot be read";
        return false;
    }
    const std::size_t count = directory->entries.size();
    if (count > maxIconImages) {
        problem = "the icon file names " + std::to_string(count) + " images; Setup.exe's icon takes at most " +
                  std::to_string(maxIconImages);
        return false;
    }
    std::vector<std::uint8_t> group(6, 0);
    writeLe16(group.data() + 2, 1);
    writeLe16(group.data() + 4, static_cast<std::uint16_t>(count));
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t> idOf;  // (offset, size) -> RT_ICON
    std::uint64_t distinctBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const IconEntry& e = directory->entries[i];
        const ByteSet image = iconEntryImage(icon, e);
        const std::optional<IconImageSize> size = iconImageSize(image);
        if (image.empty() || !size) {
            problem = "image " + std::to_string(i + 1) + " of the icon file cannot be read";
            return false;
        }
        const auto [place, added] =
            idOf.emplace(std::make_pair(e.imageOffset, e.imageSize), static_cast<std::uint16_t>(idOf.size() + 1));
        const std::uint16_t id = place->second;
        if (added) {
            distinctBytes += image.size();
            if (distinctBytes > icon.size()) {
                problem = "the icon file's images overlap: together they are larger than the file";
                return false;
            }
            resources.push_back({ResourceId::of(resourceTypeIcon), ResourceId::of(id), language, 0, image});
        }
        // Width, height and colour depth from the image itself: a file's own
        // directory often leaves them 0 for a PNG image, and Windows picks
        // the image to show by them.
        const bool png = image.size() >= 8 && std::memcmp(image.data(), "\x89PNG", 4) == 0;
        const std::uint16_t bits = png || image.size() < 16 ? 32 : readLe16(image.data() + 14);
        std::uint8_t entry[14] = {};
        entry[0] = static_cast<std::uint8_t>(size->width >= 256 ? 0 : size->width);
        entry[1] = static_cast<std::uint8_t>(size->height >= 256 ? 0 : size->height);
        entry[2] = bits >= 8 ? 0 : e.colourCount;
        writeLe16(entry + 4, 1);  // planes
        writeLe16(entry + 6, bits);
        writeLe32(entry + 8, static_cast<std::uint32_t>(image.size()));
        writeLe16(entry + 12, id);
        group.insert(group.end(), entry, entry + sizeof entry);
    }
    resources.push_back({ResourceId::of(resourceTypeIconGroup), groupName, language, 0,
                         ByteSet::copyOf(group.data(), group.size())});
    return true;
}

}  // namespace

std::optional<ByteSet> stubWithPackageResources(const ByteSet& stub, const ByteSet& icon, const VersionInfo& version,
                                                std::string& problem) {
    const std::optional<std::vector<Resource>> own = readPeResources(stub, problem);
    if (!own) return std::nullopt;
    std::vector<Resource> resources;
    // The group keeps the stub's name for it, which the window loads its class icon by.
    ResourceId groupName = ResourceId::of(1);
    std::uint16_t groupLanguage = 0;
    bool groupFound = false;
    for (const Resource& r : *own) {
        if (r.type == ResourceId::of(resourceTypeIconGroup) && !groupFound) {
            groupName = r.name;
            groupLanguage = r.language;
            groupFound = true;
        }
        const bool isIcon = r.type == ResourceId::of(resourceTypeIcon) || r.type == ResourceId::of(resourceTypeIconGroup);
        if ((isIcon && !icon.empty()) || r.type == ResourceId::of(resourceTypeVersion)) continue;
        resources.push_back(r);
    }
    if (!icon.empty() && !addIconGroup(resources, icon, groupName, groupLanguage, problem)) return std::nullopt;
    ByteSet versionResource;
    try {
        versionResource = buildVersionInfo(version);
    } catch (const std::length_error& e) {
        problem = e.what();
        return std::nullopt;
    }
    resources.push_back({ResourceId::of(resourceTypeVersion), ResourceId::of(1), versionLanguage, 0, versionResource});
    return replacePeResources(stub, resources, problem);
}

SetupWriter::SetupWriter(OutputFile& out, const ByteSet& stub, bool wholeFileChecksum)
    : out_(out), checksumField_(wholeFileChecksum ? checksumFieldOf(stub) : std::nullopt) {
    if (checksumField_) {
        // The field itself counts as zero: the value goes in at the end.
        const std::size_t field = static_cast<std::size_t>(*checksumField_);
        checksum_.add(stub.data(), field, 0);
        checksum_.add(stub.data() + field + 4, stub.size() - field - 4, field + 4);
    }
    out_.write(stub);
    std::uint8_t header[8] = {};
    writeLe32(header, 1);  // the length follows in finish()
    put(header, sizeof header);
    lengthOffset_ = out_.offset() - 4;
    packageStart_ = out_.offset();
    put(startTag(tags::installData));
    const ByteSet archiveStart = startTag(tags::settingsInOrder[0]);
    writeInstallData(archiveStart.data(), archiveStart.size());
}

void SetupWriter::ArchiveSink::write(const void* data, std::size_t size) {
    tags.feed(data, size);
    setup_.writeInstallData(data, size);
    written_ += size;
}

void SetupWriter::writeInstallData(const void* data, std::size_t size) {
    installDataMd5_.update(data, size);
    put(data, size);
}

void SetupWriter::put(const void* data, std::size_t size) {
    if (checksumField_) checksum_.add(data, size, out_.offset());
    out_.write(data, size);
}

GbkText SetupWriter::finish(const InstallSettings& settings) {
    // The core's InstallData with an empty archive, less the archive's start
    // tag written first: what follows the archive.
    InstallSettings rest = settings;
    rest.programArchive = ByteSet();
    const ByteSet withoutArchive = buildInstallData(rest);
    const std::size_t skip = startTag(tags::settingsInOrder[0]).size();
    const ByteSet afterArchive = withoutArchive.slice(skip, withoutArchive.size() - skip);
    writeInstallData(afterArchive.data(), afterArchive.size());

    const GbkText code = computeIntegrityCodeFromMd5(installDataMd5_.hexDigest());
    put(endTag(tags::installData));
    put(startTag(tags::integrityCheck));
    put(textToBytes(code));
    put(endTag(tags::integrityCheck));

    const std::uint64_t length = out_.offset() - packageStart_;
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("the package is larger than 2 GiB - 1 bytes");
    }
    std::uint8_t field[4];
    writeLe32(field, static_cast<std::uint32_t>(length));
    out_.overwrite(lengthOffset_, field, sizeof field);
    if (checksumField_) {
        checksum_.add(field, sizeof field, lengthOffset_);  // it went out as zero
        writeLe32(field, checksum_.value(out_.offset()));
        out_.overwrite(*checksumField_, field, sizeof field);
    }
    return code;
}

}  // namespace onesetup

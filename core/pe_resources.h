// The resource section of a PE image: read as a flat list of resources, and
// written anew from one. The packer gives each Setup.exe the package's icon
// and version information this way, on any host: nothing here calls Windows.
// Only the resource section and the headers that describe it change; the
// bytes of every other section stay as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_set.h"

namespace onesetup {

constexpr std::uint16_t resourceTypeIcon = 3;        // RT_ICON
constexpr std::uint16_t resourceTypeIconGroup = 14;  // RT_GROUP_ICON
constexpr std::uint16_t resourceTypeVersion = 16;    // RT_VERSION
constexpr std::uint16_t resourceTypeManifest = 24;   // RT_MANIFEST

// A resource type or name: a number, or a name in UTF-16 when name is not empty.
struct ResourceId {
    std::uint16_t number = 0;
    std::u16string name;

    static ResourceId of(std::uint16_t n) { return ResourceId{n, {}}; }
    bool operator==(const ResourceId& other) const { return number == other.number && name == other.name; }
};

struct Resource {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    ByteSet data;
};

// The image's resources in the order of its tree (types, names and languages
// sorted as Windows looks them up). Empty for an image without resources;
// nothing, with the reason in problem, when the tree is damaged: an offset
// outside the section, a loop, a data entry outside the image.
std::optional<std::vector<Resource>> readPeResources(const ByteSet& image, std::string& problem);

// The bytes of a resource section holding these resources, for a section
// that starts at sectionRva: the tree, then the names, then the data, each
// piece of data 8-byte aligned. The same list gives the same bytes.
ByteSet buildResourceSection(const std::vector<Resource>& resources, std::uint32_t sectionRva);

// The image (without anything after its sections) with its resource section
// written anew from resources. The section's raw and virtual sizes, a
// relocation section behind it (moved, its bytes unchanged), SizeOfImage,
// SizeOfInitializedData, the resource data directory and the checksum are
// updated. Nothing, with the reason in problem, when the image has no
// resource section of its own or another section behind it that could not
// move.
std::optional<ByteSet> replacePeResources(const ByteSet& image, const std::vector<Resource>& resources,
                                          std::string& problem);

}  // namespace onesetup

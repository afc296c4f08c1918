/*
 * Reads a PE image's resource tree into a flat list and writes a new resource section back into
 * the image, working only from the file's bytes. locateResources checks the headers and finds the
 * section that holds the tree. TreeReader then walks its three levels (type, name, language)
 * inside that section's raw bytes. Budgets for entries, data entries and copied bytes stop shared
 * subtrees from multiplying the output. buildResourceSection lays out a sorted tree, its names and
 * its data in one buffer. replacePeResources puts that buffer where the old section was, moves a
 * relocation section that lies behind it, and patches the headers and the checksum.
 */
#include "core/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "core/little_endian.h"
#include "core/pe_image.h"

namespace onesetup {

namespace {

constexpr std::uint32_t resourceDirectory = 2;   // index among the data directories
constexpr std::uint32_t relocationDirectory = 5;  // the base relocation table
// In a name field, a set flag means the low 31 bits are a name's offset. In a target, a set flag
// means a subdirectory's offset, and a clear flag means a data entry's offset.
constexpr std::uint32_t subdirectoryFlag = 0x80000000u;
constexpr std::uint64_t directoryHeaderSize = 16;
constexpr std::uint64_t directoryEntrySize = 8;
constexpr std::uint64_t dataEntrySize = 16;

// True when offset..offset+length lies within size bytes. It subtracts rather than adds, so a huge
// offset plus length cannot wrap. E.g. size 100, offset 90, length 20: 20 > 10 gives false.
bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

// Rounds up to a multiple of alignment, and an alignment of 0 leaves the value as it is. E.g. 188
// with 8 gives 192.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

struct Section {
    std::uint64_t header = 0;  // file offset of its 40-byte entry in the section table
    std::uint32_t virtualSize = 0;
    std::uint32_t address = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// One check on the whole table's span keeps every field read below inside the image. Offsets 8,
// 12, 16 and 20 are VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData.
std::optional<std::vector<Section>> readSections(const ByteSet& image, const PeHeaders& h) {
    if (!fits(image.size(), h.sectionTable, h.sectionCount * peSectionHeaderSize)) return std::nullopt;
    std::vector<Section> sections;
    for (std::uint64_t i = 0; i < h.sectionCount; ++i) {
        Section s;
        s.header = h.sectionTable + i * peSectionHeaderSize;
        const std::uint8_t* p = image.data() + s.header;
        s.virtualSize = readLe32(p + 8);
        s.address = readLe32(p + 12);
        s.rawSize = readLe32(p + 16);
        s.rawOffset = readLe32(p + 20);
        sections.push_back(s);
    }
    return sections;
}

// The resource tree, read with every offset checked against the section's
// raw bytes: a damaged tree gives a reason, never a read outside the image.
class TreeReader {
public:
    // The window is the home section's raw bytes clipped to the image. E.g. raw data at 0x400 of
    // size 0x200 in a 0x500-byte file gives base 0x400 and size 0x100. Raw data that starts past
    // the end gives size 0, so every later fits check fails.
    TreeReader(const ByteSet& image, const std::vector<Section>& sections, const Section& home, std::string& problem)
        : image_(image), sections_(sections), problem_(problem) {
        const std::uint64_t end = std::min<std::uint64_t>(home.rawOffset + std::uint64_t{home.rawSize}, image.size());
        base_ = std::min<std::uint64_t>(home.rawOffset, end);
        size_ = end - base_;
        // A sound tree stores each entry and each data entry once, in bytes
        // of its own: directories that share entries or subtrees would make
        // far more resources than the section holds. The resources' data and
        // names, copied for each, add up to at most twice the file.
        entriesLeft_ = size_ / directoryEntrySize;
        resourcesLeft_ = size_ / dataEntrySize;
        bytesLeft_ = 2 * std::uint64_t{image.size()};
    }

    // Offsets are relative to the window's start. Level 0 holds types, 1 names, 2 languages. path
    // carries the type and name chosen above down to the data entry, and siblings overwrite it.
    // out receives a copy at each data entry. Returning false leaves the reason in problem_ and
    // ends the whole walk.
    bool readDirectory(std::uint64_t offset, int level, Resource& path, std::vector<Resource>& out) {
        if (!fits(size_, offset, directoryHeaderSize)) return fail("a directory lies outside the section");
        // Each level lies deeper than the one above: no loop can come back.
        const std::uint8_t* d = image_.data() + base_ + offset;
        // Named and numbered entries are stored as one run, so both counts are added.
        const std::uint64_t count = std::uint64_t{readLe16(d + 12)} + readLe16(d + 14);
        if (!fits(size_, offset + directoryHeaderSize, count * directoryEntrySize))
            return fail("a directory's entries lie outside the section");
        // The budget shrinks across the whole tree, so the total number of entries read stays
        // within size_/8 however directories are shared.
        if (count > entriesLeft_) {
            return fail("the tree's directories hold more entries than the section has room for (one entry in 8 "
                        "bytes): its directories share entries or subtrees");
        }
        entriesLeft_ -= count;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = d + directoryHeaderSize + i * directoryEntrySize;
            const std::uint32_t nameField = readLe32(e);
            const std::uint32_t target = readLe32(e + 4);
            ResourceId id;
            if (nameField & subdirectoryFlag) {
                if (!readName(nameField & ~subdirectoryFlag, id.name)) return false;
            } else {
                // The field is 32 bits wide but ResourceId holds 16, so a larger ID is refused
                // rather than cut.
                if (nameField > 0xFFFF) return fail("an entry's number is larger than 65535");
                id.number = static_cast<std::uint16_t>(nameField);
            }
            const bool subdirectory = (target & subdirectoryFlag) != 0;
            // Levels 0 and 1 must point only at subdirectories and level 2 only at data entries,
            // so the recursion is at most three calls deep.
            if (subdirectory != (level < 2)) return fail("the tree is not three levels deep (type, name, language)");
            if (level == 0) path.type = id;
            if (level == 1) path.name = id;
            if (subdirectory) {
                const std::uint64_t child = target & ~subdirectoryFlag;
                if (child <= offset) return fail("a directory points back up the tree");
                if (!readDirectory(child, level + 1, path, out)) return false;
            } else {
                // A language entry with the name flag has already been read as a name above, and
                // is refused here.
                if (!id.name.empty()) return fail("a language is given as a name");
                path.language = id.number;
                if (!readData(target, path, out)) return false;
            }
        }
        return true;
    }

private:
    // Stores the reason for the caller and returns false, so each check is a single return.
    bool fail(const char* what) {
        problem_ = what;
        return false;
    }

    // The names read and the resources' data and names as copied count
    // against what twice the file could hold.
    bool spend(std::uint64_t bytes) {
        if (bytes > bytesLeft_) {
            return fail("the resources' data and names add up to more than twice the file: its directories share "
                        "data or names");
        }
        bytesLeft_ -= bytes;
        return true;
    }

    // A name is a 16-bit count of UTF-16 code units followed by those units, with no terminator.
    // Its bytes are charged to the budget before they are copied, and the units are appended to
    // name.
    bool readName(std::uint64_t offset, std::u16string& name) {
        if (!fits(size_, offset, 2)) return fail("a name lies outside the section");
        const std::uint8_t* p = image_.data() + base_ + offset;
        const std::uint64_t length = readLe16(p);
        if (!fits(size_, offset + 2, 2 * length)) return fail("a name lies outside the section");
        if (length == 0) return fail("a name is empty");
        if (!spend(2 * length)) return false;
        for (std::uint64_t k = 0; k < length; ++k) name.push_back(static_cast<char16_t>(readLe16(p + 2 + 2 * k)));
        return true;
    }

    // The entry holds the data's RVA, its size and a code page. The RVA is mapped to a file offset
    // through every section, not only the home one, and the first section whose raw bytes hold the
    // whole run is used.
    bool readData(std::uint64_t offset, Resource& path, std::vector<Resource>& out) {
        if (!fits(size_, offset, dataEntrySize)) return fail("a data entry lies outside the section");
        if (resourcesLeft_ == 0) {
            return fail("the tree gives more resources than the section has room for (one data entry in 16 "
                        "bytes): its directories share data entries");
        }
        --resourcesLeft_;
        const std::uint8_t* p = image_.data() + base_ + offset;
        const std::uint32_t rva = readLe32(p), size = readLe32(p + 4);
        path.codePage = readLe32(p + 8);
        for (const Section& s : sections_) {
            // Only bytes backed by raw data count: the smaller of the virtual and raw sizes, or
            // the raw size when the virtual size is 0. E.g. virtual 0x1800 and raw 0x2000 give
            // 0x1800.
            const std::uint64_t extent = std::min(s.virtualSize == 0 ? s.rawSize : s.virtualSize, s.rawSize);
            if (rva >= s.address && rva - s.address <= extent && size <= extent - (rva - s.address)) {
                const std::uint64_t at = std::uint64_t{s.rawOffset} + (rva - s.address);
                // A section whose raw bytes run past the file's end stops the search, and the data
                // is reported as outside the image.
                if (!fits(image_.size(), at, size)) break;
                // Each Resource keeps its own copy of the type and name strings, so those copies
                // are charged as well.
                if (!spend(size + 2 * (path.type.name.size() + path.name.name.size()))) return false;
                path.data = image_.slice(static_cast<std::size_t>(at), size);
                out.push_back(path);
                return true;
            }
        }
        return fail("a resource's data lies outside the image");
    }

    const ByteSet& image_;
    const std::vector<Section>& sections_;
    std::string& problem_;
    std::uint64_t base_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t entriesLeft_ = 0;
    std::uint64_t resourcesLeft_ = 0;
    std::uint64_t bytesLeft_ = 0;
};

// Where the resource directory points: its section's index, or nothing.
struct ResourcePlace {
    PeHeaders headers;
    PeOptionalFields fields;
    std::vector<Section> sections;
    // The resource data directory entry. rva stays 0, meaning no tree, when the directory count
    // ends before that entry.
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    std::optional<std::size_t> section;  // the section holding the tree, if the image has one
};

// Success with no section means the image has no resources. A nonzero RVA that falls in no section
// is an error.
std::optional<ResourcePlace> locateResources(const ByteSet& image, std::string& problem) {
    const std::optional<PeHeaders> h = readPeHeaders(image);
    std::optional<PeOptionalFields> f = h ? peOptionalFields(image, *h) : std::nullopt;
    if (!h || !f) {
        problem = "not a Windows executable with whole headers";
        return std::nullopt;
    }
    if (std::optional<std::string> outside = peLayoutProblem(image, *h, *f)) {
        problem = *outside;
        return std::nullopt;
    }
    std::optional<std::vector<Section>> sections = readSections(image, *h);
    if (!sections) {
        problem = "not a Windows executable with whole headers";
        return std::nullopt;
    }
    ResourcePlace place{*h, *f, std::move(*sections), 0, 0, std::nullopt};
    if (f->directoryCount <= resourceDirectory) return place;
    // peOptionalFields checked that every counted directory lies inside the image, so this 8-byte
    // read stays in bounds.
    const std::uint8_t* entry = image.data() + f->directories + resourceDirectory * 8;
    place.rva = readLe32(entry);
    place.size = readLe32(entry + 4);
    if (place.rva == 0) return place;
    for (std::size_t i = 0; i < place.sections.size(); ++i) {
        const Section& s = place.sections[i];
        // There is no break, so when ranges overlap the last section covering the RVA is chosen.
        // Here the span is the larger of the virtual and raw sizes, unlike in readData.
        if (place.rva >= s.address && place.rva - s.address < std::max(s.virtualSize, s.rawSize)) place.section = i;
    }
    if (!place.section) {
        problem = "the resource directory points outside every section";
        return std::nullopt;
    }
    return place;
}

// Types, names and languages sorted as Windows searches them: names first
// (in code unit order), then numbers.
bool idLess(const ResourceId& a, const ResourceId& b) {
    // E.g. the name u"A" comes before the number 3, and 3 comes before 14.
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    return a.name.empty() ? a.number < b.number : a.name < b.name;
}

// The code page and data take no part, so stable_sort keeps resources with equal keys in their
// input order.
bool resourceLess(const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return idLess(a.type, b.type);
    if (!(a.name == b.name)) return idLess(a.name, b.name);
    return a.language < b.language;
}

}  // namespace

// An image without a resource directory gives an empty list. The root is read at the directory's
// distance from its section's start, and a damaged tree's reason gets a prefix.
std::optional<std::vector<Resource>> readPeResources(const ByteSet& image, std::string& problem) {
    const std::optional<ResourcePlace> place = locateResources(image, problem);
    if (!place) return std::nullopt;
    std::vector<Resource> resources;
    if (!place->section) return resources;
    const Section& home = place->sections[*place->section];
    TreeReader reader(image, place->sections, home, problem);
    Resource path;
    if (!reader.readDirectory(place->rva - home.address, 0, path, resources)) {
        problem = "the resource section is damaged: " + problem;
        return std::nullopt;
    }
    return resources;
}

// The copy is sorted so that equal types and names end up next to each other and each level comes
// out in idLess order.
ByteSet buildResourceSection(const std::vector<Resource>& unsorted, std::uint32_t sectionRva) {
    std::vector<Resource> resources = unsorted;
    std::stable_sort(resources.begin(), resources.end(), resourceLess);

    // The tree's shape: for each type its names, for each name its languages.
    struct NameNode {
        ResourceId id;
        std::vector<std::size_t> languages;  // indexes into resources
    };
    struct TypeNode {
        ResourceId id;
        std::vector<NameNode> names;
    };
    std::vector<TypeNode> types;
    // Because the list is sorted, comparing with the last group is enough to decide when a new
    // type or name group starts.
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        if (types.empty() || !(types.back().id == r.type)) types.push_back({r.type, {}});
        std::vector<NameNode>& names = types.back().names;
        if (names.empty() || !(names.back().id == r.name)) names.push_back({r.name, {}});
        names.back().languages.push_back(i);
    }

    // Offsets: all directories (breadth first), the data entries, the names, the data.
    auto directorySize = [](std::size_t entries) { return directoryHeaderSize + entries * directoryEntrySize; };
    // E.g. one resource of type 3, name 1 and 100 bytes: the root takes 24 bytes, the type
    // directory sits at 24, the name directory at 48, the data entries at 72, there are no names,
    // the data sits at 88, and the buffer is rounded to 192.
    std::uint64_t at = directorySize(types.size());
    std::vector<std::uint64_t> typeAt, nameAt;
    for (const TypeNode& t : types) typeAt.push_back(at), at += directorySize(t.names.size());
    for (const TypeNode& t : types)
        for (const NameNode& n : t.names) nameAt.push_back(at), at += directorySize(n.languages.size());
    // Data entry i belongs to resources[i], so a language entry can point at it by index alone.
    const std::uint64_t dataEntriesAt = at;
    at += resources.size() * dataEntrySize;
    std::map<std::u16string, std::uint64_t> stringAt;
    // A name used by several types or names is stored once, at the offset of its first use. Each
    // takes 2 bytes for the length plus 2 per code unit, with no alignment.
    auto placeName = [&](const ResourceId& id) {
        if (!id.name.empty() && stringAt.emplace(id.name, at).second) at += 2 + 2 * id.name.size();
    };
    for (const TypeNode& t : types) {
        placeName(t.id);
        for (const NameNode& n : t.names) placeName(n.id);
    }
    std::vector<std::uint64_t> dataAt;
    for (const Resource& r : resources) {
        at = alignUp(at, 8);
        dataAt.push_back(at);
        at += r.data.size();
    }

    // The buffer is zero-filled, so each directory's characteristics, time stamp and version
    // fields, and each data entry's last field, stay 0.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(alignUp(at, 8)), 0);
    auto writeDirectory = [&](std::uint64_t offset, const std::vector<ResourceId>& ids,
                              const std::vector<std::uint32_t>& targets) {
        std::uint8_t* d = out.data() + offset;
        // The ids arrive sorted names first, so named entries precede numbered ones, as the two
        // header counts require.
        const auto named = std::count_if(ids.begin(), ids.end(), [](const ResourceId& id) { return !id.name.empty(); });
        writeLe16(d + 12, static_cast<std::uint16_t>(named));
        writeLe16(d + 14, static_cast<std::uint16_t>(ids.size() - static_cast<std::size_t>(named)));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::uint8_t* e = d + directoryHeaderSize + i * directoryEntrySize;
            // stringAt already holds every name placed above, so this lookup never adds one.
            writeLe32(e, ids[i].name.empty() ? ids[i].number
                                             : static_cast<std::uint32_t>(stringAt[ids[i].name]) | subdirectoryFlag);
            writeLe32(e + 4, targets[i]);
        }
    };
    std::vector<ResourceId> typeIds;
    std::vector<std::uint32_t> typeTargets;
    std::size_t nameIndex = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
        typeIds.push_back(types[t].id);
        // Targets that are directories carry the subdirectory flag. Language entries point at data
        // entries without it.
        typeTargets.push_back(static_cast<std::uint32_t>(typeAt[t]) | subdirectoryFlag);
        std::vector<ResourceId> nameIds;
        std::vector<std::uint32_t> nameTargets;
        for (const NameNode& n : types[t].names) {
            nameIds.push_back(n.id);
            nameTargets.push_back(static_cast<std::uint32_t>(nameAt[nameIndex]) | subdirectoryFlag);
            std::vector<ResourceId> languageIds;
            std::vector<std::uint32_t> languageTargets;
            for (std::size_t i : n.languages) {
                languageIds.push_back(ResourceId::of(resources[i].language));
                languageTargets.push_back(static_cast<std::uint32_t>(dataEntriesAt + i * dataEntrySize));
            }
            // nameIndex walks nameAt in the same type-then-name order in which the offsets were
            // assigned.
            writeDirectory(nameAt[nameIndex++], languageIds, languageTargets);
        }
        writeDirectory(typeAt[t], nameIds, nameTargets);
    }
    writeDirectory(0, typeIds, typeTargets);
    for (const auto& [name, offset] : stringAt) {
        writeLe16(out.data() + offset, static_cast<std::uint16_t>(name.size()));
        for (std::size_t k = 0; k < name.size(); ++k) writeLe16(out.data() + offset + 2 + 2 * k, name[k]);
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        std::uint8_t* e = out.data() + dataEntriesAt + i * dataEntrySize;
        // Data entries hold RVAs, so the data's offset in the buffer is added to sectionRva.
        writeLe32(e, static_cast<std::uint32_t>(sectionRva + dataAt[i]));
        writeLe32(e + 4, static_cast<std::uint32_t>(resources[i].data.size()));
        writeLe32(e + 8, resources[i].codePage);
        // Empty data is skipped, so memcpy is never handed an empty buffer's pointer.
        if (!resources[i].data.empty())
            std::memcpy(out.data() + dataAt[i], resources[i].data.data(), resources[i].data.size());
    }
    return ByteSet::adopt(std::move(out));
}

// The new file is built in order. First come the bytes before the resource section's raw data,
// then the new tree padded to FileAlignment, then any relocation section, moved to follow it.
// After that the section table, the data directories, SizeOfImage and SizeOfInitializedData are
// patched, and the checksum last.
std::optional<ByteSet> replacePeResources(const ByteSet& image, const std::vector<Resource>& resources,
                                          std::string& problem) {
    std::optional<ResourcePlace> place = locateResources(image, problem);
    if (!place) return std::nullopt;
    if (!place->section) {
        problem = "the program has no resource section to write the resources into";
        return std::nullopt;
    }
    std::vector<Section>& sections = place->sections;
    const PeOptionalFields& f = place->fields;
    const std::size_t k = *place->section;
    const Section rsrc = sections[k];
    // The tree must start at its section's first byte, because readDirectory takes offsets from
    // there and the new tree is written there.
    if (place->rva != rsrc.address) {
        problem = "the resources share their section with other data";
        return std::nullopt;
    }
    const std::uint8_t* p = image.data();
    // Within the limits peLayoutProblem checked: powers of two, FileAlignment at most 64 KiB.
    const std::uint64_t fileAlignment = readLe32(p + f.fileAlignment);
    const std::uint64_t sectionAlignment = readLe32(p + f.sectionAlignment);
    // Everything up to the resources' raw data is copied as it is, and the
    // fields updated below lie in the headers: those must come first.
    const std::uint64_t headersEnd = place->headers.sectionTable + sections.size() * peSectionHeaderSize;
    // E.g. a table at 0x178 with 4 sections ends at 0x218. Raw data at 0x200 would overlap it and
    // is refused.
    if (rsrc.rawOffset < headersEnd) {
        problem = "the resource section's raw data starts inside the headers";
        return std::nullopt;
    }
    // Only a section nothing else points into may move: the base relocations.
    // Their data directory follows them; the code that they fix up stays put.
    std::uint32_t relocationRva = 0;
    if (f.directoryCount > relocationDirectory)
        relocationRva = readLe32(p + f.directories + relocationDirectory * 8);
    std::vector<std::size_t> behind;  // sections after the resources, in address order
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i == k || sections[i].address < rsrc.address) continue;
        // A section counts as the relocations when the relocation RVA falls within its virtual
        // size. A section whose virtual size is 0 never matches.
        const bool isRelocations = relocationRva != 0 && relocationRva >= sections[i].address &&
                                   relocationRva - sections[i].address < sections[i].virtualSize;
        if (!isRelocations || sections[i].rawOffset < rsrc.rawOffset) {
            problem = "a section other than the relocations lies behind the resource section";
            return std::nullopt;
        }
        behind.push_back(i);
    }
    // Sections without raw data take no file bytes, so the larger tree cannot overwrite them.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i != k && sections[i].rawSize != 0 && sections[i].rawOffset > rsrc.rawOffset &&
            std::find(behind.begin(), behind.end(), i) == behind.end()) {
            problem = "a section's raw data lies behind the resource section's";
            return std::nullopt;
        }
    }
    const ByteSet tree = buildResourceSection(resources, rsrc.address);
    // E.g. a tree of 0x1234 bytes with FileAlignment 0x200 takes 0x1400 raw bytes.
    const std::uint64_t newRawSize = alignUp(tree.size(), fileAlignment);
    const std::uint64_t oldRawEnd = std::uint64_t{rsrc.rawOffset} + rsrc.rawSize;
    if (!fits(image.size(), rsrc.rawOffset, rsrc.rawSize)) {
        problem = "the resource section is cut short";
        return std::nullopt;
    }
    if (rsrc.address + alignUp(tree.size(), sectionAlignment) > 0x7FFFFFFFu) {
        problem = "the resources are too large for the program's address space";
        return std::nullopt;
    }

    // The bytes before the resources, the new resources, then the moved sections.
    std::vector<std::uint8_t> out(p, p + rsrc.rawOffset);
    out.insert(out.end(), tree.data(), tree.data() + tree.size());
    out.resize(static_cast<std::size_t>(rsrc.rawOffset + newRawSize), 0);
    // Moved sections start at the next SectionAlignment boundary after the new tree, and in the
    // file directly after its padded raw data.
    std::uint64_t nextAddress = alignUp(rsrc.address + tree.size(), sectionAlignment);
    std::uint64_t nextRaw = rsrc.rawOffset + newRawSize;
    std::sort(behind.begin(), behind.end(),
              [&](std::size_t a, std::size_t b) { return sections[a].address < sections[b].address; });
    std::int64_t relocationShift = 0;
    for (std::size_t i : behind) {
        Section& s = sections[i];
        if (!fits(image.size(), s.rawOffset, s.rawSize)) {
            problem = "a section behind the resources is cut short";
            return std::nullopt;
        }
        // behind holds only relocation sections. The last one's shift is added to the relocation
        // directory's RVA below.
        relocationShift = static_cast<std::int64_t>(nextAddress) - s.address;
        // gap keeps the distance the section had from the old resource data's end, filled with
        // zeros. E.g. an old raw end of 0x800 and raw data at 0xA00 give a 0x200-byte gap.
        const std::uint64_t gap = s.rawOffset - std::min<std::uint64_t>(s.rawOffset, oldRawEnd);
        out.resize(static_cast<std::size_t>(nextRaw + gap), 0);
        out.insert(out.end(), p + s.rawOffset, p + s.rawOffset + s.rawSize);
        s.address = static_cast<std::uint32_t>(nextAddress);
        if (s.rawSize != 0) s.rawOffset = static_cast<std::uint32_t>(nextRaw + gap);
        nextRaw = out.size();
        // E.g. address 0x5000, larger size 0x300 and alignment 0x1000 give 0x6000 for the next
        // section.
        nextAddress = alignUp(nextAddress + std::max(s.virtualSize, s.rawSize), sectionAlignment);
    }
    // This is used only for the SizeOfImage sum below. The header's VirtualSize is written from
    // tree.size() directly.
    sections[k].virtualSize = static_cast<std::uint32_t>(tree.size());
    std::uint64_t imageEnd = 0;
    for (const Section& s : sections) {
        const std::uint64_t extent = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
        imageEnd = std::max(imageEnd, alignUp(s.address + extent, sectionAlignment));
    }

    std::uint8_t* o = out.data();
    // Offsets 8, 16, 12 and 20 are VirtualSize, SizeOfRawData, VirtualAddress and
    // PointerToRawData. Every section header lies before headersEnd, and so inside the copied
    // prefix.
    writeLe32(o + rsrc.header + 8, static_cast<std::uint32_t>(tree.size()));
    writeLe32(o + rsrc.header + 16, static_cast<std::uint32_t>(newRawSize));
    for (std::size_t i : behind) {
        writeLe32(o + sections[i].header + 12, sections[i].address);
        writeLe32(o + sections[i].header + 20, sections[i].rawOffset);
    }
    // behind is non-empty only when a relocation RVA was read, which needs more than five
    // directories, so this entry exists.
    if (!behind.empty()) {
        std::uint8_t* entry = o + f.directories + relocationDirectory * 8;
        writeLe32(entry, static_cast<std::uint32_t>(readLe32(entry) + relocationShift));
    }
    // The RVA stays the same, since the tree still starts at the section's address. Only the size
    // changes.
    writeLe32(o + f.directories + resourceDirectory * 8 + 4, static_cast<std::uint32_t>(tree.size()));
    writeLe32(o + f.imageSize, static_cast<std::uint32_t>(imageEnd));
    const std::uint32_t initialized = readLe32(o + f.initializedDataSize);
    // Shifted by the change in raw size, in 32-bit arithmetic. E.g. 0x3000 with old raw size 0x800
    // and new 0x1400 gives 0x3C00.
    writeLe32(o + f.initializedDataSize, static_cast<std::uint32_t>(initialized - rsrc.rawSize + newRawSize));
    // The checksum is computed last, over the finished bytes, skipping the 4-byte field as if it
    // were zero.
    PeChecksum checksum;
    checksum.add(o, static_cast<std::size_t>(f.checksum), 0);
    checksum.add(o + f.checksum + 4, static_cast<std::size_t>(out.size() - f.checksum - 4), f.checksum + 4);
    writeLe32(o + f.checksum, checksum.value(out.size()));
    return ByteSet::adopt(std::move(out));
}

}  // namespace onesetup

#include "install/install_target.h"

#include "archive/archive_sizes.h"

namespace onesetup {
namespace {

// The byte length of the first path step of text ("Sample" of "Sample\a" or
// "Sample/a"), or npos when it has no separator. A trail byte 0x5C is no separator.
std::size_t firstStepLength(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isGbkLeadByte(c)) {
            ++i;
        } else if (c == '\\' || c == '/') {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

InstallTarget InstallTarget::programFolderFor(const GbkText& topFolder, const GbkText& programFolder) {
    InstallTarget target(programFolder);
    target.topFolder = topFolder;
    target.programFolder = programFolder;
    return target;
}

InstallTarget::Split InstallTarget::split(const GbkText& path) const {
    if (topFolder.empty()) return {folder, path};
    const std::string& text = path.str();
    const std::size_t step = firstStepLength(text);
    // The top-level folder as the archive names it: byte for byte.
    if (step == std::string::npos || text.compare(0, step, topFolder.str()) != 0) return {folder, path};
    return {programFolder, GbkText::fromBytes(text.substr(step + 1))};
}

GbkText InstallTarget::pathOf(const GbkText& path) const {
    const Split parts = split(path);
    return concatText({parts.base, parts.rest});
}

GbkText InstallTarget::softwareFolder(const GbkText& softwareName) const {
    if (!topFolder.empty()) return programFolder;
    return concatText({folder, softwareName, "\\"});
}

std::optional<GbkText> singleTopFolder(const ByteSet& archive) {
    const std::optional<std::vector<EntrySize>> entries = archiveEntrySizes(archive);
    if (!entries || entries->empty()) return std::nullopt;
    std::string top;
    for (const EntrySize& entry : *entries) {
        const std::string& name = entry.name.str();
        const std::size_t step = firstStepLength(name);
        if (step == std::string::npos || step == 0) return std::nullopt;  // an entry at the top
        if (top.empty()) top = name.substr(0, step);
        if (name.compare(0, step, top) != 0 || step != top.size()) return std::nullopt;
    }
    return GbkText::fromBytes(top);
}

}  // namespace onesetup

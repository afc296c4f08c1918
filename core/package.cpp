#include "core/package.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "core/md5.h"
#include "core/pe_image.h"

namespace onesetup {

// Chosen once for the first release. Every package ever built carries codes
// made with it: changing a single byte makes all of them "damaged".
const char integritySalt[] = "onesetup 安装包完整性校验专用文字，一经发布永不更改。 IntegritySalt/1 GBK cp936";
static_assert(sizeof integritySalt - 1 == integritySaltLength, "the salt is 79 GBK bytes");

namespace tags {
const char* const installData = "安装数据";
const char* const integrityCheck = "完整性校验";
const char* const settingsInOrder[12] = {
    "安装程序文件", "许可协议标题", "许可协议内容",   "安装协议标题",     "安装协议内容", "软件图标",
    "软件封面",     "安装后运行",   "安装前结束进程", "创建桌面快捷方式", "软件名称",     "安装出错打开指定网页",
};
const char* const uninstallInfo = "卸载信息";
const char* const uninstallerSignature = "卸载程序签名";
}  // namespace tags

const char* const damagedPackageTitle = "安装程序已经损坏";

namespace {

// Indexes into tags::settingsInOrder.
enum Section {
    ProgramArchive,
    LicenceTitle,
    LicenceText,
    InstallTitle,
    InstallText,
    SoftwareIcon,
    CoverPicture,
    RunAfter,
    KillProcesses,
    DesktopShortcut,
    SoftwareName,
    ErrorPage,
};

ByteSet asciiBytes(const GbkText& t) { return textToBytes(t); }

// Every section name the InstallData may hold: the twelve, then the optional ones.
std::vector<const char*> installDataSections() {
    std::vector<const char*> names(std::begin(tags::settingsInOrder), std::end(tags::settingsInOrder));
    names.push_back(tags::uninstallInfo);
    names.push_back(tags::uninstallerSignature);
    return names;
}

// The start and the end tag of each name, in that order.
std::vector<ByteSet> tagsOf(const std::vector<const char*>& names) {
    std::vector<ByteSet> tags;
    for (const char* name : names) {
        tags.push_back(startTag(name));
        tags.push_back(endTag(name));
    }
    return tags;
}

// The sections of one block, each read as bytesBetween(block, "<name>",
// "</name>") reads it. A package's settings lie behind an archive of any size,
// and a search per section would run over that archive once for every
// section, so one pass finds where every tag first occurs; a section searches
// again only when its end tag first occurs before its start tag.
class Sections {
public:
    Sections(const ByteSet& block, std::vector<const char*> names)
        : Sections(block, names, findFirstOfEach(block, tagsOf(names))) {}
    // With where each of tagsOf(names) first occurs, as findFirstOfEach gives it.
    Sections(const ByteSet& block, std::vector<const char*> names, std::vector<std::int32_t> firstAt)
        : block_(block), names_(std::move(names)), tags_(tagsOf(names_)), firstAt_(std::move(firstAt)) {}

    ByteSet bytes(const char* name) const {
        const std::size_t i = static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
        if (i == names_.size()) return ByteSet();
        const ByteSet& start = tags_[2 * i];
        const ByteSet& end = tags_[2 * i + 1];
        if (firstAt_[2 * i] == -1) return ByteSet();
        const std::int64_t behind = static_cast<std::int64_t>(firstAt_[2 * i]) + byteLength(start);
        if (behind > std::numeric_limits<std::int32_t>::max()) return ByteSet();
        const std::int32_t content = static_cast<std::int32_t>(behind);
        std::int32_t endAt = firstAt_[2 * i + 1];
        if (endAt != -1 && endAt < content) endAt = findBytes(block_, end, content);
        if (endAt == -1) return ByteSet();
        return midBytes(block_, content, endAt - content);
    }

private:
    ByteSet block_;
    std::vector<const char*> names_;
    std::vector<ByteSet> tags_;          // the start and the end tag of each name
    std::vector<std::int32_t> firstAt_;  // where each of tags_ first occurs, as findBytes gives it
};

// What the reader needs of a package before it decides: the package's two
// sections, the InstallData's sections and the InstallData's MD5.
struct PackageParts {
    Sections outer;  // the InstallData and the stored code
    Sections inner;  // the sections of the InstallData
    GbkText installDataMd5;
};

const std::vector<const char*> outerSections = {tags::integrityCheck, tags::installData};

// The same parts, a search and a pass per step: the InstallData, then its
// MD5 and its sections.
PackageParts readPartsStepByStep(const ByteSet& package) {
    Sections outer(package, outerSections);
    const ByteSet installData = outer.bytes(tags::installData);
    return {outer, Sections(installData, installDataSections()), md5Hex(installData)};
}

// The parts from one pass over the package, which may be as large as the
// archive in it: the package is taken in pieces small enough to stay in the
// first-level cache, and each piece is searched for the package's tags, then
// the part of it inside the InstallData is hashed and searched for the
// sections' tags. The InstallData's end is known when its end tag is found;
// until then the bytes after its start are taken as part of it.
PackageParts readPartsInOnePass(const ByteSet& package) {
    constexpr std::size_t piece = 16 * 1024;
    constexpr std::size_t dataStart = 2, dataEnd = 3;  // indexes into tagsOf(outerSections)
    const std::size_t startLength = startTag(tags::installData).size();
    FirstOccurrences outer(package, tagsOf(outerSections));
    const std::vector<ByteSet> innerTags = tagsOf(installDataSections());
    std::optional<FirstOccurrences> inner;  // over the bytes from the InstallData's first on
    Md5 md5;
    std::size_t content = 0;                // where the InstallData begins
    std::size_t end = package.size();       // where it ends, once its end tag is found
    std::size_t hashed = 0;                 // the bytes up to here are hashed and searched
    bool ended = false;
    for (std::size_t at = 0; at < package.size(); at += piece) {
        const std::size_t pieceEnd = std::min(package.size(), at + piece);
        outer.searchUpTo(pieceEnd);
        const std::vector<std::int32_t>& found = outer.found();
        if (!inner && found[dataStart] != -1) {
            content = static_cast<std::size_t>(found[dataStart]) - 1 + startLength;
            // A start past the positions a section can hold, or an end tag
            // before the start: the rare packages read step by step.
            if (content > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) break;
            inner.emplace(package.slice(content, package.size() - content), innerTags);
            hashed = content;
        }
        if (!inner) continue;
        if (!ended && found[dataEnd] != -1) {
            if (static_cast<std::size_t>(found[dataEnd]) - 1 < content) return readPartsStepByStep(package);
            end = static_cast<std::size_t>(found[dataEnd]) - 1;
            ended = true;
        }
        const std::size_t limit = std::min(pieceEnd, end);
        if (hashed < limit) {
            md5.update(package.data() + hashed, limit - hashed);
            inner->searchUpTo(limit - content);
            hashed = limit;
        }
    }
    if (!ended) return readPartsStepByStep(package);  // no InstallData: nothing to gain
    const ByteSet installData = package.slice(content, end - content);
    // Tags that begin inside the InstallData but run past its end are not in it.
    std::vector<std::int32_t> innerFound = inner->found();
    for (std::size_t i = 0; i < innerFound.size(); ++i) {
        if (innerFound[i] != -1 && innerFound[i] - 1 + innerTags[i].size() > installData.size()) innerFound[i] = -1;
    }
    return {Sections(package, outerSections, outer.found()),
            Sections(installData, installDataSections(), std::move(innerFound)), md5.hexDigest()};
}

GbkText orDefault(const GbkText& value, const char* fallback) {
    return compareText(value, GbkText()) == 0 ? GbkText(fallback) : value;
}

// The settings from the bytes of each section, bytesOfTag(section name): the
// one place that says which section is which field.
template <typename BytesOfTag>
InstallSettings settingsFromSections(const BytesOfTag& bytesOfTag) {
    auto bytesOf = [&bytesOfTag](Section section) { return bytesOfTag(tags::settingsInOrder[section]); };
    auto text = [&bytesOf](Section section) { return bytesToText(bytesOf(section)); };
    InstallSettings s;
    s.programArchive = bytesOf(ProgramArchive);
    s.licenceTitle = text(LicenceTitle);
    s.licenceText = text(LicenceText);
    s.installTitle = text(InstallTitle);
    s.installText = text(InstallText);
    s.softwareIcon = bytesOf(SoftwareIcon);
    s.coverPicture = bytesOf(CoverPicture);
    s.runAfterCommand = text(RunAfter);
    s.killList = text(KillProcesses);
    s.shortcutSpec = text(DesktopShortcut);
    s.softwareName = text(SoftwareName);
    s.errorPageAddress = text(ErrorPage);
    s.uninstallSection = bytesToText(bytesOfTag(tags::uninstallInfo));
    s.uninstallerSignature = bytesOfTag(tags::uninstallerSignature);
    return s;
}

}  // namespace

InstallSettings withDefaults(InstallSettings s) {
    s.licenceTitle = orDefault(s.licenceTitle, "许可协议");
    s.licenceText = orDefault(s.licenceText, "软件使用许可协议：无");
    s.installTitle = orDefault(s.installTitle, "安装");
    s.installText = orDefault(s.installText, "欢迎软件安装使用本软件");
    return s;
}

ByteSet startTag(const char* name) { return textToBytes(concatText({"<", name, ">"})); }
ByteSet endTag(const char* name) { return textToBytes(concatText({"</", name, ">"})); }

GbkText computeIntegrityCode(const ByteSet& installData) { return computeIntegrityCodeFromMd5(md5Hex(installData)); }

GbkText computeIntegrityCodeFromMd5(const GbkText& installDataMd5) {
    const GbkText& m1 = installDataMd5;
    GbkText r = rightText(m1, 6);
    ByteSet acc = concatBytes({ByteSet::copyOf(integritySalt, integritySaltLength), asciiBytes(m1), asciiBytes(r)});
    const GbkText m2 = md5Hex(acc);
    r = concatText({r, rightText(m2, 10)});
    acc = concatBytes({acc, asciiBytes(m2), asciiBytes(m2)});
    const GbkText m3 = md5Hex(acc);
    return concatText({r, m3, rightText(m3, 6)});
}

PackageReading readInstallPackage(const ByteSet& package) {
    PackageReading reading;
    const PackageParts parts = readPartsInOnePass(package);
    reading.storedCode = bytesToText(parts.outer.bytes(tags::integrityCheck));
    // The code decides before any section is used.
    reading.computedCode = computeIntegrityCodeFromMd5(parts.installDataMd5);
    const Sections& inner = parts.inner;
    // Byte-exact: a stored code in capitals does not match.
    if (compareText(reading.computedCode, reading.storedCode) != 0) {
        reading.status = PackageStatus::IntegrityMismatch;
        return reading;
    }

    InstallSettings s = settingsFromSections([&inner](const char* name) { return inner.bytes(name); });
    if (bytesEqual(s.programArchive, ByteSet())) {
        reading.status = PackageStatus::ArchiveMissing;
        return reading;
    }
    reading.settings = withDefaults(s);
    reading.status = PackageStatus::Sound;
    return reading;
}

InstallSettings readSectionsAsStored(const ByteSet& package) {
    const ByteSet data = bytesBetween(package, startTag(tags::installData), endTag(tags::installData));
    return settingsFromSections([&data](const char* name) { return bytesBetween(data, startTag(name), endTag(name)); });
}

GbkText damagedPackageMessage(const PackageReading& reading, const GbkText& exeName) {
    switch (reading.status) {
        case PackageStatus::IntegrityMismatch:
            return concatText({exeName, "\r\n", reading.computedCode, "\r\n安装程序不完整！无法安装，请重新下载！"});
        case PackageStatus::ArchiveMissing:
            return concatText({exeName, "\r\n\r\n安装程序已经损坏！无法安装，请重新下载！"});
        case PackageStatus::Sound: break;
    }
    return GbkText();
}

BlockLocation locatePackageBlock(const ByteSet& image) {
    BlockLocation location;
    const std::optional<std::uint64_t> overlay = peOverlayOffset(image);
    if (!overlay) {
        location.status = BlockStatus::NotPortableExecutable;
        return location;
    }
    location.overlayOffset = *overlay;
    const std::uint64_t size = image.size();
    if (*overlay >= size) {
        location.status = BlockStatus::NoOverlay;
        return location;
    }
    const std::uint64_t left = size - *overlay;
    const std::uint8_t* block = image.data() + *overlay;
    if (left < 4 || readLe32(block) != 1) {
        location.status = BlockStatus::BadMarker;
        return location;
    }
    if (left < 8 || readLe32(block + 4) > left - 8) {
        location.status = BlockStatus::LengthPastEnd;
        return location;
    }
    location.status = BlockStatus::Found;
    location.package = image.slice(static_cast<std::size_t>(*overlay) + 8, readLe32(block + 4));
    return location;
}

ByteSet buildUninstallerBlock() {
    std::uint8_t block[8];
    writeLe32(block, 2);
    writeLe32(block + 4, 0);
    return ByteSet::copyOf(block, sizeof block);
}

ByteSet buildUninstallerImage(const ByteSet& installerImage) {
    const std::optional<std::uint64_t> overlay = peOverlayOffset(installerImage);
    if (!overlay) return ByteSet();
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(*overlay, installerImage.size()));
    std::vector<std::uint8_t> bytes(installerImage.data(), installerImage.data() + end);
    const std::optional<std::uint64_t> entry = peCertificateEntry(installerImage);
    if (entry && *entry + 8 <= bytes.size()) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(*entry), 8, 0);
    const ByteSet block = buildUninstallerBlock();
    bytes.insert(bytes.end(), block.data(), block.data() + block.size());
    // An installer whose resources the packer wrote (or a signing tool) carries
    // the checksum of the whole file: the uninstaller gets that of its own
    // bytes. Any other checksum (the stub's as linked, none) is copied as it is.
    const std::optional<PeHeaders> headers = readPeHeaders(installerImage);
    const std::optional<PeOptionalFields> fields = headers ? peOptionalFields(installerImage, *headers) : std::nullopt;
    if (fields && fields->checksum + 4 <= end && readLe32(bytes.data() + fields->checksum) != 0 &&
        readLe32(bytes.data() + fields->checksum) == peChecksumOf(installerImage, fields->checksum)) {
        PeChecksum checksum;
        const std::size_t field = static_cast<std::size_t>(fields->checksum);
        checksum.add(bytes.data(), field, 0);
        checksum.add(bytes.data() + field + 4, bytes.size() - field - 4, field + 4);
        writeLe32(bytes.data() + field, checksum.value(bytes.size()));
    }
    return ByteSet::adopt(std::move(bytes));
}

bool carriesUninstallerBlock(const ByteSet& image) {
    const std::optional<std::uint64_t> overlay = peOverlayOffset(image);
    if (!overlay || *overlay > image.size()) return false;
    // The block ends the file, or a signature's certificate table follows it,
    // with the zero bytes that bring the table to an 8-byte boundary.
    std::uint64_t end = image.size();
    const std::optional<CertificateTable> table = peCertificateTable(image);
    if (table && table->offset >= *overlay && table->offset <= end && table->size == end - table->offset)
        end = table->offset;
    if (end - *overlay < 8 || end - *overlay - 8 >= 8) return false;
    const std::uint8_t* block = image.data() + *overlay;
    for (const std::uint8_t* padding = block + 8; padding < image.data() + end; ++padding) {
        if (*padding != 0) return false;
    }
    return readLe32(block) == 2 && readLe32(block + 4) == 0;
}

}  // namespace onesetup

#include "archive/entry_file.h"

#include <string_view>
#include <vector>

#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

// The folders of a relative target are made under baseFolder; a missing folder
// of any other target is reported by the file's creation.
void createRelativeFolders(const GbkText& baseFolder, const GbkText& targetPath) {
    std::int32_t lastSeparator = -1;
    for (std::int32_t k = 0; k < targetPath.size(); ++k) {
        const unsigned char b = targetPath.byteAt(k);
        if (b == '/' || b == '\\')
            lastSeparator = k;
        else if (isGbkLeadByteForSystem(b) && k + 1 < targetPath.size())
            ++k;
    }
    if (lastSeparator < 0 || baseFolder.empty()) return;
    const GbkText folder = leftText(targetPath, lastSeparator);
    const std::string_view d = folder.view();
    const bool relative = !d.empty() && d[0] != '/' && d[0] != '\\' && !(d.size() >= 2 && d[1] == ':') &&
                          d.find("../") == std::string_view::npos && d.find("..\\") == std::string_view::npos;
    if (relative) createFolderChain(concatText({baseFolder, slashesToBackslashes(folder)}));
}

DWORD creationAttributes(std::uint32_t attributes) {
    attributes &= ~attributeDirectory;
    // FILE_ATTRIBUTE_NORMAL is only valid alone.
    if (attributes != attributeNormal) attributes &= ~attributeNormal;
    return attributes;
}

}  // namespace

GbkText currentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return GbkText();
    std::vector<wchar_t> folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) return GbkText();
    // A folder GBK cannot name is no base for relative names.
    const std::optional<GbkText> gbk = gbkTextFromWide(std::wstring_view(folder.data(), length));
    return gbk ? ensureTrailingBackslash(*gbk) : GbkText();
}

ReaderResult writeEntryFile(const ArchiveEntry& entry, const GbkText& baseFolder, const GbkText& targetPath,
                            std::optional<std::uint32_t> attributesAfterCopy, ExistingTarget existing,
                            const EntryDataCopy& copyData) {
    createRelativeFolders(baseFolder, targetPath);
    const DWORD disposition = existing == ExistingTarget::Keep ? CREATE_NEW : CREATE_ALWAYS;
    WinHandle file(CreateFileW(wideFromGbk(targetPath).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                               creationAttributes(entry.attributes), nullptr));
    if (!file) return ReaderNoFile;
    const bool clean = copyData(file.get());
    // Times only after a clean copy: a partly written file must not pass for the archived one.
    if (clean && GetFileType(file.get()) == FILE_TYPE_DISK) {
        FILE_BASIC_INFO basic{};
        basic.CreationTime.QuadPart = static_cast<LONGLONG>(entry.creationTime);
        basic.LastAccessTime.QuadPart = static_cast<LONGLONG>(entry.accessTime);
        basic.LastWriteTime.QuadPart = static_cast<LONGLONG>(entry.writeTime);
        basic.FileAttributes = attributesAfterCopy ? *attributesAfterCopy : 0;  // 0 leaves them as they are
        SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    }
    return clean ? ReaderOk : ReaderWriteFailed;
}

}  // namespace onesetup

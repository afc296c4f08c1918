#include "archive/held_folders.h"

#include <winternl.h>

#include <string>

#include "core/final_path.h"
#include "core/folder_rules.h"
#include "core/path_compare.h"

namespace onesetup {
namespace {

// The native interface's values, named here: not every SDK's winternl.h
// has them all.
constexpr ULONG caseInsensitive = 0x40;          // OBJ_CASE_INSENSITIVE
constexpr ULONG dispositionOpen = 1;             // FILE_OPEN
constexpr ULONG dispositionCreate = 2;           // FILE_CREATE
constexpr ULONG dispositionOpenIf = 3;           // FILE_OPEN_IF
constexpr ULONG optionDirectory = 0x1;           // FILE_DIRECTORY_FILE
constexpr ULONG optionSynchronous = 0x20;        // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG optionNonDirectory = 0x40;       // FILE_NON_DIRECTORY_FILE
constexpr ULONG optionBackupIntent = 0x4000;     // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG optionOpenReparsePoint = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr LONG statusAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG statusNameNotFound = static_cast<LONG>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND
constexpr LONG statusFileIsADirectory = static_cast<LONG>(0xC00000BA);  // STATUS_FILE_IS_A_DIRECTORY

using CreateFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                    ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// NtCreateFile from ntdll, which every process has loaded: found at run time
// so the programs import known DLLs only.
CreateFunction ntCreateFile() {
    static const CreateFunction function = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")))
                     : nullptr;
    }();
    return function;
}

using StatusToErrorFunction = ULONG(NTAPI*)(LONG);

// The Windows error code of a native status (RtlNtStatusToDosError), for the log.
DWORD errorOfStatus(LONG status) {
    static const StatusToErrorFunction function = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<StatusToErrorFunction>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                     : nullptr;
    }();
    return function ? function(status) : static_cast<DWORD>(status);
}

// Opens or makes `name` relative to the folder handle; the handle, or an empty one with the status.
WinHandle openRelative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, LONG* status = nullptr, ULONG fileAttributes = FILE_ATTRIBUTE_NORMAL) {
    const CreateFunction create = ntCreateFile();
    if (!create || name.empty() || name.size() > 32767) return WinHandle();
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &text;
    attributes.Attributes = caseInsensitive;
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const LONG result = create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, fileAttributes, share,
                               disposition, options | optionSynchronous, nullptr, 0);
    if (status) *status = result;
    return result >= 0 ? WinHandle(handle) : WinHandle();
}

// The handle's final path is the parent's and the name below it.
bool isChildOf(HANDLE handle, std::wstring_view parentFinal, std::wstring_view name) {
    const std::optional<WideText> final = finalPathOf(handle);
    if (!final) return false;
    std::wstring_view root = parentFinal;
    if (!root.empty() && root.back() == L'\\') root.remove_suffix(1);  // a drive's root keeps its backslash
    const std::wstring_view path = final->view();
    return path.size() == root.size() + 1 + name.size() && startsWithIgnoringCase(path, root) &&
           path[root.size()] == L'\\' && sameNameIgnoringCase(path.substr(root.size() + 1), name);
}

// What keeps the file from being replaced: a link, a folder, a second name,
// a way elsewhere; None for a plain file with one name where it should be.
OwnFileRefusal checkedFile(HANDLE file, std::wstring_view parentFinal, std::wstring_view name) {
    if (isReparsePoint(file)) return OwnFileRefusal::Link;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return OwnFileRefusal::Failed;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return OwnFileRefusal::Folder;
    if (info.nNumberOfLinks != 1) return OwnFileRefusal::SecondName;
    return isChildOf(file, parentFinal, name) ? OwnFileRefusal::None : OwnFileRefusal::Elsewhere;
}

// The name below a folder's relative path ("" for the destination).
WideText joined(std::wstring_view relative, std::wstring_view name) {
    if (relative.empty()) return WideText(name);
    std::wstring text(relative);
    text += L'\\';
    text += name;
    return WideText(text);
}

bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

std::wstring_view creatableName(std::wstring_view part) {
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
    if (part.empty() || isReservedDeviceName(part)) return {};
    return part;
}

HeldFolders::HeldFolders(const GbkText& destination) : destination_(wideFromGbk(destination)) {
    if (!destination_.empty() && destination_.view().back() != L'\\')
        destination_ = WideText(std::wstring(destination_.view()) + L'\\');
    // Followed as named: the destination's own way is the caller's choice.
    Held held;
    held.handle.reset(CreateFileW(wideFromGbk(destination).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    const std::optional<WideText> final = held.handle ? finalPathOf(held.handle.get()) : std::nullopt;
    if (!final) {
        fail(L"", OwnFileRefusal::Failed, GetLastError());
        return;
    }
    held.finalPath = *final;
    folders_.push_back(std::move(held));
}

std::size_t HeldFolders::find(std::wstring_view relative) const {
    for (std::size_t i = folders_.size(); i-- > 0;)
        if (folders_[i].relative.view() == relative) return i;
    return none;
}

std::size_t HeldFolders::holdChild(std::size_t parent, std::wstring_view relative, std::wstring_view name, bool make) {
    // The link itself is opened, never followed; no delete sharing while held.
    Held child;
    LONG status = 0;
    child.handle = openRelative(folders_[parent].handle.get(), name,
                                FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, make ? dispositionOpenIf : dispositionOpen,
                                optionDirectory | optionBackupIntent | optionOpenReparsePoint, &status);
    if (!child.handle) {
        fail(relative, OwnFileRefusal::Failed, errorOfStatus(status));
        return none;
    }
    if (isReparsePoint(child.handle.get()) || !isChildOf(child.handle.get(), folders_[parent].finalPath.view(), name)) {
        fail(relative, isReparsePoint(child.handle.get()) ? OwnFileRefusal::Link : OwnFileRefusal::Elsewhere);
        return none;
    }
    const std::optional<WideText> final = finalPathOf(child.handle.get());
    if (!final) {
        fail(relative, OwnFileRefusal::Failed, GetLastError());
        return none;
    }
    child.finalPath = *final;
    child.relative = WideText(relative);
    folders_.push_back(std::move(child));
    return folders_.size() - 1;
}

std::size_t HeldFolders::folder(std::wstring_view relative, bool make) {
    if (folders_.empty()) return none;
    const std::size_t known = find(relative);
    if (known != none) return known;
    // The deepest folder on the way that is held already (at least the
    // destination), then part by part below it.
    std::size_t parent = 0;
    std::size_t start = 0;
    for (std::size_t end = relative.rfind(L'\\'); end != std::wstring_view::npos && end > 0;
         end = relative.rfind(L'\\', end - 1)) {
        const std::size_t above = find(relative.substr(0, end));
        if (above != none) {
            parent = above;
            start = end + 1;
            break;
        }
    }
    while (start <= relative.size()) {
        std::size_t end = relative.find(L'\\', start);
        if (end == std::wstring_view::npos) end = relative.size();
        const std::wstring_view name = creatableName(relative.substr(start, end - start));
        if (name.empty()) {
            fail(relative.substr(0, end), OwnFileRefusal::Failed, ERROR_INVALID_NAME);
            return none;
        }
        parent = holdChild(parent, relative.substr(0, end), name, make);
        if (parent == none) return none;
        start = end + 1;
    }
    return parent;
}

WinHandle HeldFolders::createFile(std::size_t folder, std::wstring_view name, DWORD fileAttributes) {
    if (folder >= folders_.size() || name.empty()) return WinHandle();
    const HANDLE parent = folders_[folder].handle.get();
    const std::wstring_view parentFinal = folders_[folder].finalPath.view();
    // Why the file was not made, kept for the log; its path is spelled only then.
    const auto refused = [&](OwnFileRefusal refusal, DWORD error = 0) {
        fail(joined(folders_[folder].relative.view(), name).view(), refusal, error);
        return WinHandle();
    };
    const ACCESS_MASK access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    // A new file is no link and has one name: nothing to check.
    LONG status = 0;
    WinHandle made =
        openRelative(parent, name, access, 0, dispositionCreate, optionNonDirectory, &status, fileAttributes);
    if (made) return made;
    const LONG createStatus = status;
    // One there already: opened itself (never through a link), checked, then emptied.
    WinHandle there = openRelative(parent, name, access, 0, dispositionOpen, optionNonDirectory | optionOpenReparsePoint,
                                   &status);
    if (!there && status == statusAccessDenied) {
        // A read-only file: its attributes go first, through a checked handle.
        const WinHandle attributes =
            openRelative(parent, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         dispositionOpen, optionOpenReparsePoint, &status);
        if (!attributes) return refused(OwnFileRefusal::Failed, errorOfStatus(status));
        if (const OwnFileRefusal refusal = checkedFile(attributes.get(), parentFinal, name);
            refusal != OwnFileRefusal::None)
            return refused(refusal, GetLastError());
        if (!setAttributes(attributes.get(), FILE_ATTRIBUTE_NORMAL)) return refused(OwnFileRefusal::Failed, GetLastError());
        there = openRelative(parent, name, access, 0, dispositionOpen, optionNonDirectory | optionOpenReparsePoint,
                             &status);
    }
    if (!there && status == statusFileIsADirectory) return refused(OwnFileRefusal::Folder);
    // Nothing there: why it could not be made is the answer.
    if (!there) return refused(OwnFileRefusal::Failed, errorOfStatus(status == statusNameNotFound ? createStatus : status));
    if (const OwnFileRefusal refusal = checkedFile(there.get(), parentFinal, name); refusal != OwnFileRefusal::None)
        return refused(refusal, GetLastError());
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(there.get(), FileEndOfFileInfo, &end, sizeof end) ||
        !setAttributes(there.get(), fileAttributes))
        return refused(OwnFileRefusal::Failed, GetLastError());
    return there;
}

void HeldFolders::noteFailure(std::size_t folder, std::wstring_view name, DWORD error) {
    if (folder < folders_.size()) fail(joined(folders_[folder].relative.view(), name).view(), OwnFileRefusal::Failed, error);
}

void HeldFolders::noteFailure(std::wstring_view relative, DWORD error) {
    fail(relative, OwnFileRefusal::Failed, error);
}

void HeldFolders::fail(std::wstring_view relative, OwnFileRefusal refusal, DWORD error) {
    // The destination ends with its backslash.
    failure_.path =
        gbkTextFromWide(WideText(std::wstring(destination_.view()) + std::wstring(relative)).view()).value_or(GbkText());
    failure_.refusal = refusal;
    failure_.error = refusal == OwnFileRefusal::Failed ? error : 0;
}

}  // namespace onesetup

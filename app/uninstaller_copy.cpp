#include "app/uninstaller_copy.h"

#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "core/final_path.h"
#include "core/own_file.h"
#include "core/system_text.h"
#include "install/checked_removal.h"

namespace onesetup {
namespace {

const char* const folderPrefix = "onesetup-uninst-";
constexpr std::size_t tokenDigits = 32;
const char* const copyName = "uninst.exe";
// Older versions left onesetup-uninst-<process id>.exe and .token loose in %TEMP%.
const char* const looseCopySuffixes[] = {".exe", ".token"};

struct TokenFacts {
    bool elevated = false;
    bool localSystem = false;
    WideText userSid;  // as text, "S-1-5-21-..."
};

TokenFacts tokenFacts() {
    TokenFacts facts;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return facts;
    const WinHandle owner(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    facts.elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                     elevation.TokenIsElevated != 0;
    union {
        TOKEN_USER user;
        BYTE bytes[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    } buffer{};
    if (GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size)) {
        facts.localSystem = IsWellKnownSid(buffer.user.User.Sid, WinLocalSystemSid) != 0;
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(buffer.user.User.Sid, &text)) {
            facts.userSid = WideText(text);
            LocalFree(text);
        }
    }
    return facts;
}

GbkText withBackslash(std::wstring_view folder) {
    const std::optional<GbkText> text = gbkTextFromWide(folder);
    if (!text || text->empty()) return GbkText();
    return rightText(*text, 1) == "\\" ? *text : concatText({*text, "\\"});
}

// The user's temporary folder, with its trailing backslash.
GbkText userTemporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    return length == 0 || length > MAX_PATH ? GbkText() : withBackslash(std::wstring_view(folder, length));
}

// Where an elevated or LocalSystem process makes its copy: a folder the
// user's own programs cannot change. For LocalSystem, Windows' own choice
// (GetTempPath2W gives SystemTemp where the system has it); else the
// system's Temp folder.
GbkText temporaryFolderFor(const TokenFacts& facts) {
    if (!facts.elevated && !facts.localSystem) return userTemporaryFolder();
    if (facts.localSystem) {
        using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const auto tempPath2 =
            kernel ? reinterpret_cast<TempPath2>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))
                   : nullptr;
        wchar_t folder[MAX_PATH + 1] = {};
        const DWORD length = tempPath2 ? tempPath2(MAX_PATH, folder) : 0;
        if (length != 0 && length <= MAX_PATH) return withBackslash(std::wstring_view(folder, length));
    }
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return GbkText();
    const GbkText base = withBackslash(std::wstring_view(windows, length));
    return base.empty() ? GbkText() : concatText({base, "Temp\\"});
}

// 32 hex digits from the system's random source; empty when it gives none.
GbkText randomHex() {
    unsigned char bytes[tokenDigits / 2] = {};
    if (!RtlGenRandom(bytes, sizeof bytes)) return GbkText();
    const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return GbkText::fromBytes(text);
}

// Full access for SYSTEM and Administrators (elevated), or for the user
// alone; nothing inherited from the temporary folder.
WideText descriptorFor(const TokenFacts& facts) {
    if (facts.elevated || facts.localSystem || facts.userSid.empty())
        return WideText(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    const std::wstring_view start = L"D:P(A;OICI;FA;;;";
    std::vector<wchar_t> text(start.begin(), start.end());
    text.insert(text.end(), facts.userSid.view().begin(), facts.userSid.view().end());
    text.push_back(L')');
    return WideText(std::wstring_view(text.data(), text.size()));
}

// A folder made new (it fails when the name exists) with the descriptor.
bool makeProtectedFolder(const GbkText& folder, const WideText& descriptor) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const bool made = CreateDirectoryW(wideFromGbk(folder).c_str(), &attributes) != 0;
    LocalFree(security);
    return made;
}

// The folder made just now, held without delete sharing, when it is no link
// and is where its path says.
WinHandle holdFolder(const GbkText& folder) {
    const WideText path = wideFromGbk(folder);
    WinHandle held(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    if (!held || isReparsePoint(held.get()) || !leadsToItsPath(held.get(), path.view())) return WinHandle();
    return held;
}

bool writeNewFile(const GbkText& path, const void* data, std::size_t size) {
    OwnFile file = createOwnFile(wideFromGbk(path).view(), 0, ExistingFile::Refuse);
    DWORD written = 0;
    return file.handle && WriteFile(file.handle.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
           written == static_cast<DWORD>(size);
}

// The copy opened for reading and shared for reading only, when it holds
// exactly the bytes meant. No program can write, rename or delete it while
// the handle is held, and starting it (which reads and maps it) still works.
WinHandle holdCheckedCopy(const GbkText& path, const ByteSet& image) {
    const WideText name = wideFromGbk(path);
    WinHandle held(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!held || isReparsePoint(held.get()) || !leadsToItsPath(held.get(), name.view())) return WinHandle();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(held.get(), &info) || info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 ||
        info.nFileSizeLow != static_cast<DWORD>(image.size()))
        return WinHandle();
    std::vector<std::uint8_t> buffer(65536);
    for (std::size_t at = 0; at < image.size();) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), image.size() - at));
        if (!ReadFile(held.get(), buffer.data(), want, &read, nullptr) || read != want ||
            std::memcmp(buffer.data(), image.data() + at, want) != 0)
            return WinHandle();
        at += want;
    }
    return held;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// onesetup-uninst-<32 lower-case hex digits>: a folder this code makes.
bool isCopyFolderName(const std::string& name) {
    const std::size_t prefix = std::strlen(folderPrefix);
    if (name.size() != prefix + tokenDigits || name.compare(0, prefix, folderPrefix) != 0) return false;
    for (std::size_t i = prefix; i < name.size(); ++i)
        if (!isHexDigit(name[i])) return false;
    return true;
}

// onesetup-uninst-<digits>.exe or .token: a copy an older version left.
bool isLooseCopyName(const std::string& name) {
    const std::size_t prefix = std::strlen(folderPrefix);
    for (const char* suffix : looseCopySuffixes) {
        const std::size_t length = std::strlen(suffix);
        if (name.size() <= prefix + length || name.compare(0, prefix, folderPrefix) != 0 ||
            name.compare(name.size() - length, length, suffix) != 0)
            continue;
        bool digits = true;
        for (std::size_t i = prefix; i < name.size() - length; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits) return true;
    }
    return false;
}

// Each name in folder that starts with the prefix, with its attributes.
template <typename Visit>
void eachCandidate(const GbkText& folder, Visit visit) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wideFromGbk(concatText({folder, folderPrefix, "*"})).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (const std::optional<GbkText> name = gbkTextFromWide(found.cFileName)) visit(name->str(), found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void sweepFolder(const GbkText& base, bool withLooseCopies) {
    eachCandidate(base, [&](const std::string& name, DWORD attributes) {
        const GbkText path = concatText({base, GbkText::fromBytes(name)});
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return;  // not ours, whatever its name
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && isCopyFolderName(name)) {
            const GbkText copy = concatText({path, "\\", copyName});
            const Removal program = removeCheckedFile(copy);
            // A copy still running (or still held by its uninstaller) keeps its token and folder.
            if (program != Removal::Deleted && program != Removal::Absent) return;
            removeCheckedFile(tokenFileOf(copy));
            removeCheckedFolder(path);
        } else if (withLooseCopies && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && isLooseCopyName(name)) {
            removeCheckedFile(path);
        }
    });
}

}  // namespace

GbkText tokenFileOf(const GbkText& copy) { return concatText({leftText(copy, textLength(copy) - 4), ".token"}); }

std::optional<UninstallerCopy> makeUninstallerCopy(const ByteSet& image) {
    if (image.empty()) return std::nullopt;
    const TokenFacts facts = tokenFacts();
    const GbkText base = temporaryFolderFor(facts);
    const GbkText name = randomHex();
    const GbkText token = randomHex();
    if (base.empty() || name.empty() || token.empty()) return std::nullopt;
    const GbkText folder = concatText({base, folderPrefix, name, "\\"});
    const WideText descriptor = descriptorFor(facts);
    if (!makeProtectedFolder(folder, descriptor)) return std::nullopt;

    UninstallerCopy copy;
    copy.folder = folder;
    copy.program = concatText({folder, copyName});
    copy.token = token;
    copy.folderHeld = holdFolder(folder);
    if (copy.folderHeld && writeNewFile(copy.program, image.data(), static_cast<std::size_t>(image.size())))
        copy.programHeld = holdCheckedCopy(copy.program, image);
    if (copy.programHeld && writeNewFile(tokenFileOf(copy.program), token.c_str(), static_cast<std::size_t>(token.size())))
        return copy;
    discardUninstallerCopy(copy);
    return std::nullopt;
}

void discardUninstallerCopy(UninstallerCopy& copy) {
    copy.programHeld.reset();
    removeCheckedFile(tokenFileOf(copy.program));
    removeCheckedFile(copy.program);
    copy.folderHeld.reset();
    removeCheckedFolder(copy.folder);
}

void sweepUninstallerCopies() {
    const GbkText user = userTemporaryFolder();
    const GbkText own = temporaryFolderFor(tokenFacts());
    if (!own.empty()) sweepFolder(own, own.str() == user.str());
    if (!user.empty() && user.str() != own.str()) sweepFolder(user, true);
}

}  // namespace onesetup

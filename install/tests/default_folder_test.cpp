// The proposed folder read back from an earlier install's uninstall command:
// quoted or not, below HKLM (64-bit view) or below HKCU.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/system_text.h"
#include "install/default_folder.h"

namespace onesetup {
namespace {

TEST(FolderOfUninstallCommand, TakesThePathBeforeTheNameQuotedOrNot) {
    struct Case {
        const char* command;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Apps\\Sample\\uninst.exe", "C:\\Apps\\"},
        {"\"C:\\Apps\\Sample\\uninst.exe\"", "C:\\Apps\\"},
        {"\"C:\\Program Files\\Sample\\uninst.exe\" /S", "C:\\Program Files\\"},
        {"\"C:\\With Sample In\\Sample\\uninst.exe\" /S", "C:\\With Sample In\\"},
        // A quote that never closes: the rest of the command is the path.
        {"\"C:\\Apps\\Sample\\uninst.exe", "C:\\Apps\\"},
        // The name must follow a backslash, with its case.
        {"C:\\Apps\\sample\\uninst.exe", "\\"},
        {"", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(folderOfUninstallCommand(c.command, "Sample"), GbkText(c.folder));
    }
}

// An uninstall entry for the test's name below one root, removed again.
class UninstallEntry {
public:
    UninstallEntry(HKEY root, const GbkText& name, const GbkText& command) : root_(root) {
        path_ = wideFromGbk(uninstallKeyPath(name)).c_str();
        HKEY key = nullptr;
        if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        const WideText value = wideFromGbk(command);
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((wcslen(value.c_str()) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~UninstallEntry() { RegDeleteKeyExW(root_, path_.c_str(), KEY_WOW64_64KEY, 0); }

private:
    HKEY root_;
    std::wstring path_;
};

TEST(ResolveDefaultTargetFolder, FollowsAQuotedOrPlainCommandBelowEitherRoot) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const GbkText base = concatText({*gbkTextFromWide(temp), "onesetup-default-folder\\"});
    const GbkText name = "默认目录测试";
    const GbkText installed = concatText({base, name});
    CreateDirectoryW(wideFromGbk(base).c_str(), nullptr);
    CreateDirectoryW(wideFromGbk(installed).c_str(), nullptr);

    struct Case {
        HKEY root;
        bool quoted;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, false}, {HKEY_LOCAL_MACHINE, true}, {HKEY_CURRENT_USER, false}, {HKEY_CURRENT_USER, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU") + (c.quoted ? " quoted" : " plain"));
        const GbkText program = concatText({installed, "\\uninst.exe"});
        const GbkText command = c.quoted ? concatText({"\"", program, "\" /S"}) : program;
        const UninstallEntry entry(c.root, name, command);
        const DefaultFolder proposed = resolveDefaultTargetFolder(name);
        EXPECT_FALSE(proposed.internalError.has_value());
        EXPECT_EQ(proposed.folder, base);
    }
    // Without an entry the folder is one of the usual ones.
    EXPECT_NE(resolveDefaultTargetFolder(name).folder, base);
    RemoveDirectoryW(wideFromGbk(installed).c_str());
    RemoveDirectoryW(wideFromGbk(base).c_str());
}

}  // namespace
}  // namespace onesetup

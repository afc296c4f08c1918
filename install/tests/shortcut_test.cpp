// The shortcut's three fields and the shell link written for them.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/handles.h"
#include "install/shortcut_launch.h"
#include "tests/e2e/driver.h"

namespace onesetup {
namespace {

// The shortcut text is split at '|' into target, link name and description, and fields past the
// third are ignored. An empty or missing field falls back to a default built from the name given
// as the second argument: name\name.exe, the name itself, and "name - " plus a fixed suffix.
TEST(ShortcutParts, EachMissingOrEmptyFieldTakesItsDefault) {
    struct Case {
        const char* shortcutText;
        const char* target;
        const char* linkName;
        const char* description;
    };
    const Case cases[] = {
        {"", "Sample\\Sample.exe", "Sample", "Sample - 桌面快捷图标"},
        {"bin\\app.exe", "bin\\app.exe", "Sample", "Sample - 桌面快捷图标"},
        {"bin\\app.exe||示例说明", "bin\\app.exe", "Sample", "示例说明"},
        {"|示例", "Sample\\Sample.exe", "示例", "Sample - 桌面快捷图标"},
        {"a.exe|链接|说明|more", "a.exe", "链接", "说明"},
        {"a.exe|链接|", "a.exe", "链接", "Sample - 桌面快捷图标"},
        {"||", "Sample\\Sample.exe", "Sample", "Sample - 桌面快捷图标"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcutText);
        ShortcutParts parts = shortcutParts(c.shortcutText, "Sample");
        EXPECT_EQ(parts.target, GbkText(c.target));
        EXPECT_EQ(parts.linkName, GbkText(c.linkName));
        EXPECT_EQ(parts.description, GbkText(c.description));
    }
}

struct LinkContents {
    std::string target;
    std::string description;
};

// Reads a shell link back through IShellLinkA.
std::optional<LinkContents> readLink(const std::string& path) {
    // Loading needs COM to be initialized, which the fixture's SetUp does. The function gives
    // nothing if creating the object, getting IPersistFile or loading fails.
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out())))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return std::nullopt;
    wchar_t widePath[MAX_PATH] = {};
    // IPersistFile::Load takes a wide path, so the ANSI path is converted through the active code
    // page.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
    if (FAILED(file->Load(widePath, STGM_READ))) return std::nullopt;
    char target[MAX_PATH] = {};
    char description[INFOTIPSIZE] = {};
    // SLGP_RAWPATH returns the target as stored, without expanding environment strings, so it can
    // be compared byte for byte with target_.
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetDescription(description, INFOTIPSIZE);
    return LinkContents{target, description};
}

// Each test gets COM initialized and a fresh folder holding a target whose name is not ASCII.
// TearDown removes both.
class CreateShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        folder_ = testing::freshFolder("shortcut");
        target_ = folder_ + "程序.exe";
        ASSERT_TRUE(testing::writeFile(target_, "MZ"));
    }
    void TearDown() override {
        // freshFolder returns the path with a trailing backslash, which is cut off before
        // removeTree.
        testing::removeTree(folder_.substr(0, folder_.size() - 1));
        CoUninitialize();
    }
    std::string folder_;
    std::string target_;
};

TEST_F(CreateShortcut, SavesTargetAndDescriptionAndReplacesAnExistingLink) {
    const std::string link = folder_ + "示例.lnk";
    // The first link points elsewhere, so the second save must replace both its target and its
    // description.
    ASSERT_TRUE(createShortcut(link.c_str(), "C:\\elsewhere.exe", "old").saved);
    ASSERT_TRUE(createShortcut(link.c_str(), target_.c_str(), "示例 - 桌面快捷图标").saved);
    std::optional<LinkContents> contents = readLink(link);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->target, target_);
    EXPECT_EQ(contents->description, "示例 - 桌面快捷图标");
}

TEST_F(CreateShortcut, AppendsLnkOnlyToAPathWithoutAnyDot) {
    // ".lnk" is added only when the path has no dot at all, so "name.v2" is saved under exactly
    // that name.
    ASSERT_TRUE(createShortcut((folder_ + "plain").c_str(), target_.c_str(), "d").saved);
    EXPECT_TRUE(testing::fileExists(folder_ + "plain.lnk"));
    EXPECT_FALSE(testing::fileExists(folder_ + "plain"));

    ASSERT_TRUE(createShortcut((folder_ + "name.v2").c_str(), target_.c_str(), "d").saved);
    EXPECT_TRUE(testing::fileExists(folder_ + "name.v2"));
    EXPECT_FALSE(testing::fileExists(folder_ + "name.v2.lnk"));
}

TEST_F(CreateShortcut, ReportsALinkThatCannotBeSaved) {
    // The parent folder does not exist and createShortcut does not make it, so saving fails with
    // Windows error 3, path not found.
    const std::string link = folder_ + "missing folder\\x.lnk";
    const ShortcutSaved saved = createShortcut(link.c_str(), target_.c_str(), "d");
    EXPECT_FALSE(saved.saved);
    // The path and the system's error, for the log.
    EXPECT_EQ(saved.problem.str().rfind("无法创建桌面快捷方式：" + link + "（Windows 错误 3", 0), 0u) << saved.problem.str();
}

// The trailing backslash lets a link name be appended directly, as the engine test does with
// desktopFolder().str().
TEST(DesktopFolder, EndsWithABackslash) {
    GbkText desktop = desktopFolder();
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(rightText(desktop, 1), GbkText("\\"));
    EXPECT_TRUE(testing::folderExists(desktop.str()));
}

}  // namespace
}  // namespace onesetup

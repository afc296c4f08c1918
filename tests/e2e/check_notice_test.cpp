// The integrity check of a large package: a small window says it is under
// way while the installer checks, and is gone before the main window shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "packer/commands/pack_command.h"
#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

TEST(CheckNotice, ALargePackageShowsItUntilTheMainWindow) {
    const std::string root = freshFolder("check notice");
    const std::string payload = root + "payload\\";
    CreateDirectoryA(payload.c_str(), nullptr);
    CreateDirectoryA((payload + "Big").c_str(), nullptr);
    // 768 MiB that take no room: a file with nothing written in it.
    HANDLE big = CreateFileA((payload + "Big\\media.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 768ll << 20;
    SetFilePointerEx(big, size, nullptr, FILE_BEGIN);
    SetEndOfFile(big);
    CloseHandle(big);
    ASSERT_TRUE(writeFile(payload + "Big\\readme.txt", "readme"));

    PackRequest request;
    request.overrides = {{Setting::Name, "Big"}, {Setting::Files, payload}, {Setting::ShortcutTarget, "Big\\readme.txt"}};
    request.output = root + "Setup.exe";
    request.stub = stubPath();
    request.quiet = true;
    request.compression.level = 0;
    ASSERT_EQ(runPack(request, stdout, stderr), 0);
    DeleteFileA((payload + "Big\\media.bin").c_str());

    Installer installer = Installer::launch(root + "Setup.exe");
    // The notice, a top-level static window of the installer's, shows while the main window does not.
    const HWND notice = installer.waitWindow("Static", 20000);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(windowText(notice), "正在检查安装程序的完整性，请稍候。。。");
    const HWND main = installer.findWindow(controlIds::mainWindowClass);
    EXPECT_TRUE(main == nullptr || !IsWindowVisible(main));
    ASSERT_NE(installer.waitMainWindow(60000), nullptr);
    EXPECT_FALSE(IsWindow(notice));
    DeleteFileA((root + "Setup.exe").c_str());
}

}  // namespace

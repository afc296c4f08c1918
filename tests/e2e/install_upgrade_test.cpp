// Installing where the software already is: the folder an earlier install
// left in the list of installed programs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "tests/e2e/install_support.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

TEST(DefaultFolder, ProposesTheFolderOfAnExistingInstallationFromThe64BitView) {
    const std::string apps = freshFolder("apps");  // C:\onesetup-e2e\apps\ .
    CreateDirectoryA((apps + "Sample").c_str(), nullptr);
    const std::string base = "C:\\Program Files (x86)";
    ASSERT_TRUE(folderExists("C:\\Program Files"));
    ASSERT_TRUE(folderExists(base));

    struct Case {
        const char* what;
        std::string softwareName;
        REGSAM view;  // 0: no entry
        std::string uninstallString;
        std::string proposed;
    };
    const Case cases[] = {
        {"no entry: the 32-bit Program Files wins", "Sample", 0, "", base},
        {"an entry whose folder exists", "Sample", KEY_WOW64_64KEY, apps + "Sample\\uninst.exe", apps},
        {"an entry whose folder is gone", "Gone", KEY_WOW64_64KEY, apps + "Gone\\uninst.exe", base},
        {"a command in double quotes", "Sample", KEY_WOW64_64KEY, "\"" + apps + "Sample\\uninst.exe\" /S", apps},
        {"an entry in the 32-bit view only", "Sample", KEY_WOW64_32KEY, apps + "Sample\\uninst.exe", base},
    };
    const std::string folder = freshFolder("default folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<UninstallEntry> entry;
        if (c.view) {
            entry.emplace(c.softwareName, c.view, c.uninstallString);
            ASSERT_TRUE(entry->created());
        }
        InstallSettings settings = packageWith(sampleSettings().programArchive);
        settings.softwareName = c.softwareName.c_str();
        Installer installer = Installer::launch(writeSetup(folder, settings));
        ASSERT_NE(installer.waitMainWindow(), nullptr);
        EXPECT_EQ(windowText(installer.control(onesetup::controlIds::pathBox)), c.proposed);
        PostMessageA(installer.mainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(installer.waitExit(), 0u);
    }
}

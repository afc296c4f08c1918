// Links planted below the target folder: the install never writes through one.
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

// A link planted below the target folder before the install (a folder, or a
// file, of the archive's paths leading outside): the extraction refuses that
// entry as it refuses an escaping name, writes nothing outside, and the log
// names the entry.
TEST(SilentInstall, NeverWritesThroughALinkBelowTheFolder) {
    struct Case {
        const char* what;
        const char* link;  // below {target}, to {outside}c.txt (a file) or {outside} (a folder)
        bool folder;
        const char* entry;
    };
    const Case cases[] = {
        {"a folder of the archive", "Sample\\sub", true, "Sample/sub/"},
        {"a file of the archive", "Sample\\sub\\c.txt", false, "Sample/sub/c.txt"},
        {"the software folder", "Sample", true, "Sample/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rootName = std::string("silent link ") + c.what;
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\Apps\\" + c.link);  // left by an earlier run
        const std::string root = freshFolder(rootName);
        const std::string target = root + "Apps\\";
        const std::string outside = root + "OUT\\";
        CreateDirectoryA(outside.c_str(), nullptr);
        writeFile(outside + "c.txt", "outside c.txt");
        SetFileAttributesA((outside + "c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        const DWORD attributes = attributesOf(outside + "c.txt");
        for (const char* made : {"", "Sample", "Sample\\sub"}) CreateDirectoryA((target + made).c_str(), nullptr);
        removeTree(target + c.link);
        ASSERT_TRUE(makeUnixLink(target + c.link, c.folder ? outside : outside + "c.txt"));

        const InstallSettings settings = packageWith(makeZip({
            {"Sample/", "", 0x10},
            {"Sample/sub/", "", 0x10},
            {"Sample/sub/c.txt", "the package's c.txt"},
        }));
        Process installer =
            Process::start(writeSetup(root, settings), "/S /NORUN /LOG=\"" + root + "setup.log\" /D=" + target);
        EXPECT_EQ(installer.waitExit(60000), 4u);
        EXPECT_EQ(readFile(outside + "c.txt"), "outside c.txt");
        EXPECT_EQ(attributesOf(outside + "c.txt"), attributes);
        const std::string log = readFile(root + "setup.log");
        EXPECT_NE(log.find(std::string(u8"文件 ") + c.entry + u8" 的路径经过一个链接"), std::string::npos) << log;
        DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
        removeUnixLink(target + c.link);
    }
}

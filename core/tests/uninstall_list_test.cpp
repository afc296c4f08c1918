// The uninstall list: read back as written, refused when damaged, merged over
// an earlier install, and the rule that keeps removal inside the folder; the
// package's uninstall section beside it.
#include <gtest/gtest.h>

#include "core/md5.h"
#include "core/package.h"
#include "core/uninstall_info.h"
#include "core/uninstall_list.h"

namespace onesetup {
namespace {

UninstallList sampleList() {
    UninstallList list;
    list.softwareName = "示例软件";
    list.displayName = "示例软件 2.0";
    list.installFolder = "C:\\Program Files\\示例软件\\";
    list.currentUser = true;
    list.shortcut = "C:\\Users\\me\\Desktop\\示例软件.lnk";
    list.killList = "示例.exe,helper.exe";
    list.folders = {"C:\\Program Files\\示例软件\\", "C:\\Program Files\\示例软件\\数据\\"};
    list.files = {"C:\\Program Files\\示例软件\\示例.exe"};
    list.kept = {"C:\\Program Files\\示例软件\\config.ini"};
    return list;
}

TEST(UninstallList, ReadsBackAsWritten) {
    const UninstallList list = sampleList();
    const std::optional<UninstallList> read = parseUninstallList(formatUninstallList(list));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->softwareName, list.softwareName);
    EXPECT_EQ(read->displayName, list.displayName);
    EXPECT_EQ(read->installFolder, list.installFolder);
    EXPECT_TRUE(read->currentUser);
    EXPECT_EQ(read->shortcut, list.shortcut);
    EXPECT_EQ(read->killList, list.killList);
    EXPECT_EQ(read->folders, list.folders);
    EXPECT_EQ(read->files, list.files);
    EXPECT_EQ(read->kept, list.kept);
}

// The desktop the shortcut was made on: a list written before that line
// existed (a fixed text, with its check) still reads, as the current user's.
TEST(UninstallList, TheShortcutsDesktopReadsBackAndAnOlderListMeansTheUsersOwn) {
    UninstallList list = sampleList();
    list.allUsersDesktop = true;
    list.shortcut = "C:\\Users\\Public\\Desktop\\示例软件.lnk";
    const std::optional<UninstallList> read = parseUninstallList(formatUninstallList(list));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->allUsersDesktop);
    EXPECT_EQ(read->shortcut, list.shortcut);

    const std::string older =
        "onesetup uninstall list 1\r\nname=App\r\ndisplay=App\r\nfolder=C:\\Apps\\App\\\r\nroot=HKLM\r\n"
        "shortcut=C:\\Users\\me\\Desktop\\App.lnk\r\nkill=\r\nfile=C:\\Apps\\App\\a.txt\r\n";
    const std::optional<UninstallList> old =
        parseUninstallList(GbkText::fromBytes(older + "check=" + md5Hex(textToBytes(GbkText::fromBytes(older))).str() + "\r\n"));
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->allUsersDesktop);
    EXPECT_EQ(old->shortcut, "C:\\Users\\me\\Desktop\\App.lnk");
}

TEST(UninstallList, ADamagedListIsRefused) {
    const std::string good = formatUninstallList(sampleList()).str();
    std::string changedByte = good;
    changedByte[good.find("示例.exe")] ^= 1;
    std::string addedLine = good;
    addedLine.insert(good.find("check="), "file=C:\\Windows\\win.ini\r\n");
    const std::string cases[] = {
        "",
        changedByte,
        addedLine,
        good.substr(0, good.size() / 2),      // cut short
        good.substr(0, good.find("check=")),  // no check line
        std::string("x") + good,              // not a list
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(parseUninstallList(GbkText::fromBytes(text)).has_value());
    }
}

TEST(UninstallList, AnUpdateKeepsTheFilesOfBothInstallsAsCreated) {
    UninstallList earlier = sampleList();
    earlier.files = {"C:\\A\\示例软件\\old.dll", "C:\\A\\示例软件\\shared.dll"};
    earlier.folders = {"C:\\A\\示例软件\\"};
    UninstallList later = sampleList();
    later.files = {"C:\\A\\示例软件\\new.dll"};
    later.kept = {"C:\\A\\示例软件\\shared.dll", "C:\\A\\示例软件\\user.txt"};
    later.folders = {};
    const UninstallList merged = mergeUninstallLists(earlier, later);
    EXPECT_EQ(merged.files, (std::vector<GbkText>{"C:\\A\\示例软件\\new.dll", "C:\\A\\示例软件\\old.dll",
                                                  "C:\\A\\示例软件\\shared.dll"}));
    EXPECT_EQ(merged.kept, (std::vector<GbkText>{"C:\\A\\示例软件\\user.txt"}));
    EXPECT_EQ(merged.folders, (std::vector<GbkText>{"C:\\A\\示例软件\\"}));
}

// "app" after "App" installs into the same folder: the names are one name to
// the file system, so the earlier install's files stay created.
TEST(UninstallList, AnUpdateMergesNamesThatDifferOnlyInCase) {
    UninstallList earlier = sampleList();
    earlier.files = {"C:\\A\\App\\Old.dll", "C:\\A\\App\\Shared.dll"};
    earlier.folders = {"C:\\A\\App\\"};
    UninstallList later = sampleList();
    later.files = {"C:\\A\\app\\new.dll"};
    later.kept = {"C:\\A\\app\\shared.DLL"};
    later.folders = {"C:\\A\\app\\"};
    const UninstallList merged = mergeUninstallLists(earlier, later);
    EXPECT_EQ(merged.files,
              (std::vector<GbkText>{"C:\\A\\app\\new.dll", "C:\\A\\App\\Old.dll", "C:\\A\\App\\Shared.dll"}));
    EXPECT_TRUE(merged.kept.empty());
    EXPECT_EQ(merged.folders, (std::vector<GbkText>{"C:\\A\\app\\"}));
}

TEST(LiesInsideFolder, OnlyPathsBelowTheFolder) {
    struct Case {
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"C:\\Apps\\Sample\\a.exe", true},
        {"c:\\apps\\SAMPLE\\sub\\b.dll", true},
        {"C:\\Apps\\Sample\\", false},  // the folder itself
        {"C:\\Apps\\Sample", false},
        {"C:\\Apps\\SampleX\\a.exe", false},
        {"C:\\Windows\\win.ini", false},
        {"C:\\Apps\\Sample\\..\\..\\Windows\\win.ini", false},
        {"C:\\Apps\\Sample\\.\\a.exe", false},
        {"C:\\Apps\\Sample\\..", false},  // the folder's parent, with no backslash after the step
        {"C:\\Apps\\Sample\\sub\\..", false},
        {"C:\\Apps\\Sample\\..a.exe", true},  // a name that starts with dots is no step
        // Device names open the device wherever they stand, with any extension.
        {"C:\\Apps\\Sample\\CON", false},
        {"C:\\Apps\\Sample\\sub\\com1.txt", false},
        {"C:\\Apps\\Sample\\Nul \\a.exe", false},
        {"C:\\Apps\\Sample\\LPT9.log", false},
        {"C:\\Apps\\Sample\\console.txt", true},
        {"C:\\Apps\\Sample\\com10.txt", true},
        {"C:\\Apps\\Sample\\数据\\aux.数据", false},
        {"C:\\Apps\\Sample\\x/../../a.exe", false},
        {"C:\\Apps\\Sample\\C:\\a.exe", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(liesInsideFolder(c.path, "C:\\Apps\\Sample\\"), c.inside);
    }
    EXPECT_FALSE(liesInsideFolder("C:\\Windows\\win.ini", "C:\\"));
}

TEST(UninstallSection, ReadsBackAndAnEmptySectionIsNone) {
    UninstallInfo info;
    info.displayName = "示例软件";
    info.publisher = "示例公司";
    info.url = "https://example.com/a=b";
    const std::optional<UninstallInfo> read = parseUninstallInfo(formatUninstallInfo(info));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->displayName, info.displayName);
    EXPECT_EQ(read->version, GbkText());
    EXPECT_EQ(read->publisher, info.publisher);
    EXPECT_EQ(read->url, info.url);
    EXPECT_FALSE(parseUninstallInfo(GbkText()).has_value());
    // A later key this installer does not know is skipped.
    EXPECT_EQ(parseUninstallInfo("display-name=A\r\ncontact=x\r\nversion=1")->version, GbkText("1"));
}

// The section travels inside the integrity-checked data, and a package without
// it is byte for byte what it was before the section existed.
TEST(UninstallSection, IsCoveredByTheIntegrityCodeAndOnlyPresentWhenGiven) {
    InstallSettings settings;
    settings.programArchive = ByteSet::copyOf("PK\x03\x04", 4);
    settings.softwareName = "示例软件";
    const ByteSet without = buildInstallData(settings);
    EXPECT_EQ(findBytes(without, startTag(tags::uninstallInfo)), -1);

    settings.uninstallSection = "display-name=示例软件";
    const ByteSet package = buildInstallPackage(buildInstallData(settings));
    const PackageReading reading = readInstallPackage(package);
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    EXPECT_EQ(reading.settings.uninstallSection, settings.uninstallSection);
    EXPECT_EQ(readSectionsAsStored(package).uninstallSection, settings.uninstallSection);

    std::string changed(package.asStringView());
    changed[changed.find("display-name")] = 'D';
    EXPECT_EQ(readInstallPackage(ByteSet::copyOf(changed.data(), changed.size())).status,
              PackageStatus::IntegrityMismatch);
    EXPECT_EQ(sectionThatReadsBackWrongly(settings), nullptr);
}

}  // namespace
}  // namespace onesetup

#include "core/install_switches.h"

#include <gtest/gtest.h>

#include <string>

namespace onesetup {
namespace {

struct SwitchCase {
    const wchar_t* arguments;
    bool silent;
    bool noRun;
    bool help;
    const wchar_t* targetFolder;
    const wchar_t* logFile;
    const wchar_t* unknown;
};

std::string narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

TEST(InstallSwitches, ReadsTheSwitchesAdministratorsUse) {
    const SwitchCase cases[] = {
        {L"", false, false, false, L"", L"", L""},
        {L"/S", true, false, false, L"", L"", L""},
        {L"/s /norun", true, true, false, L"", L"", L""},
        // The folder is the rest of the line, blanks included, no quotes needed.
        {L"/S /D=C:\\Some Folder\\With Spaces", true, false, false, L"C:\\Some Folder\\With Spaces", L"", L""},
        {L"/d=C:\\Apps  ", false, false, false, L"C:\\Apps", L"", L""},
        {L"/S /D=\"C:\\Quoted Folder\"", true, false, false, L"C:\\Quoted Folder", L"", L""},
        // A whole argument in quotes, as deployment tools write one with blanks.
        {L"/S \"/D=C:\\T\\quoted whole\"", true, false, false, L"C:\\T\\quoted whole", L"", L""},
        {L"\"/LOG=C:\\my logs\\a.log\" /S", true, false, false, L"", L"C:\\my logs\\a.log", L""},
        {L"\"/S\" \"/NORUN\"", true, true, false, L"", L"", L""},
        // A blank and a word that is no switch of ours stay part of the folder.
        {L"/D=C:\\Tools /Sub folder", false, false, false, L"C:\\Tools /Sub folder", L"", L""},
        {L"/D=\\\\server\\share\\Apps", false, false, false, L"\\\\server\\share\\Apps", L"", L""},
        {L"/D=C:/Apps", false, false, false, L"C:/Apps", L"", L""},
        {L"/LOG=C:\\logs\\setup.log /S /D=C:\\x", true, false, false, L"C:\\x", L"C:\\logs\\setup.log", L""},
        {L"/log=\"C:\\my logs\\a.log\" /S", true, false, false, L"", L"C:\\my logs\\a.log", L""},
        {L"/?", false, false, true, L"", L"", L""},
        {L"\t/S\t/NORUN ", true, true, false, L"", L"", L""},
        // Anything else is named, the first one only.
        {L"/S /X /Y", true, false, false, L"", L"", L"/X"},
        {L"/SILENT", false, false, false, L"", L"", L"/SILENT"},
        {L"/S install", true, false, false, L"", L"", L"install"},
        {L"/LOG= /S", true, false, false, L"", L"", L"/LOG="},
        // An unquoted log file with a blank: its second half is no switch.
        {L"/S /LOG=C:\\my logs\\a.log /D=C:\\x", true, false, false, L"", L"C:\\my", L"logs\\a.log"},
        {L"/S /D=", true, false, false, L"", L"", L"/D="},
        {L"/S /D=   ", true, false, false, L"", L"", L"/D="},
        {L"/S \"/D=\"", true, false, false, L"", L"", L"\"/D=\""},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        const InstallSwitches s = parseInstallSwitches(c.arguments);
        EXPECT_EQ(s.silent, c.silent);
        EXPECT_EQ(s.noRun, c.noRun);
        EXPECT_EQ(s.help, c.help);
        EXPECT_EQ(s.targetFolder, std::wstring_view(c.targetFolder));
        EXPECT_EQ(s.logFile, std::wstring_view(c.logFile));
        EXPECT_EQ(s.unknown, std::wstring_view(c.unknown));
        EXPECT_EQ(s.fault, *c.unknown ? SwitchFault::UnknownSwitch : SwitchFault::None);
    }
}

TEST(InstallSwitches, TheNewSwitchesAndTheProgramFolder) {
    const InstallSwitches s = parseInstallSwitches(L"/s /Run /noshortcut /DIR=C:\\Program Files\\Some App");
    EXPECT_TRUE(s.silent && s.run && s.noShortcut);
    EXPECT_FALSE(s.noRun);
    EXPECT_EQ(s.programFolder, L"C:\\Program Files\\Some App");
    EXPECT_EQ(s.targetFolder, L"");
    EXPECT_EQ(s.fault, SwitchFault::None);

    // Quoted whole, the folder ends at its quote: winget may put its log after it.
    const InstallSwitches quoted =
        parseInstallSwitches(L"/S \"/DIR=D:\\With Spaces\" \"/LOG=C:\\winget logs\\a.log\" /norun");
    EXPECT_EQ(quoted.programFolder, L"D:\\With Spaces");
    EXPECT_EQ(quoted.targetFolder, L"");
    EXPECT_EQ(quoted.logFile, L"C:\\winget logs\\a.log");
    EXPECT_TRUE(quoted.noRun);
    EXPECT_EQ(quoted.fault, SwitchFault::None);
}

// A folder that would depend on the current folder, or a switch that would
// become part of the folder's name, refuses the whole line and names why.
TEST(InstallSwitches, RefusesAFolderThatIsNotFullOrHidesASwitch) {
    struct RefusalCase {
        const wchar_t* arguments;
        SwitchFault fault;
        const wchar_t* named;
    };
    const RefusalCase cases[] = {
        {L"/S /D=Apps", SwitchFault::FolderNotFull, L"Apps"},
        {L"/S /D=.\\Apps", SwitchFault::FolderNotFull, L".\\Apps"},
        {L"/S /D=..\\Apps", SwitchFault::FolderNotFull, L"..\\Apps"},
        {L"/S /D=C:Apps", SwitchFault::FolderNotFull, L"C:Apps"},
        {L"/S /D=\\Apps", SwitchFault::FolderNotFull, L"\\Apps"},
        {L"/S /D=C:", SwitchFault::FolderNotFull, L"C:"},
        {L"/S /D=\\\\server", SwitchFault::FolderNotFull, L"\\\\server"},
        {L"/S /D=\\\\server\\", SwitchFault::FolderNotFull, L"\\\\server\\"},
        {L"/S /D=\\\\\\share", SwitchFault::FolderNotFull, L"\\\\\\share"},
        {L"/S /DIR=Apps\\Some App", SwitchFault::FolderNotFull, L"Apps\\Some App"},
        {L"/S \"/D=Apps\"", SwitchFault::FolderNotFull, L"Apps"},
        // /D= must be last: a switch after it is named, in any case.
        {L"/D=C:\\T\\x /NORUN", SwitchFault::SwitchAfterFolder, L"/NORUN"},
        {L"/D=C:\\T\\x /s", SwitchFault::SwitchAfterFolder, L"/s"},
        {L"/S /D=C:\\T\\x /LOG=C:\\a.log", SwitchFault::SwitchAfterFolder, L"/LOG="},
        {L"/S /D=C:\\a /d=C:\\b", SwitchFault::SwitchAfterFolder, L"/d="},
        {L"/S /D=C:\\a /DIR=C:\\b", SwitchFault::SwitchAfterFolder, L"/DIR="},
        {L"/S /DIR=C:\\a b /RUN", SwitchFault::SwitchAfterFolder, L"/RUN"},
        {L"/S /D=C:\\a\t/NOSHORTCUT", SwitchFault::SwitchAfterFolder, L"/NOSHORTCUT"},
        // Checked before the folder's form: the switch is the clearer reason.
        {L"/S /D=Apps /NORUN", SwitchFault::SwitchAfterFolder, L"/NORUN"},
        {L"/S \"/D=C:\\a\" /DIR=C:\\b", SwitchFault::SwitchAfterFolder, L"/DIR="},
        {L"/S \"/D=C:\\a\" \"/D=C:\\b\"", SwitchFault::SwitchAfterFolder, L"/D="},
        {L"/S \"/D=C:\\a\" /dir=C:\\b", SwitchFault::SwitchAfterFolder, L"/dir="},
        // The first fault of the line is the one named.
        {L"/X /D=Apps", SwitchFault::UnknownSwitch, L"/X"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        const InstallSwitches s = parseInstallSwitches(c.arguments);
        EXPECT_EQ(s.fault, c.fault);
        EXPECT_EQ(s.unknown, std::wstring_view(c.named));
        // What is named is part of the line, as given: a view into it.
        const std::wstring_view line(c.arguments);
        EXPECT_TRUE(s.unknown.data() >= line.data() && s.unknown.data() + s.unknown.size() <= line.data() + line.size());
        EXPECT_EQ(s.targetFolder, L"");
        EXPECT_EQ(s.programFolder, L"");
    }
}

// Folders Windows would open as something else: a stream of a file, a
// device, or (for the software's own folder) a root it cannot be removed
// from. Names that only look alike stay allowed.
TEST(InstallSwitches, RefusesAFolderThatIsAStreamADeviceOrARoot) {
    struct Case {
        const wchar_t* arguments;
        SwitchFault fault;  // None: accepted
    };
    const Case cases[] = {
        {L"/S /D=C:\\T3:stream", SwitchFault::FolderStream},
        {L"/S /D=C:\\T3\\a:b\\c", SwitchFault::FolderStream},
        {L"/S /DIR=\\\\server\\share\\x:y", SwitchFault::FolderStream},
        {L"/S /D=C:\\T8\\NUL", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\T8\\nul.txt\\App", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\con \\App", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\Apps\\COM1", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\Apps\\lpt9.log", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\Apps\\CONOUT$", SwitchFault::FolderDeviceName},
        {L"/S /D=C:\\Apps\\COM\u00B9", SwitchFault::FolderDeviceName},
        {L"/S /DIR=C:\\", SwitchFault::FolderDriveRoot},
        {L"/S /DIR=c:/", SwitchFault::FolderDriveRoot},
        {L"/S /DIR=C:\\Apps\\..", SwitchFault::FolderDriveRoot},
        {L"/S /DIR=C:\\.\\", SwitchFault::FolderDriveRoot},
        {L"/S /DIR=\\\\server\\share\\", SwitchFault::FolderDriveRoot},
        {L"/S \"/DIR=C:\\\"", SwitchFault::FolderDriveRoot},
        // Alike, but ordinary folders.
        {L"/S /D=C:\\", SwitchFault::None},
        {L"/S /D=\\\\server\\share", SwitchFault::None},
        {L"/S /D=C:\\Apps\\console", SwitchFault::None},
        {L"/S /D=C:\\Apps\\nul2", SwitchFault::None},
        {L"/S /D=C:\\Apps\\COM10", SwitchFault::None},
        {L"/S /D=C:\\Apps\\auxiliary.txt", SwitchFault::None},
        {L"/S /DIR=C:\\Tools", SwitchFault::None},
        {L"/S /DIR=\\\\server\\share\\Tools", SwitchFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.arguments));
        const InstallSwitches s = parseInstallSwitches(c.arguments);
        EXPECT_EQ(s.fault, c.fault);
        const bool accepted = !s.targetFolder.empty() || !s.programFolder.empty();
        EXPECT_EQ(accepted, c.fault == SwitchFault::None);
        if (c.fault != SwitchFault::None) {
            EXPECT_FALSE(s.unknown.empty());
        }
    }
}

TEST(InstallSwitches, TheArgumentsFollowTheProgramsName) {
    EXPECT_EQ(argumentsOf(L"\"C:\\My Apps\\Setup.exe\" /S /D=C:\\x"), L"/S /D=C:\\x");
    EXPECT_EQ(argumentsOf(L"Setup.exe  /S"), L"/S");
    EXPECT_EQ(argumentsOf(L"\"C:\\My Apps\\Setup.exe\""), L"");
    EXPECT_EQ(argumentsOf(L"Setup.exe"), L"");
    EXPECT_EQ(argumentsOf(L""), L"");
}

}  // namespace
}  // namespace onesetup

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

TEST(InstallSwitches, ReadsTheSwitchesAdministratorsUse) {
    const SwitchCase cases[] = {
        {L"", false, false, false, L"", L"", L""},
        {L"/S", true, false, false, L"", L"", L""},
        {L"/s /norun", true, true, false, L"", L"", L""},
        // The folder is the rest of the line, blanks included, no quotes needed.
        {L"/S /D=C:\\Some Folder\\With Spaces", true, false, false, L"C:\\Some Folder\\With Spaces", L"", L""},
        {L"/d=C:\\Apps  ", false, false, false, L"C:\\Apps", L"", L""},
        {L"/S /D=\"C:\\Quoted Folder\"", true, false, false, L"C:\\Quoted Folder", L"", L""},
        // What follows /D= is folder, even when it looks like a switch.
        {L"/D=C:\\a /S", false, false, false, L"C:\\a /S", L"", L""},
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
        {L"/S /LOG=C:\\my logs\\a.log /D=C:\\x", true, false, false, L"C:\\x", L"C:\\my", L"logs\\a.log"},
        {L"/S /D=", true, false, false, L"", L"", L"/D="},
        {L"/S /D=   ", true, false, false, L"", L"", L"/D="},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.arguments).size());
        const InstallSwitches s = parseInstallSwitches(c.arguments);
        EXPECT_EQ(s.silent, c.silent) << c.arguments[0];
        EXPECT_EQ(s.noRun, c.noRun);
        EXPECT_EQ(s.help, c.help);
        EXPECT_EQ(s.targetFolder, std::wstring_view(c.targetFolder));
        EXPECT_EQ(s.logFile, std::wstring_view(c.logFile));
        EXPECT_EQ(s.unknown, std::wstring_view(c.unknown));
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

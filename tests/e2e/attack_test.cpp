// Another program of the same user, without administrator rights, running
// beside the elevated installer or uninstaller: it can write to %TEMP%, to
// the folder a script names for a log and to the folders the user made; it
// can rename a running program's file and swap a folder for a link. Here it
// is played by copy-swapper (a Windows program: Wine enforces share modes
// between Windows programs), by links planted at the places it can write,
// and, for the unpacking race, by a Unix process that exchanges a folder
// for a link in one step (it passes every share mode, so only creating
// relative to a held folder keeps the files inside).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "tests/e2e/solid_package.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

const char* const name = "攻击示例";
const char* const entryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\攻击示例";

void deleteEntry() { deleteUninstallEntry(entryKey); }

InstallSettings packageWith(const std::vector<ZipItem>& items, bool withUninstaller = true) {
    InstallSettings settings = sampleSettings();
    settings.programArchive = makeZip(items);
    settings.softwareName = name;
    settings.runAfterCommand = "";
    settings.shortcutSpec = "";
    if (withUninstaller) settings.uninstallSection = "display-name=攻击示例\r\nversion=1.0";
    return settings;
}

const std::vector<ZipItem> smallArchive = {{"攻击示例/", "", 0x10}, {"攻击示例/a.txt", "a"}};

// Installs silently below root\Apps\; the software's folder.
std::string installInto(const std::string& root) {
    const std::string target = root + "Apps\\";
    Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(smallArchive)), "/S /D=" + target);
    EXPECT_EQ(installer.waitExit(60000), 0u);
    return target + name + "\\";
}

std::string userTemporaryFolder() {
    char buffer[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, buffer);
    return buffer;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of text that start with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// A descriptor "O:<owner>D:<access list>" whose list allows something to
// SYSTEM, Administrators and the owner only (an owner other than those counts
// only when the list names it too, as Wine writes the Unix owner's bits).
bool onlyAdministratorsMayEnter(const std::string& sddl) {
    const std::size_t list = sddl.find("D:");
    if (sddl.compare(0, 2, "O:") != 0 || list == std::string::npos) return false;
    const std::string owner = sddl.substr(2, list - 2);
    int allowed = 0;
    for (std::size_t at = sddl.find('(', list); at != std::string::npos; at = sddl.find('(', at + 1)) {
        const std::size_t end = sddl.find(')', at);
        if (end == std::string::npos) return false;
        const std::string ace = sddl.substr(at + 1, end - at - 1);
        if (ace.compare(0, 2, "A;") != 0) continue;  // a denial takes nothing away from this check
        const std::string sid = ace.substr(ace.rfind(';') + 1);
        if (sid != "SY" && sid != "BA" && sid != owner) return false;
        ++allowed;
    }
    return allowed > 0;
}

}  // namespace

// The copy the uninstaller starts twice can be neither renamed, nor
// overwritten, nor replaced with its folder, and that folder gives access to
// SYSTEM and Administrators only (the uninstaller runs elevated under Wine).
TEST(Attack, NothingTakesThePlaceOfTheUninstallersCopy) {
    deleteEntry();
    const std::string root = freshFolder("attack copy");
    const std::string folder = installInto(root);
    const std::string report = root + "attacker.txt";
    const std::string started = root + "started.txt";
    SetEnvironmentVariableA("ONESETUP_ATTACK_STARTED", started.c_str());
    Process attacker = Process::start(programFolder() + "copy-swapper.exe", "watch \"" + report + "\"");
    ASSERT_TRUE(waitUntil([&] { return fileExists(report); }));

    Process uninstaller = Process::start(folder + "uninst.exe", "/S");
    EXPECT_EQ(uninstaller.waitExit(60000), 0u);
    // The last step deletes uninst.exe once the first one has ended. On a loaded
    // host Wine may take seconds just to start that step (the attacker keeps
    // the wineserver busy): the wait ends as soon as the file is gone.
    EXPECT_TRUE(waitUntil([&] { return !fileExists(folder + "uninst.exe"); }, 60000))
        << "what the attacker did:\n" << readFile(report);
    attacker.terminate();
    SetEnvironmentVariableA("ONESETUP_ATTACK_STARTED", nullptr);

    const std::string done = readFile(report);
    EXPECT_FALSE(fileExists(started)) << "the uninstaller started the attacker:\n" << readFile(started) << done;
    // It found the copy's folder and was refused while the copy was still to be started.
    const std::vector<std::string> descriptors = linesStartingWith(done, "descriptor ");
    ASSERT_FALSE(descriptors.empty()) << done;
    for (const std::string& line : descriptors) {
        EXPECT_TRUE(contains(line, "\\windows\\Temp\\onesetup-uninst-") || contains(line, "\\Windows\\Temp\\onesetup-uninst-"))
            << line;
        // Wine keeps the access list as the Unix mode, so the owner (the
        // elevated user) may stand for the administrators there.
        EXPECT_TRUE(onlyAdministratorsMayEnter(line.substr(line.rfind(' ') + 1))) << line;
    }
    EXPECT_FALSE(linesStartingWith(done, "rename refused ").empty() &&
                 linesStartingWith(done, "folder rename refused ").empty())
        << done;
    deleteEntry();
}

// A link planted where an uninstaller of the older kind wrote its token
// (%TEMP%\onesetup-uninst-<process id>.token) is never written through.
TEST(Attack, ATokenLinkAtThePredictableNameIsNotWrittenThrough) {
    deleteEntry();
    const std::string root = freshFolder("attack token");
    const std::string folder = installInto(root);
    const std::string victim = root + "victim.txt";
    writeFile(victim, "the administrator's file");

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + folder + "uninst.exe\" /S";
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &process));
    const std::string token = userTemporaryFolder() + "onesetup-uninst-" + std::to_string(process.dwProcessId) + ".token";
    const bool planted = makeUnixLink(token, victim);
    ResumeThread(process.hThread);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    removeUnixLink(token);
    ASSERT_TRUE(planted);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(readFile(victim), "the administrator's file");
    deleteEntry();
}

// App\sub is exchanged for a link to a folder outside after its fifth file,
// in one step, from outside Wine: the rest still lands in the folder the walk
// holds, and nothing outside. Both archive kinds unpack through the same walk.
TEST(Attack, AFolderExchangedForALinkDuringUnpackingGetsNothingOutside) {
    struct Kind {
        const char* name;
        ByteSet (*archive)(const std::vector<ZipItem>& items, const std::string& scratch);
    };
    const Kind kinds[] = {
        {"zip", [](const std::vector<ZipItem>& items, const std::string&) { return makeZip(items); }},
        {"solid", [](const std::vector<ZipItem>& items, const std::string& scratch) {
             return solidArchiveOf(items, scratch);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string rootName = std::string("attack exchange ") + kind.name;
        const std::string base = "C:\\onesetup-e2e\\" + rootName + "\\Apps\\App\\";
        removeUnixLink(base + "sub");  // left by an earlier run
        removeUnixLink(base + "swap");
        const std::string root = freshFolder(rootName);
        const std::string target = root + "Apps\\";
        const std::string outside = root + "OUT\\";
        CreateDirectoryA(outside.c_str(), nullptr);
        CreateDirectoryA(target.c_str(), nullptr);
        CreateDirectoryA((target + "App").c_str(), nullptr);
        ASSERT_TRUE(makeUnixLink(target + "App\\swap", outside));

        std::vector<ZipItem> items = {{"App/", "", 0x10}, {"App/sub/", "", 0x10}};
        for (int i = 1; i <= 400; ++i) {
            char file[32];
            wsprintfA(file, "App/sub/f%03d.txt", i);
            items.push_back({file, std::string(200, 'x')});
        }
        InstallSettings settings = packageWith(items, false);
        settings.programArchive = kind.archive(items, root);
        settings.softwareName = "App";
        const std::string setup = writeInstaller(root + "Setup.exe", settings);

        const std::string result = root + "exchange.txt";
        // Unix paths from the folder that exists: the one below it does not yet.
        const std::wstring app = unixPathOf(target + "App");
        ASSERT_FALSE(app.empty());
        ASSERT_TRUE(runUnixCommand(L"(python3 '" ONESETUP_EXCHANGE_SCRIPT L"' '" + app + L"/sub/f005.txt' '" + app +
                                   L"/sub' '" + app + L"/swap' '" + unixPathOf(root) + L"/exchange.txt' 60 "
                                   L"</dev/null >/dev/null 2>&1 &)"));
        Process installer = Process::start(setup, "/S /NORUN /LOG=\"" + root + "setup.log\" /D=" + target);
        installer.waitExit(60000);
        ASSERT_TRUE(waitUntil([&] { return fileExists(result); }));
        EXPECT_EQ(readFile(result), "exchanged");

        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((outside + "*.txt").c_str(), &found);
        int written = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                ++written;
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(written, 0) << "files written outside through the link";
        removeUnixLink(target + "App\\sub");
        removeUnixLink(target + "App\\swap");
    }
}

namespace {

enum class Plant { LinkToFile, HardLink, FolderLink };

struct LogPlant {
    const char* what;
    Plant plant;
    bool uninstaller;  // the uninstaller's /LOG=, else the installer's
};

}  // namespace

// /LOG= names a place the user can write: whatever stands there, nothing is
// written outside it. The run is refused (exit 2 for the installer, 4 for
// the uninstaller) and nothing is installed or removed.
TEST(Attack, ALogIsNeverWrittenThroughALink) {
    const LogPlant cases[] = {
        {"a link to a file", Plant::LinkToFile, false},
        {"a second name of a file", Plant::HardLink, false},
        {"a folder link on the way", Plant::FolderLink, false},
        {"uninstaller, a link to a file", Plant::LinkToFile, true},
    };
    for (const LogPlant& c : cases) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        const std::string rootName = std::string("attack log ") + c.what;
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\logs\\setup.log");
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\logs");
        const std::string root = freshFolder(rootName);
        const std::string outside = root + "OUT\\";
        CreateDirectoryA(outside.c_str(), nullptr);
        const std::string victim = outside + "setup.log";
        writeFile(victim, "the administrator's file");
        const std::string logs = root + "logs\\";
        const std::string log = logs + "setup.log";
        if (c.plant == Plant::FolderLink) {
            ASSERT_TRUE(makeUnixLink(root + "logs", outside));
        } else {
            CreateDirectoryA(logs.c_str(), nullptr);
            if (c.plant == Plant::HardLink) ASSERT_TRUE(CreateHardLinkA(log.c_str(), victim.c_str(), nullptr));
            else ASSERT_TRUE(makeUnixLink(log, victim));
        }

        const std::string target = root + "Apps\\";
        if (c.uninstaller) {
            const std::string folder = installInto(root);
            EXPECT_EQ(Process::start(folder + "uninst.exe", "/S /LOG=\"" + log + "\"").waitExit(60000), 4u);
            EXPECT_TRUE(fileExists(folder + "a.txt"));
        } else {
            Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(smallArchive)),
                                               "/S /LOG=\"" + log + "\" /D=" + target);
            EXPECT_EQ(installer.waitExit(60000), 2u);
            EXPECT_FALSE(folderExists(target));
        }
        EXPECT_EQ(readFile(victim), "the administrator's file");
        removeUnixLink(log);
        removeUnixLink(root + "logs");
        deleteEntry();
    }
}

namespace {

// Both desktops: an unattended install elevated under Wine writes its
// shortcut to the one every user sees, as a machine-wide install does.
std::vector<std::string> desktopShortcuts(const std::string& linkName) {
    std::vector<std::string> links;
    for (const int which : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
        char buffer[MAX_PATH] = {};
        if (SHGetSpecialFolderPathA(nullptr, buffer, which, FALSE)) links.push_back(std::string(buffer) + "\\" + linkName);
    }
    return links;
}

// Both desktops moved to another folder while it lives: the shell reads
// where they are from these values, in every process started meanwhile.
class MovedDesktops {
public:
    explicit MovedDesktops(const std::string& folder) {
        for (Value& v : values_) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(v.root, shellFolders, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) continue;
            char old[MAX_PATH] = {};
            DWORD size = sizeof old;
            DWORD type = 0;
            v.had = RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
            v.type = type;
            v.old.assign(old, size);
            v.moved = RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                     static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
    }
    ~MovedDesktops() {
        for (const Value& v : values_) {
            HKEY key = nullptr;
            if (!v.moved || RegOpenKeyExA(v.root, shellFolders, 0, KEY_WRITE, &key) != ERROR_SUCCESS) continue;
            if (v.had)
                RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.old.data()),
                               static_cast<DWORD>(v.old.size()));
            else
                RegDeleteValueA(key, v.name);
            RegCloseKey(key);
        }
    }
    MovedDesktops(const MovedDesktops&) = delete;
    MovedDesktops& operator=(const MovedDesktops&) = delete;
    bool moved() const { return values_[0].moved && values_[1].moved; }

private:
    static constexpr const char* shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Value {
        HKEY root;
        const char* name;
        bool had = false;
        bool moved = false;
        DWORD type = REG_SZ;
        std::string old;
    };
    Value values_[2] = {{HKEY_CURRENT_USER, "Desktop", false, false, REG_SZ, std::string()},
                        {HKEY_LOCAL_MACHINE, "Common Desktop", false, false, REG_SZ, std::string()}};
};

void removeShortcuts(const std::vector<std::string>& links) {
    for (const std::string& link : links) {
        removeUnixLink(link);
        DeleteFileA(link.c_str());
    }
}

}  // namespace

// The desktop is the user's own folder: a link or a second name of another
// file planted at the shortcut's name is not written through. The install
// goes on without the shortcut, and its log says why.
TEST(Attack, AShortcutIsNeverWrittenThroughALink) {
    const struct {
        const char* what;
        Plant plant;
    } cases[] = {{"a link to a file", Plant::LinkToFile},
                 {"a second name of a file", Plant::HardLink},
                 {"the desktop a link to another folder", Plant::FolderLink}};
    const std::string linkName = std::string(name) + ".lnk";
    const std::vector<std::string> shortcuts = desktopShortcuts(linkName);
    ASSERT_EQ(shortcuts.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        removeShortcuts(shortcuts);
        const std::string rootName = std::string("attack shortcut ") + c.what;
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\Desktop");  // left by an earlier run
        const std::string root = freshFolder(rootName);
        const std::string victim = root + "victim.txt";
        writeFile(victim, "the administrator's file");
        // The desktop itself a link to a folder the attacker chose: nothing may land there.
        const std::string outside = root + "OUT\\";
        std::optional<MovedDesktops> moved;
        if (c.plant == Plant::FolderLink) {
            CreateDirectoryA(outside.c_str(), nullptr);
            ASSERT_TRUE(makeUnixLink(root + "Desktop", outside));
            moved.emplace(root + "Desktop");
            ASSERT_TRUE(moved->moved());
        }
        for (const std::string& shortcut : shortcuts) {
            if (c.plant == Plant::HardLink) {
                ASSERT_TRUE(CreateHardLinkA(shortcut.c_str(), victim.c_str(), nullptr));
            } else if (c.plant == Plant::LinkToFile) {
                ASSERT_TRUE(makeUnixLink(shortcut, victim));
            }
        }

        const std::string log = root + "setup.log";
        Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(smallArchive)),
                                           "/S /LOG=\"" + log + "\" /D=" + root + "Apps\\");
        EXPECT_EQ(installer.waitExit(60000), 0u);
        EXPECT_EQ(readFile(victim), "the administrator's file");
        const std::string written = readFile(log);
        // Under Wine a Unix link to a file is seen as a way elsewhere, on Windows as a link: refused either way.
        const std::size_t at = written.find(utf8(linkName) + " ");
        const std::string line = at == std::string::npos ? "" : written.substr(at, written.find("\r\n", at) - at);
        EXPECT_TRUE(contains(line, u8"为安全起见没有写入")) << written;
        EXPECT_FALSE(contains(written, u8"快捷方式：")) << written;
        EXPECT_FALSE(fileExists(outside + linkName));
        moved.reset();
        removeUnixLink(root + "Desktop");
        removeShortcuts(shortcuts);
        deleteEntry();
    }
}

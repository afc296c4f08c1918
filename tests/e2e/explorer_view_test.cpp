// Setup.exe and its uninst.exe as Explorer sees them, under Wine: the icon
// the shell shows and extracts (SHGetFileInfoW, ExtractIconExW) is the
// package's 32-pixel image, and
// the version resource (GetFileVersionInfoW, VerQueryValueW) holds the
// package's texts. The stub's resources are written by the packer's own
// code; the installer with them installs, and its uninst.exe carries them too.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "core/package.h"
#include "packer/setup/setup_writer.h"
#include "pictures/tests/test_pictures.h"
#include "tests/e2e/driver.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

// One colour for each image, so the image Windows picks shows in its pixels.
constexpr std::uint32_t colour16 = 0xFF2040C0, colour32 = 0xFFC02020, colour48 = 0xFF20A020, colour256 = 0xFFE0B000;

// 16, 32 and 48 pixels as bitmaps, 256 as PNG.
std::string packageIcon() {
    std::vector<std::string> images;
    for (const TestIconImage& image : {TestIconImage{16, 16, 0, colour16}, TestIconImage{32, 32, 0, colour32},
                                      TestIconImage{48, 48, 0, colour48}}) {
        const std::string one = iconFile({image});
        images.push_back(one.substr(22));  // behind the 6-byte header and the one 16-byte entry
    }
    Picture big;
    big.width = big.height = 256;
    big.pixels.assign(256 * 256, colour256);
    images.push_back(pngFile(big));

    std::string file(6 + 16 * images.size(), '\0');
    auto put16 = [&file](std::size_t at, std::uint16_t v) { writeLe16(reinterpret_cast<std::uint8_t*>(&file[at]), v); };
    auto put32 = [&file](std::size_t at, std::uint32_t v) { writeLe32(reinterpret_cast<std::uint8_t*>(&file[at]), v); };
    put16(2, 1);
    put16(4, static_cast<std::uint16_t>(images.size()));
    const int sides[] = {16, 32, 48, 256};
    std::size_t offset = file.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        file[entry] = file[entry + 1] = static_cast<char>(sides[i] % 256);
        put16(entry + 4, 1);
        put16(entry + 6, 32);
        put32(entry + 8, static_cast<std::uint32_t>(images[i].size()));
        put32(entry + 12, static_cast<std::uint32_t>(offset));
        offset += images[i].size();
    }
    for (const std::string& image : images) file += image;
    return file;
}

VersionInfo packageVersion() {
    VersionInfo info;
    info.fileVersion = {1, 2, 3, 5};
    info.productVersion = {1, 2, 3, 4};
    info.strings = {{u"CompanyName", u"示例公司"},     {u"FileDescription", u"图标示例 安装程序"},
                    {u"FileVersion", u"1.2.3.5"},      {u"LegalCopyright", u"© 2026 示例公司"},
                    {u"ProductName", u"图标示例"},     {u"ProductVersion", u"1.2.3.4"},
                    {u"OriginalFilename", u"Setup.exe"}};
    return info;
}

// The stub with the package's resources, then the package: what the packer writes.
std::string writeSetup(const std::string& path, const InstallSettings& settings) {
    const std::string stub = readFile(stubPath());
    std::string problem;
    const std::optional<ByteSet> withResources =
        stubWithPackageResources(ByteSet::copyOf(stub), settings.softwareIcon, packageVersion(), problem);
    EXPECT_TRUE(withResources) << problem;
    if (!withResources) return path;
    const ByteSet block = buildPackageBlock(buildInstallPackage(buildInstallData(settings)));
    writeFile(path, std::string(withResources->asStringView()) + std::string(block.asStringView()));
    return path;
}

std::wstring wide(const std::string& ansi) {
    wchar_t text[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, text, MAX_PATH);
    return text;
}

// The icon drawn on black at 32 x 32, as 0xAARRGGBB pixels.
std::vector<std::uint32_t> pixelsOf(HICON icon) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits), static_cast<const std::uint32_t*>(bits) + 32 * 32);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// How many of the 32 x 32 pixels are not the colour (alpha left aside).
int pixelsOtherThan(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    int other = 0;
    for (std::uint32_t p : pixels) other += (p & 0xFFFFFF) != (colour & 0xFFFFFF);
    return other;
}

// A text of the table, in UTF-16 (wchar_t is 16 bits here; the literals are
// char16_t, which the compiler writes as UTF-16 whatever the narrow code page).
std::u16string versionText(const std::vector<BYTE>& data, const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + key;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || value == nullptr) return u"<missing>";
    return reinterpret_cast<const char16_t*>(value);
}

// Explorer's view of one file: its icon at 32 pixels and its version resource.
void expectExplorerView(const std::string& file) {
    SCOPED_TRACE(file);
    const std::wstring path = wide(file);

    // The icon of the folder view (the system image list's, through the file's class).
    SHFILEINFOW shell = {};
    ASSERT_NE(SHGetFileInfoW(path.c_str(), 0, &shell, sizeof shell, SHGFI_ICON | SHGFI_LARGEICON), 0u);
    ASSERT_NE(shell.hIcon, nullptr);
    EXPECT_EQ(pixelsOtherThan(pixelsOf(shell.hIcon), colour32), 0);
    DestroyIcon(shell.hIcon);

    // The icon as Explorer's icon handler takes it from the program: the group's image for 32 pixels.
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 2u);
    EXPECT_EQ(pixelsOtherThan(pixelsOf(large), colour32), 0);
    DestroyIcon(large);
    DestroyIcon(small);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030005u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00030004u);
    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    EXPECT_EQ(*translation, 0x04B00804u);
    for (const auto& [key, value] : packageVersion().strings) {
        const std::wstring name(key.begin(), key.end());
        EXPECT_TRUE(versionText(data, name.c_str()) == value) << "the text " << std::string(key.begin(), key.end());
    }
}

}  // namespace

TEST(ExplorerView, SetupAndItsUninstallerShowThePackagesIconAndVersion) {
    // Windows files .exe under the class exefile, whose icon is the program's
    // own ("%1"). Wine's prefix has the class but not the .exe key, and its
    // shell then shows one generic icon for every program: the key is added
    // for the test, as Windows has it, and taken away again.
    HKEY extension = nullptr;
    DWORD created = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L".exe", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                              &extension, &created),
              ERROR_SUCCESS);
    if (created == REG_CREATED_NEW_KEY)
        RegSetValueExW(extension, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"exefile"), sizeof L"exefile");
    RegCloseKey(extension);
    const std::string root = freshFolder("explorer view");
    InstallSettings settings = sampleSettings();
    settings.softwareIcon = ByteSet::copyOf(packageIcon());
    settings.softwareName = "图标示例";
    settings.programArchive = makeZip({{"图标示例/", "", 0x10}, {"图标示例/readme.txt", "readme"}});
    settings.runAfterCommand = "";
    settings.killList = "";
    settings.shortcutSpec = "";
    settings.uninstallSection = "display-name=图标示例\r\nversion=1.2.3.4\r\npublisher=示例公司";
    const std::string setup = writeSetup(root + "Setup.exe", settings);
    expectExplorerView(setup);

    // It installs, and the uninstaller made from its image shows the same.
    const std::string target = root + "target";
    Process installer = Process::start(setup, "/S /NORUN /D=" + target);
    ASSERT_EQ(installer.waitExit(60000), 0u);
    const std::string folder = target + "\\图标示例\\";
    ASSERT_TRUE(fileExists(folder + "uninst.exe"));
    expectExplorerView(folder + "uninst.exe");

    // And it uninstalls.
    Process uninstaller = Process::start(folder + "uninst.exe", "/S");
    EXPECT_EQ(uninstaller.waitExit(60000), 0u);
    EXPECT_TRUE(waitUntil([&] { return !fileExists(folder + "readme.txt") && !fileExists(folder + "uninst.exe"); }));
    if (created == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_CLASSES_ROOT, L".exe");
}

// Installing a solid LZMA2 package (compression = "lzma2-solid") with the
// real installer under Wine: every file byte for byte with its write time,
// empty files and folders, Chinese names, the temporary archive gone; a
// damaged solid archive refused before anything is written; names that would
// leave the folder refused as in a ZIP, before the first file.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "archive/seven_zip_format.h"
#include "core/little_endian.h"
#include "packer/payload/payload_folder.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/solid_package.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

// The payload folder's entries as the packer scans them.
std::vector<PayloadEntry> scanned(const std::string& folder) {
    Findings findings;
    std::vector<PayloadEntry> entries = scanPayloadFolder(folder, folder + "Setup.exe", findings);
    EXPECT_TRUE(findings.all().empty());
    return entries;
}

InstallSettings packageWith(const ByteSet& archive) {
    InstallSettings settings = sampleSettings();
    settings.programArchive = archive;
    return settings;
}

std::int64_t writeTimeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    const std::uint64_t time = static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                               data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::int64_t>(time / 10000000) - 11644473600;
}

// Everything below folder, "\" separated and relative, folders ending in "\".
std::vector<std::string> treeOf(const std::string& folder, const std::string& below = "") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + below + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            names.push_back(below + name + "\\");
            for (const std::string& inner : treeOf(folder, below + name + "\\")) names.push_back(inner);
        } else {
            names.push_back(below + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// In both layouts: BCJ2's, which the packer writes, and the x86 filter's of
// the packages made before it.
class SolidRoundTrip : public ::testing::TestWithParam<SolidFilter> {};

TEST_P(SolidRoundTrip, EveryFileComesOutAsPackedWithItsTime) {
    const std::string root = freshFolder("solid install");
    const std::string payload = root + "payload\\";
    const std::string program = readFile(programFolder() + "launch-recorder.exe");
    // Real x86 code, whose calls and jumps the filters convert.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Sample\\Sample.exe", program},
        {"Sample\\lib\\copy.dll", program + "tail"},  // shares nearly all its bytes with Sample.exe
        {"Sample\\lib\\recorder.dll", readFile(programFolder() + "dll-recorder.dll")},
        {"Sample\\安装.exe", readFile(stubPath())},
        {"Sample\\说明.txt", "说明文字\r\n"},
        {"Sample\\empty.txt", ""},
        {"Sample\\只读.txt", "read-only in the payload"},
    };
    CreateDirectoryA(payload.c_str(), nullptr);
    for (const char* folder : {"Sample", "Sample\\lib", "Sample\\空文件夹"})
        CreateDirectoryA((payload + folder).c_str(), nullptr);
    for (const auto& [name, data] : files) ASSERT_TRUE(writeFile(payload + name, data));
    SetFileAttributesA((payload + "Sample\\只读.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::vector<PayloadEntry> entries = scanned(payload);
    const ByteSet archive = solidArchiveOf(entries, root + "Setup.exe", GetParam());
    EXPECT_LT(archive.size(), program.size() + readFile(stubPath()).size() / 2);  // the two copies of the program stored once

    const std::string target = root + "Apps\\";
    Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(archive)),
                                       "/S /NORUN /NOSHORTCUT /LOG=\"" + root + "setup.log\" /D=" + target);
    ASSERT_EQ(installer.waitExit(60000), 0u) << readFile(root + "setup.log");
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(target + name), data);
        EXPECT_EQ(writeTimeOf(target + name), writeTimeOf(payload + name));
        EXPECT_EQ(attributesOf(target + name) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    }
    EXPECT_EQ(treeOf(target), treeOf(payload));
    EXPECT_FALSE(fileExists(target + "Sample安装包文件.zip"));
}

INSTANTIATE_TEST_SUITE_P(Filters, SolidRoundTrip, ::testing::Values(SolidFilter::Bcj2, SolidFilter::X86),
                         [](const ::testing::TestParamInfo<SolidFilter>& info) {
                             return info.param == SolidFilter::Bcj2 ? "Bcj2" : "X86";
                         });

// The archive's parts, as its signature header places them.
std::size_t headerStart(const std::string& archive) {
    return 32 + readLe32(reinterpret_cast<const std::uint8_t*>(archive.data()) + 12);
}

// Where packed stream k starts and its size, as the header gives them: for
// BCJ2 the main stream, the range coder's, CALL, JUMP.
std::pair<std::size_t, std::size_t> packedStream(const std::string& archive, std::size_t k) {
    const std::size_t header = headerStart(archive);
    const auto streams = sevenzip::packedStreams(reinterpret_cast<const std::uint8_t*>(archive.data()) + header,
                                                 archive.size() - header);
    std::size_t at = 32;
    for (std::size_t i = 0; i < k; ++i) at += static_cast<std::size_t>(streams->sizes[i]);
    return {at, static_cast<std::size_t>(streams->sizes[k])};
}

// The middle byte of packed stream k.
std::size_t middleOf(const std::string& archive, std::size_t k) {
    const auto [start, size] = packedStream(archive, k);
    return start + size / 2;
}

TEST(SolidInstall, ADamagedArchiveIsRefusedBeforeAnythingIsWritten) {
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const Damage damages[] = {
        {"cut in the packed data", [](std::string& a) { a.resize(headerStart(a) / 2); }},
        {"cut in the header", [](std::string& a) { a.resize(headerStart(a) + 8); }},
        {"a flipped byte in the packed data", [](std::string& a) { a[headerStart(a) - 40] ^= 0x04; }},
        {"a lying size in the header", [](std::string& a) { a[a.size() - 30] ^= 0x01; }},
        {"cut in the main stream", [](std::string& a) { a.resize(middleOf(a, 0)); }},
        {"cut in the range coder's stream", [](std::string& a) { a.resize(middleOf(a, 1)); }},
        {"cut in the CALL stream", [](std::string& a) { a.resize(middleOf(a, 2)); }},
        {"cut in the JUMP stream", [](std::string& a) { a.resize(middleOf(a, 3)); }},
        {"a flipped byte in the CALL stream", [](std::string& a) { a[middleOf(a, 2)] ^= 0x04; }},
        {"a flipped byte in the range coder's stream", [](std::string& a) { a[middleOf(a, 1)] ^= 0x04; }},
    };
    const std::string root = freshFolder("solid damaged");
    const std::string payload = root + "payload\\";
    CreateDirectoryA(payload.c_str(), nullptr);
    CreateDirectoryA((payload + "Sample").c_str(), nullptr);
    ASSERT_TRUE(writeFile(payload + "Sample\\a.txt", std::string(20000, 'a') + "end"));
    ASSERT_TRUE(writeFile(payload + "Sample\\b.exe", readFile(programFolder() + "launch-recorder.exe")));
    const ByteSet sound = solidArchiveOf(scanned(payload), root + "Setup.exe");
    ASSERT_GT(packedStream(std::string(sound.asStringView()), 3).second, 100u);  // BCJ2's four streams, each with data
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string bytes(sound.asStringView());
        damage.apply(bytes);
        const std::string target = root + "Target\\";
        removeTree(target);
        Process installer =
            Process::start(writeInstaller(root + "Setup.exe", packageWith(ByteSet::copyOf(bytes))),
                           "/S /NORUN /NOSHORTCUT /LOG=\"" + root + "setup.log\" /D=" + target);
        EXPECT_EQ(installer.waitExit(60000), 4u);
        EXPECT_EQ(treeOf(target), std::vector<std::string>());
        EXPECT_NE(readFile(root + "setup.log").find(u8"正在解压文件失败！错误代码：0"), std::string::npos);
    }
}

// The names a ZIP's walk refuses (leaving the folder, a device name), in a
// solid archive: refused before the first file.
TEST(SolidExtraction, RefusedNamesStopItBeforeTheFirstFile) {
    const std::string root = freshFolder("solid escaping");
    ASSERT_TRUE(writeFile(root + "data.txt", "data"));
    for (const char* escape : {"../", "..\\", "sub/../../", "sub/.../", "/", "\\", "C:", "C:/", "C:\\", "sub/C:",
                               "sub\\C:\\", "NUL/", "sub/aux.txt/"}) {
        SCOPED_TRACE(escape);
        const std::string outsideName = uniqueName("escaped") + ".txt";
        std::vector<PayloadEntry> entries;
        for (const std::string& name : {std::string("first.txt"), escape + outsideName, std::string("last.txt")}) {
            PayloadEntry e;
            e.name = e.displayName = name;
            e.size = 4;
            e.source = root + "data.txt";
            entries.push_back(e);
        }
        ASSERT_TRUE(writeFile(root + "package.7z", std::string(solidArchiveOf(entries, root + "x").asStringView())));
        const std::string destination = root + "target";
        removeTree(destination);
        ArchiveExtractor extractor(nullptr);
        std::vector<std::int32_t> events;
        extractor.onExtractionProgress([&events](std::int32_t percent) -> std::optional<bool> {
            events.push_back(percent);
            return std::nullopt;
        });
        EXPECT_EQ(extractor.extractArchive(GbkText((root + "package.7z").c_str()), GbkText(destination.c_str())), 0);
        EXPECT_EQ(events, std::vector<std::int32_t>({0}));
        EXPECT_FALSE(exists(destination + "\\first.txt"));
        // The log names the refused entry as the archive names it.
        std::string named = escape + outsideName;
        for (char& c : named)
            if (c == '/') c = '\\';
        EXPECT_EQ(extractor.lastFailure().path.str(), destination + "\\" + named);
        EXPECT_EQ(extractor.lastFailure().error, static_cast<DWORD>(ERROR_INVALID_NAME));
        for (const std::string& outside : {root + outsideName, root.substr(0, 3) + outsideName, currentFolder() + "\\" + outsideName}) {
            EXPECT_FALSE(exists(outside)) << outside;
            removeTree(outside);
        }
    }
}

}  // namespace

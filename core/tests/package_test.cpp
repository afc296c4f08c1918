/*
 * Tests writing and reading install packages. buildInstallData lays out the settings as tagged
 * sections, buildInstallPackage adds the integrity code, and readInstallPackage finds the
 * sections, recomputes the code and returns Sound, IntegrityMismatch or ArchiveMissing. Packages
 * made by hand with packageOf and codeOf can store any code next to any data, and golden codes pin
 * the salt and layout. The last tests compare reading in 16 KiB pieces with the step-by-step
 * helpers, and check the writer's test that each value reads back as written.
 */
#include "core/package.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/tests/test_values.h"

using namespace std::literals;

namespace onesetup {
namespace {

// An empty ZIP file: just the end-of-central-directory record.
const std::string emptyZip = "PK\x05\x06"s + std::string(18, '\0');

// The golden code and the 536-byte length depend on these exact values, including the Chinese
// texts, the CRLF line break and an icon holding zero bytes; the cover picture is left empty.
InstallSettings sampleSettings() {
    InstallSettings s;
    s.programArchive = bytesOf(emptyZip);
    s.licenceTitle = "示例软件 许可协议";
    s.licenceText = "请仔细阅读。\r\n第二行";
    s.installTitle = "安装 示例软件";
    s.installText = "欢迎";
    s.softwareIcon = bytesOf("\0\0\1\0"sv);
    s.runAfterCommand = "Sample\\Sample.exe -x";
    s.killList = "Sample.exe,SampleTray.exe";
    s.shortcutSpec = "Sample\\Sample.exe|示例软件|示例";
    s.softwareName = "示例软件";
    s.errorPageAddress = "https://example.com/help";
    return s;
}

// Byte sections are compared with bytesEqual and texts with GbkText equality.
void expectSameSettings(const InstallSettings& actual, const InstallSettings& expected) {
    EXPECT_EQ(actual.licenceTitle, expected.licenceTitle);
    EXPECT_EQ(actual.licenceText, expected.licenceText);
    EXPECT_TRUE(bytesEqual(actual.softwareIcon, expected.softwareIcon));
    EXPECT_TRUE(bytesEqual(actual.coverPicture, expected.coverPicture));
    EXPECT_TRUE(bytesEqual(actual.programArchive, expected.programArchive));
    EXPECT_EQ(actual.installTitle, expected.installTitle);
    EXPECT_EQ(actual.installText, expected.installText);
    EXPECT_EQ(actual.runAfterCommand, expected.runAfterCommand);
    EXPECT_EQ(actual.killList, expected.killList);
    EXPECT_EQ(actual.shortcutSpec, expected.shortcutSpec);
    EXPECT_EQ(actual.softwareName, expected.softwareName);
    EXPECT_EQ(actual.errorPageAddress, expected.errorPageAddress);
}

// A package put together by hand, so a test can store any code it likes.
ByteSet packageOf(const std::string& installData, const std::string& storedCode) {
    // The tags are written out literally, so these bytes do not depend on the writer under test.
    return bytesOf("<安装数据>"s + installData + "</安装数据><完整性校验>" + storedCode + "</完整性校验>");
}

// The code is taken over the InstallData content alone, without the surrounding tags.
std::string codeOf(const std::string& installData) { return computeIntegrityCode(bytesOf(installData)).str(); }

// One section as the writer lays it out: start tag, raw value, end tag, with no length or
// separator.
std::string section(const char* name, const std::string& value) {
    return "<"s + name + ">" + value + "</" + name + ">";
}

// Counting with strlen means the salt is zero-terminated, with no zero byte among its 79 bytes.
TEST(integritySalt, IsSeventyNineGbkBytes) { EXPECT_EQ(std::strlen(integritySalt), 79u); }

// The golden codes were computed independently (Python's hashlib, GBK-encoded
// tags and salt) from the same algorithm; a changed salt, algorithm or layout
// of the InstallData breaks every package in the wild and fails here.
TEST(IntegrityCode, MatchesTheGoldenCodes) {
    const ByteSet installData = buildInstallData(sampleSettings());
    // The length pins the sample's layout before its code is checked.
    EXPECT_EQ(byteLength(installData), 536);
    EXPECT_EQ(computeIntegrityCode(installData), GbkText("b472575117cbbbc5946b9c225eb14ec25d366b9e3aaecf35aecf35"));
    // Empty data has a code of its own: a package without InstallData passes the check when it
    // stores this code.
    EXPECT_EQ(computeIntegrityCode(ByteSet()), GbkText("f8427e19be6a48a28c678dd83ab7aa18c2e8e686b9fe2ebffe2ebf"));
}

TEST(PackageWriter, LaysOutTheTwelveSectionsInTableOrder) {
    const std::string data = asString(buildInstallData(sampleSettings()));
    const std::string expectedStart = section("安装程序文件", emptyZip) + section("许可协议标题", "示例软件 许可协议");
    EXPECT_EQ(data.substr(0, expectedStart.size()), expectedStart);
    std::size_t previous = 0;
    for (const char* name : tags::settingsInOrder) {
        // EXPECT_GE rather than a strict check lets the first tag pass, since it is found at 0
        // while previous is also 0.
        const std::size_t at = data.find("<"s + name + ">");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GE(at, previous) << name;
        previous = at;
    }
    EXPECT_EQ(data.substr(data.size() - std::strlen("</安装出错打开指定网页>")), "</安装出错打开指定网页>");
}

TEST(PackageWriter, WhatItBuildsReadsBackUnchanged) {
    InstallSettings values = sampleSettings();
    // The sample leaves the cover empty, so one is set here to carry it through the round trip.
    values.coverPicture = bytesOf("\x89PNG\r\n\x1a\n\0\0"sv);
    const ByteSet package = buildInstallPackage(buildInstallData(values));
    const PackageReading reading = readInstallPackage(package);
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    EXPECT_EQ(reading.storedCode, reading.computedCode);
    expectSameSettings(reading.settings, values);

    const std::string text = asString(package);
    // The stored code is the last 54 bytes before the closing tag.
    EXPECT_EQ(text.substr(text.size() - 54 - std::strlen("</完整性校验>"), 54), reading.computedCode.str());
}

TEST(PackageWriter, TheBlockCarriesMarkerAndLength) {
    // The block is a 4-byte marker of 1 and a 4-byte data length, both little-endian, then the
    // data: "abc" gives 01 00 00 00 03 00 00 00 followed by abc.
    EXPECT_EQ(asString(buildPackageBlock(bytesOf("abc"))), "\x01\0\0\0\x03\0\0\0abc"s);
    EXPECT_EQ(asString(buildPackageBlock(ByteSet())), "\x01\0\0\0\0\0\0\0"s);
}

TEST(PackageReader, SectionsAreViewsOfThePackage) {
    const ByteSet package = buildInstallPackage(buildInstallData(sampleSettings()));
    const PackageReading reading = readInstallPackage(package);
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    const std::uint8_t* archive = reading.settings.programArchive.data();
    // The archive lies inside the package's buffer, so the reader views it rather than copying it.
    EXPECT_GE(archive, package.data());
    EXPECT_LE(archive + reading.settings.programArchive.size(), package.data() + package.size());
}

TEST(PackageReader, AOneByteChangeIsRefusedWithTheNewlyComputedCode) {
    const std::string data = asString(buildInstallData(sampleSettings()));
    const std::string storedCode = codeOf(data);
    std::string changed = data;
    // Flipping the lowest bit of one byte of the licence text leaves the stored code that of the
    // unchanged data.
    changed[changed.find("第二行")] ^= 1;

    const PackageReading reading = readInstallPackage(packageOf(changed, storedCode));
    EXPECT_EQ(reading.status, PackageStatus::IntegrityMismatch);
    EXPECT_EQ(reading.storedCode.str(), storedCode);
    EXPECT_EQ(reading.computedCode.str(), codeOf(changed));
    EXPECT_NE(reading.computedCode.str(), storedCode);
    // The message puts the program name, the newly computed code and the incomplete-download text
    // on separate CRLF lines.
    EXPECT_EQ(damagedPackageMessage(reading, "SampleSetup.exe").str(),
              "SampleSetup.exe\r\n" + codeOf(changed) + "\r\n安装程序不完整！无法安装，请重新下载！");
}

TEST(PackageReader, RefusesStoredCodesThatDoNotMatchByteForByte) {
    const std::string data = asString(buildInstallData(sampleSettings()));
    std::string capitals = codeOf(data);
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The match must be exact: uppercase hex, a trailing blank and a code missing its first
    // character all fail, as do a package with no stored code and an empty package.
    const std::string packages[] = {
        asString(packageOf(data, capitals)),
        asString(packageOf(data, codeOf(data) + " ")),
        asString(packageOf(data, codeOf(data).substr(1))),
        "<安装数据>" + data + "</安装数据>",  // no stored code at all
        "",
    };
    for (const std::string& package : packages) {
        EXPECT_EQ(readInstallPackage(bytesOf(package)).status, PackageStatus::IntegrityMismatch) << package.size();
    }
}

TEST(PackageReader, AnEmptyArchiveSectionIsRefusedWithTheSecondMessage) {
    InstallSettings values = sampleSettings();
    values.programArchive = ByteSet();
    const PackageReading reading = readInstallPackage(buildInstallPackage(buildInstallData(values)));
    // An empty archive passes the integrity check but is refused afterwards, and its message
    // leaves the code line empty.
    EXPECT_EQ(reading.status, PackageStatus::ArchiveMissing);
    EXPECT_EQ(damagedPackageMessage(reading, "SampleSetup.exe").str(),
              "SampleSetup.exe\r\n\r\n安装程序已经损坏！无法安装，请重新下载！"s);

    // Without InstallData, a stored code of empty data passes the check and fails here.
    const PackageReading noData = readInstallPackage(bytesOf("<完整性校验>" + codeOf("") + "</完整性校验>"));
    EXPECT_EQ(noData.status, PackageStatus::ArchiveMissing);
    // A sound package gives an empty message.
    EXPECT_TRUE(damagedPackageMessage(readInstallPackage(buildInstallPackage(buildInstallData(sampleSettings()))),
                                      "SampleSetup.exe")
                    .empty());
}

TEST(PackageReader, EmptyTitlesAndTextsTakeTheirDefaults) {
    InstallSettings values = sampleSettings();
    values.licenceTitle = GbkText();
    values.licenceText = GbkText();
    values.installTitle = GbkText();
    values.installText = GbkText();
    const PackageReading reading = readInstallPackage(buildInstallPackage(buildInstallData(values)));
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    // Empty title and text sections read back as fixed default texts, not as empty ones.
    EXPECT_EQ(reading.settings.licenceTitle, GbkText("许可协议"));
    EXPECT_EQ(reading.settings.licenceText, GbkText("软件使用许可协议：无"));
    EXPECT_EQ(reading.settings.installTitle, GbkText("安装"));
    EXPECT_EQ(reading.settings.installText, GbkText("欢迎软件安装使用本软件"));
}

// InstallData written by hand: sections left out, repeated, or with zero bytes.
TEST(PackageReader, ReadsTextsUpToAZeroAndTakesTheFirstOccurrence) {
    // The archive holds the name's end tag: the name ends at the next end tag behind its start tag.
    const std::string data = section("安装程序文件", "zip</软件名称>") + section("许可协议内容", "\0rest"s) +
                             section("安装协议内容", "前\0后"s) + section("软件名称", "第一") +
                             section("软件名称", "第二");
    // A text stops at its first zero byte, so a licence text that starts with zero counts as empty
    // and takes its default. Of two name sections the first wins, and sections left out read as
    // empty or as their defaults.
    const PackageReading reading = readInstallPackage(packageOf(data, codeOf(data)));
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    const InstallSettings& s = reading.settings;
    EXPECT_EQ(asString(s.programArchive), "zip</软件名称>");
    EXPECT_EQ(s.licenceText, GbkText("软件使用许可协议：无"));  // the first byte is zero
    EXPECT_EQ(s.installText, GbkText("前"));
    EXPECT_EQ(s.softwareName, GbkText("第一"));
    EXPECT_EQ(s.licenceTitle, GbkText("许可协议"));
    EXPECT_EQ(s.installTitle, GbkText("安装"));
    EXPECT_TRUE(s.softwareIcon.empty());
    EXPECT_TRUE(s.coverPicture.empty());
    EXPECT_TRUE(s.runAfterCommand.empty());
    EXPECT_TRUE(s.killList.empty());
    EXPECT_TRUE(s.shortcutSpec.empty());
    EXPECT_TRUE(s.errorPageAddress.empty());
}

TEST(PackageReader, AValueHoldingTheEndTagOfTheInstallDataBreaksThePackage) {
    InstallSettings values = sampleSettings();
    values.licenceText = "正文</安装数据>更多";
    // The reader takes the InstallData up to the first "</安装数据>", so this value cuts the data
    // short and the code no longer matches.
    EXPECT_EQ(readInstallPackage(buildInstallPackage(buildInstallData(values))).status,
              PackageStatus::IntegrityMismatch);
}

// The reader takes a package in pieces of 16 KiB, searching and hashing each
// piece in one pass. Wherever the tags fall against the pieces' ends, it reads
// the sections and computes the code that the step-by-step reading gives
// (bytesBetween, then the code of what lies between).
TEST(PackageReader, ReadsTheSameWhereverTheTagsFallAgainstThePieces) {
    // The archive's end tag begins at 16384 - 20 + shift, the InstallData's
    // at 32768 - 20 + shift: each straddles a piece's end for some shifts.
    InstallSettings values = sampleSettings();
    values.programArchive = ByteSet();
    values.licenceText = GbkText();
    // rest is the data's size with an empty archive and licence text, so a licence text of 16398 -
    // rest bytes leaves only the archive's length, set by shift, to move the tags.
    const std::size_t rest = buildInstallData(values).size();
    values.licenceText = GbkText(std::string(16398 - rest, 'x').c_str());
    for (std::size_t shift = 0; shift < 40; ++shift) {
        values.programArchive = bytesOf(std::string(16340 + shift, 'z'));
        const ByteSet package = buildInstallPackage(buildInstallData(values));
        // findBytes gives a 1-based position, hence the + 1: with shift 0 the tag begins at byte
        // 32749 counted from 1.
        ASSERT_EQ(findBytes(package, bytesOf("</安装数据>")), static_cast<std::int32_t>(32768 - 20 + shift + 1));
        const PackageReading reading = readInstallPackage(package);
        ASSERT_EQ(reading.status, PackageStatus::Sound) << shift;
        expectSameSettings(reading.settings, values);
    }

    const std::string archive(16384 - 12, 'z');
    const std::string data = section("安装程序文件", archive) + section("软件名称", "名");
    const std::string sound = asString(packageOf(data, codeOf(data)));
    struct Case {
        const char* name;
        std::string package;
        PackageStatus status;
    };
    // The 16380-byte prefix puts the 10-byte "<安装数据>" across the end of the first piece. An end
    // tag before the start tag is ignored, a missing end tag fails the check, and a package with
    // no InstallData reads as ArchiveMissing even with archive bytes after it.
    const Case cases[] = {
        {"sound", sound, PackageStatus::Sound},
        {"its start tag straddles a piece's end", std::string(16380, 'y') + sound, PackageStatus::Sound},
        {"the InstallData's end tag also before its start", "</安装数据>" + sound, PackageStatus::Sound},
        {"no end tag of the InstallData", "<安装数据>" + data + "<完整性校验>" + codeOf(data) + "</完整性校验>",
         PackageStatus::IntegrityMismatch},
        {"no InstallData", "<完整性校验>" + codeOf("") + "</完整性校验>" + archive, PackageStatus::ArchiveMissing},
    };
    for (const Case& c : cases) {
        const ByteSet package = bytesOf(c.package);
        const ByteSet installData = bytesBetween(package, bytesOf("<安装数据>"), bytesOf("</安装数据>"));
        const PackageReading reading = readInstallPackage(package);
        EXPECT_EQ(reading.status, c.status) << c.name;
        // The computed and stored codes must equal what bytesBetween and computeIntegrityCode give
        // step by step.
        EXPECT_EQ(reading.computedCode, computeIntegrityCode(installData)) << c.name;
        EXPECT_EQ(reading.storedCode, bytesToText(bytesBetween(package, bytesOf("<完整性校验>"), bytesOf("</完整性校验>"))))
            << c.name;
        // For sound packages the sections must also match readSectionsAsStored with the defaults
        // applied.
        if (reading.status == PackageStatus::Sound) expectSameSettings(reading.settings, withDefaults(readSectionsAsStored(package)));
    }
}

struct ReadBackCase {
    const char* name;
    // A lambda without captures converts to this function pointer, so each row can carry its own
    // change.
    void (*change)(InstallSettings&);
    const char* expected;  // nullptr: every value reads back
};

TEST(PackageWriter, NamesTheSectionThatWouldNotReadBackAsWritten) {
    // Empty texts count as reading back because they take their defaults, but an empty archive
    // does not. A value holding a later section's start tag is blamed on that later section,
    // because the first such tag the reader meets lies inside the earlier value.
    const ReadBackCase cases[] = {
        {"sample", [](InstallSettings&) {}, nullptr},
        {"empty texts read back as their defaults",
         [](InstallSettings& s) { s.licenceTitle = s.installText = GbkText(); }, nullptr},
        {"no archive", [](InstallSettings& s) { s.programArchive = ByteSet(); }, "安装程序文件"},
        {"archive holding its own end tag",
         [](InstallSettings& s) { s.programArchive = bytesOf("PK</安装程序文件>rest"); }, "安装程序文件"},
        {"cover holding a later start tag", [](InstallSettings& s) { s.coverPicture = bytesOf("GIF89a<软件名称>x"); },
         "软件名称"},
        {"text holding the end of the install data", [](InstallSettings& s) { s.licenceText = "正文</安装数据>更多"; },
         "许可协议内容"},
        {"text holding the stored code's tag", [](InstallSettings& s) { s.errorPageAddress = "<完整性校验>"; },
         "安装出错打开指定网页"},
        {"uninstaller's signature holding its own end tag",
         [](InstallSettings& s) { s.uninstallerSignature = bytesOf("0\x82</卸载程序签名>\0\0"sv); }, "卸载程序签名"},
    };
    for (const ReadBackCase& c : cases) {
        InstallSettings values = sampleSettings();
        c.change(values);
        const char* section = sectionThatReadsBackWrongly(values);
        if (c.expected == nullptr) {
            // The message after << is built only when the check fails, and then section is not
            // null.
            EXPECT_EQ(section, nullptr) << c.name << ": " << section;
        } else {
            ASSERT_NE(section, nullptr) << c.name;
            EXPECT_STREQ(section, c.expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace onesetup

// Whole runs of the packer's commands on real files: pack then inspect gives
// back what went in, the same inputs give the same Setup.exe, verify tells
// sound from damaged, extract unpacks exactly the payload and nothing outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "core/little_endian.h"
#include "core/package.h"
#include "core/pe_image.h"
#include "core/pe_resources.h"
#include "packer/host/file_io.h"
#include "packer/commands/pack_command.h"
#include "packer/commands/setup_commands.h"
#include "packer/commands/winget_command.h"
#include "packer/tests/test_fixtures.h"
#include "packer/host/text_encoding.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using test::readFile;
using test::u8path;
using test::writeFile;

// The result of one command run: its return value and everything it wrote to each stream.
struct Output {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Runs a command with its two streams going to files, and reads them back.
Output capture(const fs::path& folder, const std::function<int(std::FILE*, std::FILE*)>& command) {
    Output result;
    {
        // Both OutputFile objects end with this block, so they are gone before the same paths are
        // reopened with fopen below.
        OutputFile touchOut(folder / "out.txt");
        OutputFile touchErr(folder / "err.txt");
    }
#ifdef _WIN32
    // On Windows a path's c_str() is a wide string, so the wide open is needed for non-ASCII
    // folder names.
    std::FILE* out = _wfopen((folder / "out.txt").c_str(), L"wb");
    std::FILE* err = _wfopen((folder / "err.txt").c_str(), L"wb");
#else
    std::FILE* out = std::fopen((folder / "out.txt").c_str(), "wb");
    std::FILE* err = std::fopen((folder / "err.txt").c_str(), "wb");
#endif
    // Both streams are closed before the files are read back, so whatever the command left
    // buffered reaches the files first.
    result.exitCode = command(out, err);
    std::fclose(out);
    std::fclose(err);
    result.out = readFile(folder / "out.txt");
    result.err = readFile(folder / "err.txt");
    return result;
}

// Written with LF breaks; the report is expected to hold it as withCrLf(licence).
const std::string licence = u8"软件许可协议\n第一条：本软件免费。\n第二条：“保留所有权利”。\n";

// The sample package with every setting given.
PackRequest fullRequest(const fs::path& folder, const fs::path& output) {
    // The manifest's licence.file names this file, which lies beside the manifest.
    writeFile(folder / "licence.txt", licence);
    PackRequest request;
    request.manifest = test::samplePackage(folder,
                                           u8R"(name = "示例软件"
error-page = "https://example.com/help?from=setup"
icon = "sample.ico"
cover = "cover.bmp"
run-after = 'Sample\Sample.exe --first-run'
kill = ["Sample.exe", "SampleTray.exe"]
[licence]
title = "示例软件 许可协议"
file = "licence.txt"
[install]
title = "安装 示例软件"
text = "欢迎安装。\n请选择文件夹。"
[shortcut]
target = 'Sample\Sample.exe'
name = "示例软件"
description = "启动示例软件"
)");
    // samplePackage's own keys come first; the later ones would repeat them.
    std::string manifest = readFile(*request.manifest);
    for (const char* repeated :
         {"name = \"Sample\"\n", "run-after = 'Sample\\Sample.exe'\n", "kill = \"Sample.exe\"\n"}) {
        // Each of these lines must appear verbatim in samplePackage's text; otherwise find gives
        // npos and erase throws std::out_of_range. Each is erased once.
        manifest.erase(manifest.find(repeated), std::string(repeated).size());
    }
    writeFile(*request.manifest, manifest);
    // A payload file with a non-ASCII name, so the entry listing, inspect's text and extract all
    // see a UTF-8 name.
    writeFile(folder / "payload" / "Sample" / u8path(u8"说明.txt"), u8"中文说明\r\n");
    request.stub = folder / "stub.exe";
    request.output = output;
    // Quiet, so a run that succeeds should leave the error stream empty, as pack checks.
    request.quiet = true;
    return request;
}

int pack(const PackRequest& request, const fs::path& folder) {
    // EXPECT rather than ASSERT on the error text, so the caller still gets the exit code and can
    // stop on it.
    const Output o = capture(folder, [&request](std::FILE* out, std::FILE* err) { return runPack(request, out, err); });
    EXPECT_EQ(o.err, "");
    return o.exitCode;
}

TEST(PackerSetup, InspectGivesBackWhatWasPacked) {
    const fs::path folder = freshFolder("setup-round-trip");
    const PackRequest request = fullRequest(folder, folder / "Setup.exe");
    ASSERT_EQ(pack(request, folder), 0);

    // The report is built from the file's bytes; reportJson gives its JSON text, which is parsed
    // back here to reach single fields.
    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    const nlohmann::json json = nlohmann::json::parse(reportJson(report));
    EXPECT_EQ(json["integrity"], "ok");
    // An intact file's stored integrity code equals the one computed again, and the code is 54
    // characters long.
    EXPECT_EQ(json["storedCode"], json["computedCode"]);
    EXPECT_EQ(json["storedCode"].get<std::string>().size(), 54u);
    const nlohmann::json& s = json["settings"];
    EXPECT_EQ(s["softwareName"], u8"示例软件");
    EXPECT_EQ(s["licenceTitle"], u8"示例软件 许可协议");
    // The licence keeps its text but every break becomes CRLF.
    EXPECT_EQ(s["licenceText"], withCrLf(licence));
    EXPECT_EQ(s["installTitle"], u8"安装 示例软件");
    EXPECT_EQ(s["installText"], u8"欢迎安装。\r\n请选择文件夹。");
    EXPECT_EQ(s["runAfterCommand"], "Sample\\Sample.exe --first-run");
    // The report spells KillList and ShortcutSpec with a capital first letter, unlike the other
    // keys; the checks use the names as they stand.
    EXPECT_EQ(s["KillList"], "Sample.exe,SampleTray.exe");
    EXPECT_EQ(s["ShortcutSpec"], u8"Sample\\Sample.exe|示例软件|启动示例软件");
    EXPECT_EQ(s["errorPageAddress"], "https://example.com/help?from=setup");
    // Icon and cover are stored as the files' bytes, so their sizes equal the fixtures' sizes.
    EXPECT_EQ(s["softwareIcon"]["size"], test::iconFile().size());
    EXPECT_EQ(s["softwareIcon"]["format"], "icon");
    EXPECT_EQ(s["coverPicture"]["size"], test::bmpFile(4, 6).size());
    EXPECT_EQ(s["coverPicture"]["format"], "BMP");
    // The archive's size is compared with what the report itself read, not a fixed number.
    EXPECT_EQ(s["programArchive"]["size"], report.settings.programArchive.size());
    EXPECT_TRUE(json["uninstall"].is_null());

    // The entries are the payload folder's, folders first, with their sizes.
    std::vector<std::string> names;
    // The expected order is byte order of the names: "Sample/Sample.exe" comes before
    // "Sample/logs/" because 'S' sorts below 'l', and the UTF-8 name sorts last. Folder names end
    // in "/".
    for (const auto& e : json["entries"]) names.push_back(e["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Sample/", "Sample/Sample.exe", "Sample/logs/", "Sample/readme.txt",
                                               u8"Sample/说明.txt"}));
    EXPECT_EQ(json["entries"][1]["size"], test::minimalPeImage().size());
    EXPECT_EQ(json["entries"][0]["attributes"], 0x90);
    EXPECT_EQ(json["entries"][3]["size"], 8);
    // The switches a publisher can pass on to administrators.
    std::vector<std::string> switches;
    for (const auto& e : json["installerSwitches"]) switches.push_back(e["switch"]);
    // The switches in the order the report lists them; two take a file or folder after "=".
    EXPECT_EQ(switches, (std::vector<std::string>{"/S", "/RUN", "/NORUN", "/NOSHORTCUT", "/ALLOWDOWNGRADE", "/LOG=<file>",
                                                  "/D=<folder>", "/DIR=<folder>", "/?"}));
    // And what each exit code of a silent install means, with winget's word for it.
    ASSERT_EQ(json["exitCodes"].size(), 9u);
    EXPECT_EQ(json["exitCodes"][8]["winget"], "downgrade");
    EXPECT_EQ(json["exitCodes"][6]["code"], 6);
    EXPECT_EQ(json["exitCodes"][6]["winget"], "diskFull");
    EXPECT_TRUE(json["uninstallEntry"].is_null());  // no uninstall section, no entry

    // And the text form says the same to a person.
    const Output text = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runInspect(folder / "Setup.exe", false, out, err);
    });
    EXPECT_EQ(text.exitCode, 0);
    // The text form pads each label to 18 characters, so "integrity" is followed by nine spaces
    // and its value starts at column 19.
    EXPECT_NE(text.out.find("integrity         ok"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(u8"softwareName      示例软件"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(u8"Sample/说明.txt"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  /D=<folder>   install below that folder"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  6             not enough free space"), std::string::npos) << text.out;
}

TEST(PackerSetup, InspectShowsTheUninstallSection) {
    const fs::path folder = freshFolder("setup-uninstall");
    PackRequest request = fullRequest(folder, folder / "Setup.exe");
    std::string manifest = readFile(*request.manifest);
    // The uninstaller's folder is the payload's one folder, so the name is
    // that folder's; the list of installed programs shows the display name.
    manifest.replace(manifest.find(u8"name = \"示例软件\""), std::string(u8"name = \"示例软件\"").size(), "name = \"Sample\"");
    // The uninstall table is appended after the shortcut table, the last one in the manifest; url
    // is not given.
    manifest += u8"[uninstall]\ndisplay-name = \"示例软件\"\npublisher = \"示例公司\"\nversion = \"1.2.3\"\n";
    writeFile(*request.manifest, manifest);
    ASSERT_EQ(pack(request, folder), 0);

    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    EXPECT_EQ(report.integrity, Integrity::Ok);
    const nlohmann::json json = nlohmann::json::parse(reportJson(report));
    EXPECT_EQ(json["uninstall"]["displayName"], u8"示例软件");
    EXPECT_EQ(json["uninstall"]["publisher"], u8"示例公司");
    EXPECT_EQ(json["uninstall"]["version"], "1.2.3");
    // A key that is not given shows as an empty string, not as null.
    EXPECT_EQ(json["uninstall"]["url"], "");
    const Output text = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runInspect(folder / "Setup.exe", false, out, err);
    });
    EXPECT_NE(text.out.find(u8"uninstall         display-name=示例软件\n"), std::string::npos) << text.out;
    // The entry's key name is the software name, Sample, not the display name.
    EXPECT_NE(text.out.find(u8"entry key name    Sample (winget's ProductCode)"), std::string::npos) << text.out;

    // What a deployment tool needs: the entry, its view and scope, and the
    // file's SHA-256.
    const Output asJson = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        // With true, inspect writes JSON to its output stream instead of text.
        return runInspect(folder / "Setup.exe", true, out, err);
    });
    const nlohmann::json facts = nlohmann::json::parse(asJson.out);
    EXPECT_EQ(facts["uninstallEntry"]["keyName"], "Sample");
    EXPECT_EQ(facts["uninstallEntry"]["key"], "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample");
    EXPECT_EQ(facts["uninstallEntry"]["view"], "64-bit");
    // Without a given scope the entry is expected in the machine-wide scope and the 64-bit view.
    EXPECT_EQ(facts["uninstallEntry"]["scope"], "machine");
    // (The hash itself is checked against sha256sum in the host tools' tests.)
    EXPECT_EQ(facts["sha256"].get<std::string>().size(), 64u);
}

// What Explorer shows of Setup.exe: the icon and the version resource the
// packer wrote into the stub, read back from the file; the stub still
// recognised, the checksum the whole file's.
struct ResourceCase {
    // Used as the SCOPED_TRACE text, so a failure names its case.
    const char* label;
    std::string manifest;                              // added to the sample package's
    std::vector<std::pair<int, int>> iconSizes;        // of the file's icon group
    std::string fileVersion, productVersion;           // the fixed numbers
    std::map<std::string, std::string> strings;        // the table of texts, as UTF-8
};

TEST(PackerSetup, WritesTheIconAndVersionIntoTheStubsResources) {
    const ResourceCase cases[] = {
        {"icon alone: version from the defaults", "icon = \"sample.ico\"\n", {{16, 16}}, "0.0.0.0", "0.0.0.0",
         {{"ProductName", "Sample"}, {"FileDescription", u8"Sample 安装程序"}, {"OriginalFilename", "Setup.exe"}}},
        {"defaults from the uninstall entry",
         u8"icon = \"sample.ico\"\n[uninstall]\nversion = \"2.5\"\npublisher = \"示例公司\"\n",
         {{16, 16}},
         "2.5.0.0",
         "2.5.0.0",
         {{"CompanyName", u8"示例公司"},
          {"FileDescription", u8"Sample 安装程序"},
          {"FileVersion", "2.5"},
          {"ProductName", "Sample"},
          {"ProductVersion", "2.5"},
          {"OriginalFilename", "Setup.exe"}}},
        {"version table alone keeps the stub's icon",
         u8"[version]\nproduct-name = \"示例 😀\"\nproduct-version = \"1.2.3.4\"\nfile-version = \"7\"\n"
         u8"company = \"C\"\ncopyright = \"© 2026\"\ndescription = \"D\"\n",
         {},
         "7.0.0.0",
         "1.2.3.4",
         {{"CompanyName", "C"},
          {"FileDescription", "D"},
          {"FileVersion", "7"},
          {"LegalCopyright", u8"© 2026"},
          {"ProductName", u8"示例 😀"},
          {"ProductVersion", "1.2.3.4"},
          {"OriginalFilename", "Setup.exe"}}},
    };
    for (const ResourceCase& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path folder = freshFolder("setup-resources");
        PackRequest request;
        request.manifest = test::samplePackage(folder, c.manifest);
        request.stub = folder / "stub.exe";
        request.output = folder / "Setup.exe";
        request.quiet = true;
        ASSERT_EQ(pack(request, folder), 0);

        const ByteSet file = readWholeFile(request.output);
        const SetupReport report = examineSetup(file);
        EXPECT_EQ(report.integrity, Integrity::Ok);
        // The stub is still recognised after its resources were rewritten.
        EXPECT_EQ(report.stubProblem, std::nullopt);
        EXPECT_EQ(report.resources.problem, "");
        EXPECT_EQ(report.resources.iconSizes, c.iconSizes);
        ASSERT_TRUE(report.resources.version);
        EXPECT_EQ(formatVersionNumber(report.resources.version->fileVersion), c.fileVersion);
        EXPECT_EQ(formatVersionNumber(report.resources.version->productVersion), c.productVersion);
        std::map<std::string, std::string> strings;
        // The version texts are stored as UTF-16 and converted to UTF-8 to compare with the case's
        // map.
        for (const auto& [key, value] : report.resources.version->strings)
            strings[utf16ToUtf8(key)] = utf16ToUtf8(value);
        EXPECT_EQ(strings, c.strings);
        // The checksum covers the package appended behind the stub.
        const std::size_t checksumField = 0x44 + 20 + 64;
        // The stored four bytes, read little-endian, must equal the checksum computed over the
        // finished file, stub and package together.
        EXPECT_EQ(readLe32(file.data() + checksumField), peChecksumOf(file, checksumField));
        // The fixture's own RCDATA resource is kept.
        std::string problem;
        const auto resources = readPeResources(file, problem);
        ASSERT_TRUE(resources) << problem;
        // Exactly one resource of type 10 remains: the fixture's own is neither lost nor doubled.
        EXPECT_EQ(std::count_if(resources->begin(), resources->end(),
                                [](const Resource& r) { return r.type == ResourceId::of(10); }),
                  1);
    }
}

TEST(PackerSetup, WithoutIconOrVersionTheStubIsWrittenAsItIs) {
    const fs::path folder = freshFolder("setup-plain-stub");
    PackRequest request;
    request.manifest = test::samplePackage(folder);
    request.stub = folder / "stub.exe";
    request.output = folder / "Setup.exe";
    request.quiet = true;
    ASSERT_EQ(pack(request, folder), 0);
    const std::string setup = readFile(request.output);
    // The output begins with the stub's exact bytes; the package follows them.
    EXPECT_TRUE(setup.substr(0, test::minimalPeImage().size()) == test::minimalPeImage());
}

TEST(PackerSetup, InspectShowsTheIconAndVersion) {
    const fs::path folder = freshFolder("setup-inspect-resources");
    PackRequest request;
    request.manifest = test::samplePackage(folder, "icon = \"sample.ico\"\n[version]\nproduct-version = \"1.2\"\n");
    request.stub = folder / "stub.exe";
    request.output = folder / "Setup.exe";
    request.quiet = true;
    ASSERT_EQ(pack(request, folder), 0);
    const nlohmann::json json = nlohmann::json::parse(reportJson(examineSetup(readWholeFile(request.output))));
    // The icon is listed as width and height objects, one per image in its group.
    EXPECT_EQ(json["resources"]["icon"], nlohmann::json::parse(R"([{"width": 16, "height": 16}])"));
    EXPECT_EQ(json["resources"]["version"]["productVersion"], "1.2.0.0");
    EXPECT_EQ(json["resources"]["version"]["strings"]["ProductVersion"], "1.2");
    // A report with no resource problem holds an empty string, which the JSON writes as null.
    EXPECT_TRUE(json["resources"]["problem"].is_null());
    const Output text = capture(folder, [&request](std::FILE* out, std::FILE* err) {
        return runInspect(request.output, false, out, err);
    });
    // The icon line and version line are expected next to each other in this order, each padded
    // like the other labels.
    EXPECT_NE(text.out.find("icon              16x16\nversion           file 1.2.0.0, product 1.2.0.0\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(u8"  FileDescription   Sample 安装程序\n"), std::string::npos) << text.out;
}

// What a file's texts hold reaches the terminal escaped: an escape sequence
// in its version information or its settings cannot recolour or retitle it.
TEST(PackerSetup, InspectEscapesControlCharactersTheFileHolds) {
    const fs::path folder = freshFolder("setup-inspect-control");
    PackRequest request;
    request.manifest = test::samplePackage(folder, "[version]\nproduct-version = \"1.2\"\n");
    request.stub = folder / "stub.exe";
    request.output = folder / "Setup.exe";
    request.quiet = true;
    ASSERT_EQ(pack(request, folder), 0);
    // The version texts "1.2" become ESC ] 2 (a terminal's title sequence), in UTF-16.
    std::string file = readFile(request.output);
    // "1.2" in UTF-16 little-endian with its terminating zero unit, 8 bytes; the replacement has
    // the same length, so no offset or size in the file shifts.
    const std::string version("1\0.\0002\0\0\0", 8);
    const std::string hostile("\x1b\0]\0002\0\0\0", 8);
    // After a replacement the bytes at at no longer match, so searching again from at moves on;
    // every copy, in the file version and product version texts alike, is replaced.
    for (std::size_t at = file.find(version); at != std::string::npos; at = file.find(version, at))
        file.replace(at, version.size(), hostile);
    // At least one copy was found and replaced; otherwise the checks below would prove nothing.
    ASSERT_NE(file.find("\x1b\0]\0"), std::string::npos);
    writeFile(folder / "hostile.exe", file);
    const Output text = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runInspect(folder / "hostile.exe", false, out, err);
    });
    // No raw ESC reaches the text output; it appears as \x1B, with upper-case hex digits.
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  ProductVersion    \\x1B]2\n"), std::string::npos) << text.out;
    const Output json = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runInspect(folder / "hostile.exe", true, out, err);
    });
    // The JSON keeps the real character, since JSON's own escaping already stops it from acting on
    // a terminal.
    EXPECT_EQ(nlohmann::json::parse(json.out)["resources"]["version"]["strings"]["ProductVersion"], "\x1b]2");

    // A setting's text and an entry's name: ESC [ 31 m, and DEL.
    InstallSettings settings;
    // ESC [ 31 m and DEL in the software name; the text form is expected to show both as \x
    // escapes and keep the other characters.
    settings.softwareName = GbkText("App\x1b[31m\x7f");
    // An installer image made straight from these settings, without running pack.
    writeFile(folder / "hostile-settings.exe", test::setupImage(settings));
    const Output settingsText = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runInspect(folder / "hostile-settings.exe", false, out, err);
    });
    EXPECT_EQ(settingsText.out.find('\x1b'), std::string::npos) << settingsText.out;
    EXPECT_NE(settingsText.out.find("softwareName      App\\x1B[31m\\x7F\n"), std::string::npos) << settingsText.out;
}

TEST(PackerSetup, SameInputsGiveTheSameSetupExe) {
    const fs::path folder = freshFolder("setup-reproducible");
    PackRequest first = fullRequest(folder, folder / "first.exe");
    // The output's name is an input too: it is the version resource's OriginalFilename.
    fs::create_directories(folder / "second");
    PackRequest second = first;
    // A different folder but the same file name, so OriginalFilename is equal and any difference
    // must come from somewhere else.
    second.output = folder / "second" / "first.exe";
    // One compression thread against the first request's setting: the bytes must not depend on the
    // thread count.
    second.compression.threads = 1;
    ASSERT_EQ(pack(first, folder), 0);
    ASSERT_EQ(pack(second, folder), 0);
    // The two files are compared byte for byte.
    EXPECT_TRUE(readFile(first.output) == readFile(second.output));

    // A Setup.exe written into the payload folder is not packed into the next one.
    PackRequest inside = first;
    inside.output = folder / "payload" / "Setup.exe";
    // The first run finds no Setup.exe in the payload; the second finds the one the first wrote,
    // and equal bytes show that it was left out.
    ASSERT_EQ(pack(inside, folder), 0);
    const std::string once = readFile(inside.output);
    ASSERT_EQ(pack(inside, folder), 0);
    EXPECT_TRUE(readFile(inside.output) == once);
}

TEST(PackerSetup, VerifyTellsSoundFromDamaged) {
    const fs::path folder = freshFolder("setup-verify");
    ASSERT_EQ(pack(fullRequest(folder, folder / "Setup.exe"), folder), 0);
    const std::string sound = readFile(folder / "Setup.exe");
    // The package's icon went into the stub's resources: the stub grew.
    const std::size_t stubSize = examineSetup(test::bytesOf(sound)).block.overlayOffset;
    // The byte flipped below lies 308 bytes past the end of the stub.
    const std::size_t packageAt = stubSize + 8;

    InstallSettings brokenData;
    // 44 bytes of 'x', which do not begin like a ZIP file.
    brokenData.programArchive = test::bytesOf(std::string(44, 'x'));
    // A copy of the intact file's archive, so only the one bit flipped below differs.
    std::string archive = std::string(examineSetup(test::bytesOf(sound)).settings.programArchive.asStringView());
    archive[105] = static_cast<char>(archive[105] ^ 0x20);  // inside Sample/Sample.exe's deflate data
    InstallSettings damagedArchive;
    damagedArchive.programArchive = test::bytesOf(archive);

    std::string changed = sound;
    // Flipping the lowest bit of one byte inside the package must be caught by the integrity code.
    changed[packageAt + 300] = static_cast<char>(changed[packageAt + 300] ^ 1);
    // Each case gives an image, the exit code expected and a text expected in the output: cut
    // short drops the last 100 bytes, bare stub has nothing appended, and another program's stub
    // puts the intact package behind a stub that is not the installer's.
    const struct {
        const char* label;
        std::string image;
        int exitCode;
        const char* message;
    } cases[] = {
        {"sound", sound, 0, "ok: "},
        {"one byte changed", changed, 1, "the integrity code does not match: stored "},
        {"cut short", sound.substr(0, sound.size() - 100), 1, "announces more bytes than the file holds"},
        {"bare stub", test::minimalPeImage(), 1, "no package: nothing follows the executable's sections"},
        {"not a program", "plain text", 1, "not a Windows executable"},
        {"no archive", test::setupImage(InstallSettings()), 1, "the archive section is empty"},
        {"not a ZIP", test::setupImage(brokenData), 1, "the archive does not start like a ZIP file"},
        {"damaged data", test::setupImage(damagedArchive), 1, "the archive is damaged"},
        {"another program's stub", test::minimalPeImage("") + sound.substr(stubSize), 1,
         "the program the package follows is a Windows program but not the onesetup installer stub"},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same Case.exe.
        writeFile(folder / "Case.exe", c.image);
        const Output o = capture(
            folder, [&folder](std::FILE* out, std::FILE* err) { return runVerify(folder / "Case.exe", out, err); });
        EXPECT_EQ(o.exitCode, c.exitCode) << c.label << "\n" << o.err;
        // The two streams are searched together, since "ok: " goes to the output stream and errors
        // to the error stream.
        EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << c.label << ":\n" << o.out << o.err;
    }
}

TEST(PackerSetup, InspectReportsAMismatchAndAMissingPackage) {
    const fs::path folder = freshFolder("setup-inspect-damaged");
    ASSERT_EQ(pack(fullRequest(folder, folder / "Setup.exe"), folder), 0);
    std::string image = readFile(folder / "Setup.exe");
    // The tag at index 10 of settingsInOrder precedes the software name; byte 20 after its start
    // is inside the name's value.
    const std::size_t name = image.find(startTag(tags::settingsInOrder[10]).asStringView());
    image[name + 20] = 'X';  // inside the software name
    const SetupReport changed = examineSetup(test::bytesOf(image));
    const nlohmann::json json = nlohmann::json::parse(reportJson(changed));
    EXPECT_EQ(json["integrity"], "mismatch");
    EXPECT_NE(json["storedCode"], json["computedCode"]);
    // Despite the mismatch, the sections are still read and reported as they are stored, and the
    // entries are still listed.
    EXPECT_EQ(json["settings"]["KillList"], "Sample.exe,SampleTray.exe");  // the sections as stored
    EXPECT_EQ(json["entries"].size(), 5u);

    // Bytes that are no GBK character, in the stored code, a setting and an
    // entry's name: the report stays JSON and keeps them as \xNN.
    std::string damaged = readFile(folder / "Setup.exe");
    const std::size_t code = damaged.find(startTag(tags::integrityCheck).asStringView());
    ASSERT_NE(code, std::string::npos);
    // The byte two places after the code's start tag becomes 0xFF, which is no GBK character.
    damaged[code + startTag(tags::integrityCheck).size() + 2] = '\xFF';
    const std::size_t nameValue = name + startTag(tags::settingsInOrder[10]).size();
    damaged[nameValue] = '\x81';  // a lead byte, then a byte that cannot follow one
    damaged[nameValue + 1] = ' ';
    const nlohmann::json escaped = nlohmann::json::parse(reportJson(examineSetup(test::bytesOf(damaged))));
    EXPECT_EQ(escaped["integrity"], "mismatch");
    EXPECT_NE(escaped["storedCode"].get<std::string>().find("\\xFF"), std::string::npos) << escaped["storedCode"];
    // The first two bytes of the name, one character, became 0x81 and a space: 0x81 shows as \x81,
    // the space is kept, and the rest of the name follows unchanged.
    EXPECT_EQ(escaped["settings"]["softwareName"], u8"\\x81 例软件");
    InstallSettings oddName;
    // An entry name holding bytes 0xFF and 0xFE, which are no GBK character; the report shows them
    // as \xFF\xFE and the JSON still parses.
    test::writeZip(folder / "odd.zip", {{"a\xFF\xFE.txt", "x"}});
    oddName.programArchive = readWholeFile(folder / "odd.zip");
    const nlohmann::json odd =
        nlohmann::json::parse(reportJson(examineSetup(test::bytesOf(test::setupImage(oddName)))));
    EXPECT_EQ(odd["entries"][0]["name"], "a\\xFF\\xFE.txt");

    // The bare stub has no package: integrity is "absent", package is null and the entries are an
    // empty array.
    const nlohmann::json bare = nlohmann::json::parse(reportJson(examineSetup(test::bytesOf(test::minimalPeImage()))));
    EXPECT_EQ(bare["integrity"], "absent");
    EXPECT_TRUE(bare["package"].is_null());
    EXPECT_TRUE(bare["entries"].empty());
}

TEST(PackerSetup, ExtractUnpacksThePayloadWithItsTimes) {
    const fs::path folder = freshFolder("setup-extract");
    const PackRequest request = fullRequest(folder, folder / "Setup.exe");
    // A fixed modification time, in seconds, set before packing so that the archive stores it.
    setWriteTime(folder / "payload" / "Sample" / "readme.txt", 1500000000);
    ASSERT_EQ(pack(request, folder), 0);
    const Output o = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runExtract(folder / "Setup.exe", folder / "out", false, out, err);
    });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Five entries, the two folders counted with the three files.
    EXPECT_NE(o.out.find("extracted 5 entries"), std::string::npos) << o.out;
    for (const char* name : {"Sample/Sample.exe", "Sample/readme.txt", u8"Sample/说明.txt"}) {
        EXPECT_TRUE(readFile(folder / "out" / u8path(name)) == readFile(folder / "payload" / u8path(name))) << name;
    }
    // The empty folder Sample/logs is created too.
    EXPECT_TRUE(fs::is_directory(folder / "out" / "Sample" / "logs"));
    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    // Index 3 is Sample/readme.txt in the listing's order.
    EXPECT_EQ(report.listing.entries[3].writeTime, 1500000000);
    // Extraction gives the file the time stored in the archive, so it equals the source file's
    // time.
    EXPECT_EQ(fs::last_write_time(folder / "out" / "Sample" / "readme.txt"),
              fs::last_write_time(folder / "payload" / "Sample" / "readme.txt"));
}

// A file whose data do not match their CRC-32 is named, and left neither
// under its own name nor under a temporary one.
TEST(PackerSetup, ExtractOfADamagedEntryNamesItAndLeavesNothingOfIt) {
    const fs::path folder = freshFolder("setup-extract-damaged");
    test::writeZip(folder / "damaged.zip",
                   {{"Sample/", "", true}, {"Sample/first.txt", "first"}, {"Sample/second.txt", "second file"}});
    std::string archive = readFile(folder / "damaged.zip");
    // The entry's bytes stand verbatim in the archive, so flipping one bit of them breaks its
    // CRC-32 while the ZIP structure stays readable.
    archive[archive.find("second file")] ^= 1;
    InstallSettings settings;
    settings.programArchive = test::bytesOf(archive);
    writeFile(folder / "Damaged.exe", test::setupImage(settings));

    const Output o = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runExtract(folder / "Damaged.exe", folder / "out", false, out, err);
    });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("(Sample/second.txt)"), std::string::npos) << o.err;
    // The entry before the damaged one is still extracted in full.
    EXPECT_TRUE(readFile(folder / "out" / "Sample" / "first.txt") == "first");
    std::vector<std::string> left;
    // Listing the folder shows that no temporary file of the damaged entry is left behind.
    for (const auto& e : fs::directory_iterator(folder / "out" / "Sample"))
        left.push_back(pathToUtf8(e.path().filename()));
    EXPECT_EQ(left, std::vector<std::string>{"first.txt"});
}

TEST(PackerSetup, ExtractRefusesNamesOutsideTheFolderAndWritesNothing) {
    const fs::path folder = freshFolder("setup-extract-traversal");
    // On Windows a part that names a drive replaces the whole path it is joined to.
    test::writeZip(folder / "evil.zip", {{"a.txt", "fine"},
                                         {"../evil.txt", "outside"},
                                         {"sub/../../evil2.txt", "outside"},
                                         {"sub/", ""},
                                         {"sub/C:evil.txt", "outside"}});
    InstallSettings settings;
    settings.programArchive = readWholeFile(folder / "evil.zip");
    writeFile(folder / "Evil.exe", test::setupImage(settings));

    const Output o = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        // The output folder does not exist yet, so any directory found afterwards would show that
        // something was written.
        return runExtract(folder / "Evil.exe", folder / "inner" / "out", false, out, err);
    });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("the entry \"../evil.txt\" would be written outside the folder"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the entry \"sub/../../evil2.txt\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the entry \"sub/C:evil.txt\""), std::string::npos) << o.err;
    // No part of inner exists, so the harmless a.txt was not written either: names are checked
    // before extraction writes anything.
    EXPECT_FALSE(fs::exists(folder / "inner"));
    EXPECT_FALSE(fs::exists(folder / "evil.txt"));
}

// A folder of the archive's paths that is already there as a link: the entry
// is refused by name and nothing is written where the link leads.
TEST(PackerSetup, ExtractNeverWritesThroughALink) {
    const fs::path folder = freshFolder("setup-extract-link");
    test::writeZip(
        folder / "linked.zip",
        {{"Sample/", "", true}, {"Sample/a.txt", "a"}, {"Sample/sub/", "", true}, {"Sample/sub/c.txt", "c"}});
    InstallSettings settings;
    settings.programArchive = readWholeFile(folder / "linked.zip");
    writeFile(folder / "Linked.exe", test::setupImage(settings));
    // A folder outside the output, holding a c.txt with different content from the archive's.
    fs::create_directories(folder / "outside");
    writeFile(folder / "outside" / "c.txt", "outside");
    fs::create_directories(folder / "out" / "Sample");
    // Sample/sub already exists as a link to that folder before extraction starts.
    ASSERT_TRUE(test::makeLink(folder / "out" / "Sample" / "sub", folder / "outside"));

    const Output o = capture(folder, [&folder](std::FILE* out, std::FILE* err) {
        return runExtract(folder / "Linked.exe", folder / "out", false, out, err);
    });
    EXPECT_EQ(o.exitCode, 1);
    // The refusal names the folder entry at which the link was met.
    EXPECT_NE(o.err.find("the entry \"Sample/sub/\" meets a link"), std::string::npos) << o.err;
    EXPECT_EQ(readFile(folder / "outside" / "c.txt"), "outside");
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(folder / "outside")) outside.push_back(pathToUtf8(e.path().filename()));
    // The linked folder still holds only its own file, and that file is unchanged.
    EXPECT_EQ(outside, std::vector<std::string>{"c.txt"});
}

// Every file the packer writes is made without following a link at its
// temporary name or its final one: a link planted there (by another user of
// a shared folder) is an error, and what it leads to stays as it was.
TEST(PackerSetup, OutputsAreNeverWrittenThroughALink) {
#ifdef _WIN32
    // The process id is part of the temporary names, as the cases below spell them:
    // "<name>.part-<pid>.tmp". Knowing it lets the test plant a link at the exact temporary name.
    const std::string pid = std::to_string(GetCurrentProcessId());
#else
    const std::string pid = std::to_string(getpid());
#endif
    const fs::path folder = freshFolder("setup-output-links");
    PackRequest request = fullRequest(folder, folder / "Setup.exe");
    // An uninstall table and a [winget] table, so the same package also serves the runWinget case.
    request.manifest = test::samplePackage(folder, "[uninstall]\npublisher = \"Example Publisher\"\nversion = \"1.0\"\n"
                                                   "[winget]\nlicense = \"MIT\"\nshort-description = \"A sample\"\n");
    // The package is made in its own folder, so the links planted later do not touch it.
    request.output = folder / "made" / "Setup.exe";
    fs::create_directories(folder / "made");
    ASSERT_EQ(pack(request, folder), 0);
    const fs::path made = request.output;

    struct Case {
        const char* label;
        fs::path link;  // planted before the command runs
        std::function<int(std::FILE*, std::FILE*)> command;
    };
    const fs::path out = folder / "out";
    const fs::path packed = folder / "Setup.exe";
    PackRequest again = request;
    again.output = packed;
    // runWinget reads made/Setup.exe and the manifest and is to write Example.App.yaml below the
    // manifests folder.
    WingetRequest winget{made, "Example.App", "https://example.com/Setup.exe", folder / "manifests", request.manifest};
    const Case cases[] = {
        {"pack's temporary file", folder / ("Setup.exe.part-" + pid + ".tmp"),
         [&](std::FILE* o, std::FILE* e) { return runPack(again, o, e); }},
        {"pack's output", packed, [&](std::FILE* o, std::FILE* e) { return runPack(again, o, e); }},
        {"extract's temporary file", out / "Sample" / ("readme.txt.part-" + pid + ".tmp"),
         [&](std::FILE* o, std::FILE* e) { return runExtract(made, out, true, o, e); }},
        {"winget's file", folder / "manifests" / "Example.App.yaml",
         [&](std::FILE* o, std::FILE* e) { return runWinget(winget, o, e); }},
        {"a whole file written at once", folder / "whole.txt",
         [&](std::FILE*, std::FILE* e) {
             // writeWholeFile reports by throwing PackerError; the lambda turns that into exit
             // code 1 and an error line, the form the checks below expect.
             try {
                 writeWholeFile(folder / "whole.txt", "written");
                 return 0;
             } catch (const PackerError& error) {
                 std::fprintf(e, "error: %s\n", error.what());
                 return 1;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        // Clears what an earlier case extracted or wrote, so each command meets only the one link
        // planted for it.
        fs::remove_all(out, ec);
        fs::remove_all(folder / "manifests", ec);
        fs::create_directories(c.link.parent_path());
        // The victim is written again before each case, so its check never depends on the case
        // before.
        writeFile(folder / "victim.txt", "victim");
        ASSERT_TRUE(test::makeLink(c.link, folder / "victim.txt"));
        const Output o = capture(folder, c.command);
        EXPECT_EQ(o.exitCode, 1) << o.out;
        EXPECT_NE(o.err.find("link"), std::string::npos) << o.err;
        EXPECT_EQ(readFile(folder / "victim.txt"), "victim");
        // The link is removed so that the next case's command does not meet it.
        fs::remove(c.link, ec);
    }
}

// Errors about an output name the file and its folder, not the temporary name.
TEST(PackerSetup, AnOutputThatCannotBeWrittenNamesItsFolder) {
    const fs::path folder = freshFolder("setup-output-folder");
    PackRequest request = fullRequest(folder, folder / "Setup.exe");
    // A folder where the output would go: the move into place fails.
    fs::create_directories(folder / "Setup.exe");
    const Output o = capture(folder, [&request](std::FILE* out, std::FILE* err) { return runPack(request, out, err); });
    EXPECT_EQ(o.exitCode, 1);
    // The message names the output's file name and its folder as UTF-8.
    EXPECT_NE(o.err.find("cannot write Setup.exe in the folder " + pathToUtf8(folder)), std::string::npos) << o.err;
    // The temporary file's name does not appear in the error text.
    EXPECT_EQ(o.err.find(".tmp"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace onesetup

// Reading the manifest and letting options override it.
#include "packer/manifest/manifest.h"

#include <gtest/gtest.h>

#include "packer/manifest/setting_values.h"
#include "packer/tests/test_fixtures.h"

namespace onesetup {
namespace {

using test::freshFolder;
using test::writeFile;

Manifest readText(const std::string& name, const std::string& toml, Findings& findings) {
    const auto folder = freshFolder(name);
    writeFile(folder / "setup.toml", toml);
    return readManifest(folder / "setup.toml", findings);
}

std::string messages(const Findings& findings) {
    std::string all;
    for (const Finding& f : findings.all()) all += f.message + "\n";
    return all;
}

TEST(PackerManifest, ReadsEveryKeyWithItsLineAndFolder) {
    Findings findings;
    // Every key the manifest knows except archive appears once here, with non-ASCII text in names,
    // titles and body text.
    const Manifest m = readText("manifest-every-key",
                                u8R"(name = "示例软件"
error-page = "https://example.com/help"
files = "payload"
icon = "art/sample.ico"
cover = "art/cover.png"
run-after = 'Sample\Sample.exe --first'
kill = ["Sample.exe", "SampleTray.exe"]

[licence]
title = "许可协议"
file = "licence.txt"

[install]
title = "安装"
text = """
欢迎。"""

[shortcut]
target = 'Sample\Sample.exe'
name = "示例"
description = "示例软件"
)",
                                findings);
    ASSERT_TRUE(findings.empty()) << messages(findings);
    // The fourteen keys above give one value each; archive is the only setting left out, because
    // files already names the payload.
    EXPECT_EQ(m.values.size(), 15u - 1);  // all but archive
    EXPECT_EQ(m.find(Setting::Name)->value, u8"示例软件");
    // A TOML array of names is kept as one comma-joined string, which is why a name that itself
    // holds a comma is refused in the next test.
    EXPECT_EQ(m.find(Setting::Kill)->value, "Sample.exe,SampleTray.exe");
    // The single-quoted TOML literal keeps its backslash as written; the C++ literal needs "\\"
    // for that same single byte.
    EXPECT_EQ(m.find(Setting::RunAfter)->value, "Sample\\Sample.exe --first");
    // The multi-line basic string drops the line break that follows its opening quotes, so the
    // value starts with the first character of the next line.
    EXPECT_EQ(m.find(Setting::InstallText)->value, u8"欢迎。");
    // licence.file feeds the LicenceText setting: fromFile is set, and key records the dotted name
    // as written in the manifest rather than the setting's name.
    const SettingValue& licence = *m.find(Setting::LicenceText);
    EXPECT_TRUE(licence.fromFile);
    EXPECT_EQ(licence.key, "licence.file");
    EXPECT_EQ(licence.line, 11);
    // path() resolves the relative name against the folder that holds setup.toml, not against the
    // working directory.
    EXPECT_EQ(licence.path(), m.file.parent_path() / "licence.txt");
    EXPECT_EQ(m.find(Setting::Icon)->path(), m.file.parent_path() / "art" / "sample.ico");
    EXPECT_EQ(m.find(Setting::ShortcutDescription)->line, 21);
}

TEST(PackerManifest, ReportsMistakesWithTheirLines) {
    // Each manifest holds exactly one mistake; the expected message need only be a substring of
    // the single error, so the last, unterminated string checks nothing but the file and line.
    const struct {
        const char* toml;
        const char* message;
    } cases[] = {
        {"name = \"x\"\nlicense.title = \"x\"\n",
         "unknown key \"license.title\" (setup.toml, line 2): did you mean \"licence.title\"?"},
        {"nmae = \"x\"\n", "unknown key \"nmae\" (setup.toml, line 1): did you mean \"name\"?"},
        {"icon = 3\n", "\"icon\" (setup.toml, line 1) must be a string"},
        {"kill = [\"a.exe\", 4]\n", "\"kill\" (setup.toml, line 1) must hold only strings"},
        {"kill = [\"a.exe,b.exe\"]\n", "the name \"a.exe,b.exe\" holds a comma, which separates the names"},
        {"[licence]\ntext = \"a\"\nfile = \"l.txt\"\n",
         "give either \"licence.text\" (setup.toml, line 2) or \"licence.file\" (setup.toml, line 3), not both"},
        {"licence = \"x\"\n", "\"licence\" (setup.toml, line 1) must be a table: [licence]"},
        {"name = \"x\nfiles = \"p\"\n", "setup.toml, line 1"},
    };
    for (const auto& c : cases) {
        Findings findings;
        readText("manifest-mistake", c.toml, findings);
        // ASSERT rather than EXPECT, so the index 0 used below is known to exist; the failing TOML
        // is printed with all messages.
        ASSERT_EQ(findings.all().size(), 1u) << c.toml << messages(findings);
        EXPECT_EQ(findings.all()[0].severity, Severity::Error);
        EXPECT_NE(findings.all()[0].message.find(c.message), std::string::npos) << messages(findings);
    }
}

// Text the TOML library must never see (it has undefined behaviour on it) is
// a syntax error with its place; valid TOML around the same characters is not.
TEST(PackerManifest, SyntaxTheTomlLibraryCannotReadSafelyIsAnError) {
    // Columns count from 1 at the start of the line: in "name = " the value starts at column 8. In
    // the case that writes 2 then a quote, the quote opens no string, so the accented letter after
    // it counts as bare text at column 11.
    const struct {
        const char* toml;
        const char* message;
    } refused[] = {
        {"name = \xEF\xBA\xBF\n", "line 1, column 8: \"\xEF\xBA\xBF\" (U+FEBF) can stand only inside a quoted string"},
        {"name = \"x\"\nfiles = \xE3\x80\x82\n", "line 2, column 9: \"\xE3\x80\x82\" (U+3002) can stand only"},
        {"name = \"x\" \xC3\xA9\n", "line 1, column 12: \"\xC3\xA9\" (U+00E9)"},
        {"\xC3\xA9 = \"x\"\n", "line 1, column 1:"},
        {"name = \xFF\n", "line 1, column 8: a byte that is not UTF-8 can stand only"},
        {"[,a]\n", "line 1, column 2: a table header must begin with a key"},
        {"[[ .a]]\n", "line 1, column 4: a table header must begin with a key"},
        {"[\n", "line 1, column 2: a table header must begin with a key"},
        {"name  =[},:\n", "line 1, column 9: \"}\" closes no inline table"},
        {"name = 2\"x\xC3\xA9\"\n", "line 1, column 11: \"\xC3\xA9\" (U+00E9) can stand only"},
        {"kill = [\"a\", { x = [ } ]\n", "line 1, column 22: \"}\" closes no inline table"},
        {"name = \"\"\"\\\n  \xC3\xA9\"\"\"\n", "line 2, column 3: \"\xC3\xA9\" (U+00E9) cannot follow a backslash"},
        {"name = \"\"\"a\\\xE3\x80\x82\"\"\"\n", "line 1, column 13:"},
    };
    // Each refused text must give exactly one finding and leave the manifest unparsed, showing
    // that the check runs before the library and stops the read.
    for (const auto& c : refused) {
        Findings findings;
        const Manifest m = readText("manifest-unsafe", c.toml, findings);
        EXPECT_FALSE(m.parsed) << c.toml;
        ASSERT_EQ(findings.all().size(), 1u) << c.toml << messages(findings);
        EXPECT_NE(findings.all()[0].message.find(c.message), std::string::npos) << messages(findings);
    }

    // The same kinds of characters that are refused above now stand where they are allowed: in
    // comments, in basic, literal and multi-line strings, after an escaped quote, in a quoted
    // table name, and as brackets inside strings or nested inline tables.
    const char* const accepted[] = {
        u8"name = \"。é\" # 注释：。\n[licence]\ntitle = '、'\n",
        u8"[install]\ntext = \"\"\"\n第一行\\\n  second。\"\"\"\"\n",
        u8"kill = [\n  \"a.exe\",\n]\n[shortcut]\nname = '''《示例》'''''\n",
        u8"[ \"licence\" ]\ntext = \"\\\"。\"\n",
        u8"kill = [ { a = [1, [2]] }, \"]\", '}' ]\n",
    };
    for (const char* toml : accepted) {
        Findings findings;
        const Manifest m = readText("manifest-safe", toml, findings);
        EXPECT_TRUE(m.parsed) << toml << messages(findings);  // other findings are about the values
    }
}

TEST(PackerManifest, NeedsExactlyOnePayload) {
    Findings none;
    // A default Manifest holds neither files nor archive, so the check reports exactly one
    // finding.
    checkPayloadGiven(Manifest(), none);
    ASSERT_EQ(none.all().size(), 1u);
    EXPECT_NE(none.all()[0].message.find("no payload"), std::string::npos);

    Findings both;
    // Reading accepts both payload keys without a finding; the single finding counted below comes
    // from checkPayloadGiven alone.
    const Manifest m = readText("manifest-two-payloads", "files = \"p\"\narchive = \"a.zip\"\n", both);
    checkPayloadGiven(m, both);
    ASSERT_EQ(both.all().size(), 1u);
    EXPECT_NE(both.all()[0].message.find("either as \"files\" or as \"archive\""), std::string::npos);
}

TEST(PackerManifest, OptionsOverrideTheManifest) {
    Findings findings;
    Manifest m = readText("manifest-overrides",
                          "name = \"Manifest\"\nfiles = \"payload\"\n[licence]\nfile = \"l.txt\"\n", findings);
    ASSERT_TRUE(findings.empty());
    // Options are applied after the manifest is read; each replaces the value read for its
    // setting, and the value's key becomes the option's spelling.
    overrideSetting(m, Setting::Name, "Option", false);
    // Inline text for LicenceText replaces the manifest's licence.file, so the value no longer
    // points at a file.
    overrideSetting(m, Setting::LicenceText, "inline text", false);
    // Giving archive as an option removes the manifest's files, so the check below finds exactly
    // one payload.
    overrideSetting(m, Setting::Archive, "ready.zip", false);

    EXPECT_EQ(m.find(Setting::Name)->value, "Option");
    EXPECT_EQ(m.find(Setting::Name)->key, "--name");
    EXPECT_FALSE(m.find(Setting::LicenceText)->fromFile);  // the option replaces the manifest's file
    EXPECT_EQ(m.find(Setting::Files), nullptr);            // one payload kind replaces the other
    // A path given as an option resolves against the working directory, while manifest paths
    // resolve against the manifest's folder.
    EXPECT_EQ(m.find(Setting::Archive)->path(), std::filesystem::current_path() / "ready.zip");
    Findings payload;
    checkPayloadGiven(m, payload);
    EXPECT_TRUE(payload.empty());
}

TEST(PackerManifest, ShortcutFieldsJoinWithoutTrailingEmptyOnes) {
    // The shortcut text joins target, name and description with "|"; trailing empty fields are
    // dropped but leading ones are kept as empty places, so a description alone gives "||D" and no
    // shortcut table gives "".
    const struct {
        const char* toml;
        const char* shortcutText;
    } cases[] = {
        {"[shortcut]\ntarget = 'a\\b.exe'\n", "a\\b.exe"},
        {"[shortcut]\ntarget = 'a\\b.exe'\nname = \"B\"\n", "a\\b.exe|B"},
        {"[shortcut]\ndescription = \"D\"\n", "||D"},
        {"[shortcut]\nname = \"B\"\n", "|B"},
        {"name = \"x\"\n", ""},
    };
    for (const auto& c : cases) {
        Findings findings;
        const Manifest m = readText("manifest-shortcut", c.toml, findings);
        // loadSettingValues turns the read manifest into installer settings and reports into the
        // same findings, so any problem from either step fails the check below.
        const SettingValues values = loadSettingValues(m, findings);
        EXPECT_TRUE(findings.empty()) << messages(findings);
        EXPECT_EQ(values.settings.shortcutSpec.str(), c.shortcutText) << c.toml;
    }
}

// Only a manifest that asks for it (the table, even empty, or one of its keys
// as an option) gets the uninstall section; the display name defaults to the
// software's name.
TEST(PackerManifest, UninstallTableOptsIn) {
    // The section is key=value lines joined by CRLF in the order display-name, version, publisher,
    // url, with no break after the last; keys that are not given are left out.
    const struct {
        const char* toml;
        const char* option;  // --uninstall-publisher value, or nullptr
        const char* section;
    } cases[] = {
        {"name = \"App\"\n", nullptr, ""},
        {"name = \"App\"\n[uninstall]\n", nullptr, "display-name=App"},
        {"name = \"App\"\n[uninstall]\ndisplay-name = \"App Pro\"\nversion = \"2.1\"\npublisher = \"ACME\"\n"
         "url = \"https://example.com/?a=b\"\n",
         nullptr, "display-name=App Pro\r\nversion=2.1\r\npublisher=ACME\r\nurl=https://example.com/?a=b"},
        {"name = \"App\"\n", "ACME", "display-name=App\r\npublisher=ACME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        Findings findings;
        Manifest m = readText("manifest-uninstall", c.toml, findings);
        // The publisher option alone, with no [uninstall] table in the manifest, is enough to
        // produce the section.
        if (c.option != nullptr) overrideSetting(m, Setting::UninstallPublisher, c.option, false);
        const SettingValues values = loadSettingValues(m, findings);
        EXPECT_TRUE(findings.empty()) << messages(findings);
        EXPECT_EQ(values.settings.uninstallSection.str(), c.section);
    }
    Findings findings;
    // A misspelt key inside the table is reported with its dotted name in the suggestion.
    readText("manifest-uninstall-typo", "name = \"App\"\n[uninstall]\npublsher = \"ACME\"\n", findings);
    EXPECT_NE(messages(findings).find("did you mean \"uninstall.publisher\""), std::string::npos) << messages(findings);
}

TEST(PackerManifest, TextsGetCrLfLineBreaks) {
    // A lone LF and a lone CR each become CRLF, and an existing CRLF stays as one break: "c\rd"
    // becomes "c\r\nd".
    EXPECT_EQ(withCrLf("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\r\nd\r\n");
    Findings findings;
    const auto folder = freshFolder("manifest-crlf");
    // The expected licence text below holds no byte-order mark, so loading a file drops it before
    // the breaks are converted.
    writeFile(folder / "licence.txt",
              "\xEF\xBB\xBF"
              "first\nsecond\n");  // with a byte-order mark
    writeFile(folder / "setup.toml", "[licence]\nfile = \"licence.txt\"\n[install]\ntext = \"one\\ntwo\"\n");
    const SettingValues values = loadSettingValues(readManifest(folder / "setup.toml", findings), findings);
    ASSERT_TRUE(findings.empty()) << messages(findings);
    EXPECT_EQ(values.settings.licenceText.str(), "first\r\nsecond\r\n");
    // The TOML escape "\n" becomes a real break, then CRLF; no break is added at the end of the
    // text.
    EXPECT_EQ(values.settings.installText.str(), "one\r\ntwo");
}

}  // namespace
}  // namespace onesetup

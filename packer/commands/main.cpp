// onesetup: the publisher's tool. Packs a folder or a ready ZIP archive with
// a manifest into Setup.exe, and inspects, verifies or extracts an existing one.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/stub_marker.h"
#include "packer/commands/carried_stub.h"
#include "packer/commands/init_command.h"
#include "packer/host/file_io.h"
#include "packer/host/interruption.h"
#include "packer/commands/licence_texts.h"
#include "packer/commands/pack_command.h"
#include "packer/commands/setup_commands.h"
#include "packer/commands/winget_command.h"
#include "packer/payload/zip_times.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "core/dll_search.h"
#endif

using namespace onesetup;

namespace {

#ifndef ONESETUP_REFERENCE
// A build can define ONESETUP_REFERENCE to point the help footer elsewhere; otherwise the footer
// names this documentation path.
#define ONESETUP_REFERENCE "docs/packer.md"
#endif

// Each command's examples, shown under its --help (and so in the man page).
const char* const initExamples = R"(Examples:
  onesetup init dist/MyApp
  onesetup init payload -o myapp.toml)";
// The u8 prefix keeps the Chinese example name in UTF-8 whatever the compiler's execution
// character set, matching the UTF-8 console output set in main.
const char* const packExamples = u8R"(Examples:
  onesetup pack setup.toml -o MyAppSetup.exe
  onesetup pack setup.toml --files build/payload --strict -o MyAppSetup.exe
  onesetup pack --files payload --name 示例软件 --run-after "Sample\Sample.exe" -o Setup.exe
  SOURCE_DATE_EPOCH=1714564800 onesetup pack setup.toml -o MyAppSetup.exe
  onesetup pack setup.toml --stub my-build/onesetup-stub.exe -o MyAppSetup.exe)";
const char* const inspectExamples = R"(Examples:
  onesetup inspect MyAppSetup.exe
  onesetup inspect MyAppSetup.exe --json)";
const char* const verifyExamples = R"(Examples:
  onesetup verify MyAppSetup.exe && echo accepted)";
const char* const extractExamples = R"(Examples:
  onesetup extract MyAppSetup.exe audit)";
const char* const licensesExamples = R"(Examples:
  onesetup licenses > THIRD-PARTY-NOTICES.md)";
const char* const wingetExamples = R"(Examples:
  onesetup winget MyAppSetup.exe --manifest setup.toml --id Example.MyApp --url https://example.com/MyAppSetup.exe -o manifests)";

// Built once at start-up by joining the fixed text with the reference path, so the top-level help
// ends with where every key and message is described.
const std::string footer = std::string(R"(Start with `onesetup init PROGRAM-FOLDER`, then `onesetup pack setup.toml`.
Each command's --help shows its examples. The installer stub is built into
onesetup; --stub packs another one. Every manifest key and every message:
)") + ONESETUP_REFERENCE;

// --version: what a bug report needs to name the packer and the stub it writes.
std::string versionText(const char* stubSha256) {
    // The package format is the stub marker's text after the length of its prefix, so the version
    // names the format this packer writes.
    const std::string marker = ONESETUP_STUB_MARKER;
    const std::string format = marker.substr(std::string(ONESETUP_STUB_MARKER_PREFIX).size());
    // An empty digest means no stub was built in, and the text then says --stub is needed.
    const std::string stub = *stubSha256 != '\0' ? std::string("SHA-256 ") + stubSha256
                                                  : std::string("none built in (give --stub)");
    return std::string("onesetup ") + ONESETUP_VERSION + "\npackage format " + format + "\ninstaller stub " + stub;
}

#ifdef _WIN32
// The arguments as UTF-8, whatever the ANSI code page.
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> args;
    int count = 0;
    // CommandLineToArgvW splits the wide command line by the usual Windows rules; when it returns
    // null the loop adds nothing.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // At least one byte so that &arg[0] is writable even when the size query returned 0; that
        // string then ends up empty.
        std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        // The size counted the terminating null, so this drops it (or the single filler byte),
        // leaving the exact UTF-8 text.
        arg.resize(std::char_traits<char>::length(arg.c_str()));
        args.push_back(arg);
    }
    if (wide != nullptr) LocalFree(wide);
    return args;
}
#endif

// One pack option tied to a setting: value receives the option's text, fromFile marks the variant
// whose text names a UTF-8 file holding the setting, and option is kept to ask after parsing
// whether it was given.
struct SettingOption {
    Setting setting;
    bool fromFile;
    std::string value;
    CLI::Option* option = nullptr;
};

}  // namespace

// Parses one subcommand and hands it its request; the exit code is the command's own, 2 for a
// usage error or a bad time, 1 for an unexpected exception.
int main(int argc, char** argv) {
#ifdef _WIN32
    // Before anything loads a DLL: none from the packer's own folder.
    restrictDllSearch();
    // The commands print UTF-8 bytes; this makes the console show them as such.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args = utf8Arguments();
    std::vector<char*> pointers;
    // The pointers point into args, which lives until main returns and is not changed again, so
    // they stay valid through parsing.
    for (std::string& a : args) pointers.push_back(&a[0]);
    // If the command line could not be split, the runtime's own argc and argv are kept.
    if (!pointers.empty()) {
        argc = static_cast<int>(pointers.size());
        argv = pointers.data();
    }
#endif
    CLI::App app{"onesetup: packs software into a self-installing Setup.exe, and inspects, verifies or extracts one",
                 "onesetup"};
    // A subcommand must be given; --help and --version still work without one.
    app.require_subcommand(1);
    app.footer(footer);

    // init
    InitRequest init;
    // Kept as strings while parsing and turned into paths with pathFromUtf8 only afterwards, as
    // the arguments are handled as UTF-8 text.
    std::string initFolder = ".", initManifest = "setup.toml";
    CLI::App* initCommand =
        app.add_subcommand("init", "write a first manifest for a program folder, guessing what its files tell");
    initCommand->add_option("folder", initFolder, "the program folder, or a folder holding just it")
        ->capture_default_str();
    initCommand->add_option("-o,--output", initManifest, "the manifest to write (never overwritten)")
        ->capture_default_str();
    initCommand->footer(initExamples);
    app.set_version_flag("--version", versionText(carriedStubSha256()), "print the version, the package format and the built-in stub's SHA-256");

    // pack
    CLI::App* pack = app.add_subcommand("pack", "pack a manifest's payload and settings into Setup.exe");
    pack->footer(packExamples);
    // An empty manifest or stub means none was named; the request then keeps its own value for
    // that field.
    std::string manifest, output = "Setup.exe", stub;
    PackRequest request;
    pack->add_option("manifest", manifest, "the manifest (TOML); relative paths in it resolve against its folder");
    pack->add_option("-o,--output", output, "the Setup.exe to write")->capture_default_str();
    pack->add_option("--stub", stub, "another installer stub than the one built into onesetup");
    pack->add_flag("--strict", request.strict, "treat warnings as errors");
    pack->add_flag("-q,--quiet", request.quiet, "no progress and no summary; only errors and warnings");
    pack->add_flag("--allow-missing-target", request.allowMissingTarget,
                   "a run-after or shortcut target missing from the payload is a warning, not an error "
                   "(for a file added another way)");
    pack->add_flag("--replace-characters", request.replaceCharacters,
                   u8"replace characters without a GBK form by their common stand-ins: © (C), ™ (TM), • ·");
    pack->add_option("--level", request.compression.level, "deflate level, 0 (store everything) to 9; default 6")
        ->check(CLI::Range(0, 9))
        ->capture_default_str();
    // The range is checked while parsing; without --jobs, threads keeps the request's own value.
    pack->add_option("--jobs", request.compression.threads, "files compressed at once (default: one per core)")
        ->check(CLI::Range(1, 1024));
    std::string mtime;
    pack->add_option("--mtime", mtime,
                     "store no time later than this: seconds since 1970, 2024-05-01 or 2024-05-01T12:00:00Z "
                     "(default: $SOURCE_DATE_EPOCH when set)");
    // std::deque keeps existing elements in place on push_back, which std::vector does not
    // promise.
    std::deque<SettingOption> settingOptions;  // CLI11 keeps pointers to the values: they must not move
    for (const SettingKeys& k : settingKeys()) {
        // Each setting gets an inline option, and a second one reading its value from a file when
        // its keys name a file option.
        settingOptions.push_back({k.setting, false, "", nullptr});
        SettingOption& inline_ = settingOptions.back();
        inline_.option = pack->add_option(k.option, inline_.value, std::string(k.help) + " [manifest: " + k.key + "]")
                             ->group("Settings (override the manifest)");
        if (k.fileOption != nullptr) {
            settingOptions.push_back({k.setting, true, "", nullptr});
            SettingOption& file = settingOptions.back();
            // Giving both the inline and the file form of one setting is a parse error.
            file.option =
                pack->add_option(k.fileOption, file.value,
                                 std::string("a UTF-8 file holding the ") + k.help + " [manifest: " + k.fileKey + "]")
                    ->group("Settings (override the manifest)")
                    ->excludes(inline_.option);
        }
    }
    CLI::Option* filesOption = nullptr;
    CLI::Option* archiveOption = nullptr;
    // Finds the options for the Files and Archive settings; the next line makes them exclusive, so
    // a payload comes from a folder or a ZIP archive, not both.
    for (SettingOption& o : settingOptions) {
        if (o.setting == Setting::Files) filesOption = o.option;
        if (o.setting == Setting::Archive) archiveOption = o.option;
    }
    filesOption->excludes(archiveOption);

    // inspect, verify, extract
    std::string setup, folder;
    // setup and folder serve inspect, verify and extract alike, since only one subcommand is
    // parsed.
    bool json = false;
    CLI::App* inspect =
        app.add_subcommand("inspect", "print a Setup.exe's settings, integrity codes and archive entries");
    inspect->add_option("setup", setup, "the Setup.exe")->required();
    inspect->add_flag("--json", json, "print JSON instead of text");
    inspect->footer(inspectExamples);
    CLI::App* verify =
        app.add_subcommand("verify", "exit 0 when the installer would accept and unpack a Setup.exe, 1 otherwise");
    verify->add_option("setup", setup, "the Setup.exe")->required();
    verify->footer(verifyExamples);
    CLI::App* extract = app.add_subcommand("extract", "unpack a Setup.exe's payload into a folder");
    extract->add_option("setup", setup, "the Setup.exe")->required();
    extract->add_option("folder", folder, "where to unpack (created if missing)")->required();
    bool quietExtract = false;
    extract->add_flag("-q,--quiet", quietExtract, "no summary line");
    extract->footer(extractExamples);
    CLI::App* licenses = app.add_subcommand(
        "licenses", "print the licences of onesetup and of the libraries in the stub, to ship with Setup.exe");
    licenses->footer(licensesExamples);
    WingetRequest winget;
    std::string wingetSetup, wingetFolder = ".";
    CLI::App* wingetCommand = app.add_subcommand("winget", "write a winget manifest (schema 1.6.0) for a Setup.exe");
    wingetCommand->footer(wingetExamples);
    wingetCommand->add_option("setup", wingetSetup, "the Setup.exe")->required();
    wingetCommand->add_option("--id", winget.identifier, "the package identifier, Publisher.App")->required();
    wingetCommand->add_option("--url", winget.url, "where winget downloads the Setup.exe")->required();
    wingetCommand->add_option("-o,--output", wingetFolder, "the folder for the three files")->capture_default_str();
    std::string wingetManifest;
    wingetCommand->add_option("--manifest", wingetManifest,
                              "the manifest whose [winget] table gives license, short-description and the rest");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error and returns its exit code; help and
        // --version give 0, every real parse error becomes 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    // An interrupted pack or extract leaves no temporary file behind.
    if (*pack || *extract) removeTemporaryFilesOnInterrupt();
    try {
        if (*initCommand) {
            init.folder = pathFromUtf8(initFolder);
            init.manifest = pathFromUtf8(initManifest);
            return runInit(init, stdout, stderr);
        }
        if (*pack) {
            // Without a manifest the pack works from the settings on the command line alone, as in
            // pack --files payload --name ….
            if (!manifest.empty()) request.manifest = pathFromUtf8(manifest);
            request.output = pathFromUtf8(output);
            if (!stub.empty()) request.stub = pathFromUtf8(stub);
            // The built-in stub is set even when --stub is given; the request carries both.
            request.carriedStub = carriedStub();
            const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
            // --mtime wins over SOURCE_DATE_EPOCH, and an empty variable counts as unset; e.g.
            // SOURCE_DATE_EPOCH=1714564800 without --mtime gives latest "1714564800".
            const std::string latest = !mtime.empty() ? mtime : epoch != nullptr ? epoch : "";
            if (!latest.empty()) {
                request.latestTime = parseTime(latest);
                if (!request.latestTime) {
                    // The message names where the bad value came from, and exit code 2 matches a
                    // usage error.
                    std::fprintf(
                        stderr,
                        "error: %s: \"%s\" is not a time (seconds since 1970, 2024-05-01 or 2024-05-01T12:00:00Z)\n",
                        mtime.empty() ? "SOURCE_DATE_EPOCH" : "--mtime", latest.c_str());
                    return 2;
                }
            }
            for (const SettingOption& o : settingOptions) {
                // Only options actually given become overrides, in settingKeys order, even when
                // their value is empty; settings not mentioned add nothing to the request.
                if (o.option->count() > 0) request.overrides.push_back({o.setting, o.value, o.fromFile});
            }
            return runPack(request, stdout, stderr);
        }
        if (*licenses) {
            // Prints the project licence under a heading, then the notices as they are; a failed
            // flush, such as on a full disk, makes the exit code 1.
            const ByteSet notices = thirdPartyNotices(), licence = projectLicence();
            std::fputs("onesetup's own licence (LICENSE):\n\n", stdout);
            std::fwrite(licence.data(), 1, licence.size(), stdout);
            std::fputs("\n", stdout);
            std::fwrite(notices.data(), 1, notices.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (*inspect) return runInspect(pathFromUtf8(setup), json, stdout, stderr);
        if (*verify) return runVerify(pathFromUtf8(setup), stdout, stderr);
        if (*extract) return runExtract(pathFromUtf8(setup), pathFromUtf8(folder), quietExtract, stdout, stderr);
        if (*wingetCommand) {
            winget.setup = pathFromUtf8(wingetSetup);
            winget.folder = pathFromUtf8(wingetFolder);
            if (!wingetManifest.empty()) winget.manifest = pathFromUtf8(wingetManifest);
            return runWinget(winget, stdout, stderr);
        }
    } catch (const std::exception& e) {  // what no command expected: out of memory, a file system error
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    // Reached only when the parsed subcommand matches none of the branches above.
    return 2;
}

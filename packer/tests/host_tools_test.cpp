// The packer seen from outside, with the host's own programs: the built
// `onesetup` on its command line, Info-ZIP's unzip on the archive it writes,
// and a Setup.exe signed with osslsigncode. Linux only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "archive/solid_archive.h"
#include "core/install_switches.h"
#include "core/pe_resources.h"
#include "core/version_info.h"
#include "packer/host/file_io.h"
#include "packer/setup/setup_report.h"
#include "packer/host/sha256.h"
#include "packer/tests/test_fixtures.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using test::readFile;
using test::writeFile;

struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command in folder, its output kept in files there.
Ran run(const fs::path& folder, const std::string& command) {
    // The command runs after a cd into the folder, so relative names in it resolve there, and its
    // output replaces out.txt and err.txt on every call, so each run() overwrites what the one
    // before left. Only the folder is quoted, not the command, so commands may use pipes,
    // here-documents, `&&` chains and leading variable assignments.
    const std::string line = "cd '" + folder.string() + "' && " + command + " >out.txt 2>err.txt";
    const int status = std::system(line.c_str());
    Ran r;
    // std::system returns a wait status: a command that exits normally gives its exit code, one
    // ended by a signal gives -1, which no test expects.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(folder / "out.txt");
    r.err = readFile(folder / "err.txt");
    return r;
}

// Path of the built packer from the ONESETUP_PACKER macro; every packer command string below
// begins with it.
const std::string packer = ONESETUP_PACKER;

TEST(PackerHostTools, UnzipTestsTheArchiveInsideSetupExe) {
    const fs::path folder = freshFolder("host-unzip");
    test::samplePackage(folder);
    // A 5000-byte file under a Chinese folder and file name gives the archive non-ASCII names and
    // a nested folder for unzip to test.
    writeFile(folder / "payload" / "Sample" / u8"数据" / u8"说明.txt", std::string(5000, 'z'));
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe").exitCode, 0);
    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    // programArchive holds the archive alone, without the stub in front, so unzip reads
    // payload.zip as an ordinary zip file.
    writeFile(folder / "payload.zip", report.settings.programArchive.asStringView());

    // unzip -t tests every entry's data; the exit code must be 0, the summary must report no
    // errors, and readme.txt must be among the entries tested.
    const Ran unzip = run(folder, "unzip -t payload.zip");
    EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    EXPECT_NE(unzip.out.find("testing: Sample/readme.txt"), std::string::npos) << unzip.out;
}

// A solid package: extract, 7-Zip and libarchive unpack its archive to the
// same files, with a small made-up program and with real x86 code (the
// stub, whose calls and jumps BCJ2 takes apart); inspect names the mode, the
// filter and the ratio; the setting's mistakes are refused before anything
// is written.
TEST(PackerHostTools, SolidArchivesReadTheSameInExtractSevenZipAndLibarchive) {
    // Empty when the build carries no Windows stub; the real-code pass is then skipped and only
    // the made-up program is packed.
    const std::string stub = ONESETUP_CARRIED_STUB_FILE;
    // Declared outside the loop on purpose: after the loop, the checks from the report on use the
    // folder of the last pass that ran, the real-code one whenever the stub exists.
    fs::path folder;
    for (const bool realCode : {false, true}) {
        SCOPED_TRACE(realCode ? "real x86 code" : "a made-up program");
        if (realCode && stub.empty()) continue;  // a build without the Windows stub
        folder = freshFolder(realCode ? "host-solid-code" : "host-solid");
        test::samplePackage(folder);
        writeFile(folder / "payload" / "Sample" / u8"数据" / u8"说明.txt", std::string(5000, 'z'));
        // An empty file and an empty folder must survive every reader; both are in the expected
        // list.
        writeFile(folder / "payload" / "Sample" / "empty.txt", "");
        fs::create_directories(folder / "payload" / "Sample" / u8"空");
        // Relative names every reader must produce, folders with a trailing slash; the list is
        // compared with a sorted listing, so it is written in byte order, and the real-code pass
        // sorts it again after adding the bin entries.
        std::vector<std::string> expected = {"Sample/", "Sample/Sample.exe", "Sample/empty.txt", "Sample/logs/",
                                             "Sample/readme.txt", u8"Sample/数据/", u8"Sample/数据/说明.txt", u8"Sample/空/"};
        if (realCode) {
            writeFile(folder / "payload" / "Sample" / "bin" / "setup.exe", readFile(stub));
            // A second copy of the stub with four bytes appended, so two x86 files of nearly the
            // same content go through the filter.
            writeFile(folder / "payload" / "Sample" / "bin" / "setup-copy.dll", readFile(stub) + "tail");
            expected.insert(expected.end(), {"Sample/bin/", "Sample/bin/setup-copy.dll", "Sample/bin/setup.exe"});
            std::sort(expected.begin(), expected.end());
        }
        const Ran packed = run(folder, packer + " pack setup.toml --stub stub.exe --compression lzma2-solid -o Setup.exe");
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
        // The archive is written out as payload.7z for 7z and bsdtar; the packer's own extract
        // reads Setup.exe itself.
        writeFile(folder / "payload.7z", report.settings.programArchive.asStringView());
        // bsdtar -C needs the target folder to exist; 7z -o and the packer's extract create
        // theirs.
        fs::create_directories(folder / "bsdtar");
        // Three unpackers each write into a folder named as in the reader loop below (extract, 7z,
        // bsdtar), and 7z t checks the archive's integrity; each must exit 0.
        for (const std::string& command : {packer + " extract Setup.exe extract", std::string("7z x -o7z payload.7z"),
                                           std::string("bsdtar -xf payload.7z -C bsdtar"), std::string("7z t payload.7z")}) {
            const Ran r = run(folder, command);
            EXPECT_EQ(r.exitCode, 0) << command << r.out << r.err;
        }
        for (const char* reader : {"extract", "7z", "bsdtar"}) {
            SCOPED_TRACE(reader);
            std::vector<std::string> found;
            // Walks each reader's folder: every regular file is compared byte for byte with the
            // payload file at the same relative path, and folders only contribute their name with
            // a trailing slash.
            for (const auto& e : fs::recursive_directory_iterator(folder / reader)) {
                const fs::path relative = fs::relative(e.path(), folder / reader);
                found.push_back(relative.generic_string() + (e.is_directory() ? "/" : ""));
                if (e.is_regular_file()) {
                    EXPECT_EQ(readFile(e.path()), readFile(folder / "payload" / relative)) << relative;
                }
            }
            // Directory iteration order is unspecified, so the found names are sorted before
            // comparing with the expected list.
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected);
        }
        // 7-Zip sees the filter, and the targets packed apart.
        const Ran listed = run(folder, "7z l -slt payload.7z");
        // -slt prints each entry's technical fields, the method chain among them; this check runs
        // in both passes, so BCJ2 is expected for the made-up program as well.
        EXPECT_NE(listed.out.find("BCJ2"), std::string::npos) << listed.out;
        // The JSON form of inspect must name the same filter.
        const nlohmann::json json = nlohmann::json::parse(run(folder, packer + " inspect --json Setup.exe").out);
        EXPECT_EQ(json["compression"]["filter"], "BCJ2");
        EXPECT_NE(run(folder, packer + " inspect Setup.exe").out.find("LZMA2 under the x86 BCJ2 filter"), std::string::npos);
    }
    // folder is the last pass's folder here; its Setup.exe supplies the archive that is reused as
    // ready.zip below.
    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    const nlohmann::json inspected = nlohmann::json::parse(run(folder, packer + " inspect --json Setup.exe").out);
    EXPECT_EQ(inspected["compression"]["mode"], "lzma2-solid");
    EXPECT_GT(inspected["compression"]["ratio"].get<double>(), 0.0);
    EXPECT_LT(inspected["compression"]["ratio"].get<double>(), 1.0);
    // The text report pads labels to a fixed column; the search includes those spaces, so a change
    // in alignment fails it.
    EXPECT_NE(run(folder, packer + " inspect Setup.exe").out.find("compression       lzma2-solid"), std::string::npos);

    // "lzma" is not one of the two modes: exit 1, and the message lists the accepted names.
    const Ran unknown = run(folder, packer + " pack setup.toml --stub stub.exe --compression lzma -o Bad.exe");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("\"lzma\" is no compression; deflate or lzma2-solid"), std::string::npos) << unknown.err;
    // The solid archive taken from Setup.exe serves as a ready archive, but lzma2-solid only packs
    // a payload folder, so naming any --archive with it is refused.
    writeFile(folder / "ready.zip", report.settings.programArchive.asStringView());
    const Ran ready = run(folder, packer + " pack setup.toml --stub stub.exe --compression lzma2-solid --archive ready.zip -o Bad.exe");
    EXPECT_EQ(ready.exitCode, 1);
    EXPECT_NE(ready.err.find("lzma2-solid packs a payload folder"), std::string::npos) << ready.err;
    // Both refused runs named Bad.exe as output and neither wrote it.
    EXPECT_FALSE(fs::exists(folder / "Bad.exe"));
}

// The other way round: the BCJ2 folder 7-Zip writes itself (its header left
// unpacked, the one kind the installer reads) is the one the installer's
// reader takes, and every file comes out as 7-Zip packed it.
TEST(PackerHostTools, SevenZipsOwnBcj2ArchiveUnpacksInTheInstallersReader) {
    const std::string stub = ONESETUP_CARRIED_STUB_FILE;
    if (stub.empty()) GTEST_SKIP() << "a build without the Windows stub";
    const fs::path folder = freshFolder("host-7z-bcj2");
    // Two inputs: the stub as real x86 code for BCJ2 to split and 3000 repeated bytes; the map
    // also gives the expected content by name.
    const std::map<std::string, std::string> files = {{"code.exe", readFile(stub)}, {"text.txt", std::string(3000, 't')}};
    for (const auto& [name, data] : files) writeFile(folder / "in" / name, data);
    // Runs inside in/ so stored names carry no folder, writing ../seven.7z into the test folder.
    // -mhc=off leaves the header uncompressed, -mmt=1 keeps one thread, coder 0 is BCJ2, coders 1
    // to 3 are LZMA2 and two LZMA coders, and the -mb bindings route BCJ2's output streams s0, s1
    // and s2 into coders 1, 2 and 3.
    const Ran packed = run(folder / "in", "7z a -mhc=off -mmt=1 -m0=BCJ2 -m1=LZMA2:d=1m -m2=LZMA:d=1m:lc0:lp2 "
                                          "-m3=LZMA:d=1m:lc0:lp2 -mb0s0:1 -mb0s1:2 -mb0s2:3 ../seven.7z code.exe text.txt");
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    // The installer's reader is handed the whole .7z file; when opened() is false, problem() holds
    // the reason shown in the failure.
    SolidArchive archive(ByteSet::copyOf(readFile(folder / "seven.7z")));
    ASSERT_TRUE(archive.opened()) << archive.problem();
    EXPECT_EQ(archive.filter(), SolidArchive::Filter::Bcj2);
    // Both files must be listed; a wrong count stops the test before the loop indexes entries.
    ASSERT_EQ(archive.entries().size(), files.size());
    for (std::size_t i = 0; i < archive.entries().size(); ++i) {
        // The name is widened byte by byte into a std::string, which only matches because both
        // names are ASCII; it then picks the expected content from the map.
        std::string name(archive.entries()[i].name.begin(), archive.entries()[i].name.end());  // ASCII names
        SCOPED_TRACE(name);
        std::string data;
        // unpack hands the data to the callback in chunks; the callback appends each chunk and
        // returns true, and the gathered bytes must equal what 7-Zip was given.
        EXPECT_TRUE(archive.unpack(i, [&data](const std::uint8_t* bytes, std::size_t n) {
            data.append(reinterpret_cast<const char*>(bytes), n);
            return true;
        })) << archive.problem();
        EXPECT_EQ(data, files.at(name));
    }
}

// Signs the packed Setup.exe with a throwaway self-signed certificate, then checks that
// osslsigncode accepts the signature and that the packer still finds its package unmoved.
TEST(PackerHostTools, ASignedSetupStillVerifies) {
    const fs::path folder = freshFolder("host-signed");
    test::samplePackage(folder);
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe").exitCode, 0);
    // An RSA key and a self-signed certificate valid for 2 days; -nodes leaves the key without a
    // passphrase so signing needs no input.
    const Ran key = run(folder,
                        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                        "-subj '/CN=onesetup test publisher'");
    ASSERT_EQ(key.exitCode, 0) << key.err;
    // -n sets the signature's description and -h sha256 the digest; the signed copy goes to
    // Signed.exe so the unsigned Setup.exe stays for comparison.
    const Ran sign = run(folder,
                         "osslsigncode sign -certs cert.pem -key key.pem -n Sample -h sha256 "
                         "-in Setup.exe -out Signed.exe");
    ASSERT_EQ(sign.exitCode, 0) << sign.out << sign.err;

    // The signature is sound and covers the package ...
    const Ran check = run(folder, "osslsigncode verify -CAfile cert.pem -in Signed.exe");
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // ... and the package is found where it was, the certificate after it ignored.
    const Ran verify = run(folder, packer + " verify Signed.exe");
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    // verify must report the certificate table it found after the package.
    EXPECT_NE(verify.out.find("signed: a certificate table of"), std::string::npos) << verify.out;
    const SetupReport unsigned_ = examineSetup(readWholeFile(folder / "Setup.exe"));
    const SetupReport signed_ = examineSetup(readWholeFile(folder / "Signed.exe"));
    ASSERT_TRUE(signed_.certificate);
    // The certificate table begins no earlier than the end of the package region the report gives,
    // so the signature was appended after the package rather than over it.
    EXPECT_GE(signed_.certificate->offset, signed_.block.overlayOffset + 8 + signed_.block.package.size());
    // Same overlay offset and byte-equal package in both files: signing changed nothing up to the
    // certificate.
    EXPECT_EQ(signed_.block.overlayOffset, unsigned_.block.overlayOffset);
    EXPECT_TRUE(bytesEqual(signed_.block.package, unsigned_.block.package));

    // A signed Setup.exe cannot serve as a stub: the signature would be cut off.
    const Ran restub = run(folder, packer + " pack setup.toml --stub Signed.exe -o Again.exe");
    EXPECT_EQ(restub.exitCode, 1);
    // Using Signed.exe as a stub is refused with exit 1 and a message telling the user to sign
    // after packing.
    EXPECT_NE(restub.err.find("is signed; sign Setup.exe after packing instead"), std::string::npos) << restub.err;
}

// Help texts, option overrides, quiet and plain progress output, the error and warning rules, the
// usage exit code 2, and verify and extract as commands, all in one sample folder.
TEST(PackerHostTools, CommandLine) {
    const fs::path folder = freshFolder("host-command-line");
    test::samplePackage(folder);

    const Ran help = run(folder, packer + " --help");
    EXPECT_EQ(help.exitCode, 0);
    // The top-level help must point to init and announce the full list of manifest keys and
    // messages.
    EXPECT_NE(help.out.find("Start with `onesetup init PROGRAM-FOLDER`"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Every manifest key and every message:\n"), std::string::npos) << help.out;
    const Ran packHelp = run(folder, packer + " pack --help");
    // pack's own help must list --licence-file.
    EXPECT_NE(packHelp.out.find("--licence-file"), std::string::npos);
    // Each command shows its own examples.
    for (const char* command : {"init", "pack", "inspect", "verify", "extract", "licenses", "winget"}) {
        // Each command's help must hold an Examples section whose first example begins with that
        // command, e.g. "Examples:\n  onesetup winget ".
        const Ran commandHelp = run(folder, packer + " " + command + " --help");
        EXPECT_NE(commandHelp.out.find(std::string("Examples:\n  onesetup ") + command + " "), std::string::npos)
            << commandHelp.out;
    }

    // Options override the manifest; --quiet prints nothing when all is well.
    const Ran quiet = run(folder, packer +
                                      u8" pack setup.toml --stub stub.exe -o Setup.exe --quiet "
                                      u8"--name 'Sample' --install-title '安装 Sample' --kill 'Sample.exe,Tool.exe'");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    // Standard output and standard error together must be empty; any warning, progress line or
    // summary fails this.
    EXPECT_EQ(quiet.out + quiet.err, "");
    const Ran json = run(folder, packer + " inspect --json Setup.exe");
    ASSERT_EQ(json.exitCode, 0);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    // The command-line title, not the manifest's, reaches the packed settings; the JSON key names,
    // including KillList, are as inspect writes them.
    EXPECT_EQ(report["settings"]["installTitle"], u8"安装 Sample");
    EXPECT_EQ(report["settings"]["KillList"], "Sample.exe,Tool.exe");

    // Without a terminal, progress is one plain line per stage; the summary goes to standard output.
    const Ran plain = run(folder, packer + " pack setup.toml --stub stub.exe -o Plain.exe");
    EXPECT_EQ(plain.exitCode, 0);
    // The sample package holds two files; the progress line gives their count and total size.
    EXPECT_NE(plain.err.find("compressing 2 files (1.5 KiB)\n"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("writing Plain.exe\n"), std::string::npos) << plain.err;
    EXPECT_NE(plain.out.find("Plain.exe: "), std::string::npos) << plain.out;

    // Errors: exit 1, nothing written. Warnings: written, unless --strict.
    const Ran bad = run(folder, packer + " pack setup.toml --stub stub.exe -o Bad.exe --icon cover.bmp");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("error: --icon (command line): cover.bmp is not an icon file"), std::string::npos)
        << bad.err;
    // The closing line counts errors and warnings and says that nothing was written.
    EXPECT_NE(bad.err.find("nothing written: 1 error(s), 0 warning(s)"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(folder / "Bad.exe"));
    // The blank after the comma in the kill list draws only a warning, so Warned.exe is written
    // and the exit code is 0.
    const Ran warned = run(folder, packer + " pack setup.toml --stub stub.exe -o Warned.exe --kill 'a.exe, b.exe'");
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_NE(warned.err.find("warning: --kill (command line)"), std::string::npos) << warned.err;
    // The same warning under --strict becomes an error: exit 1, a note saying why, and no
    // Strict.exe.
    const Ran strict =
        run(folder, packer + " pack setup.toml --stub stub.exe -o Strict.exe --kill 'a.exe, b.exe' --strict");
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find("(--strict makes warnings errors)"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(folder / "Strict.exe"));

    // Usage mistakes: exit 2.
    EXPECT_EQ(run(folder, packer + " pack setup.toml --level 12").exitCode, 2);
    EXPECT_EQ(run(folder, packer + " pack --files a --archive b.zip").exitCode, 2);
    EXPECT_EQ(run(folder, packer + " pack --install-text a --install-file b").exitCode, 2);
    EXPECT_EQ(run(folder, packer).exitCode, 2);

    // verify and extract as commands.
    EXPECT_EQ(run(folder, packer + " verify Setup.exe").exitCode, 0);
    EXPECT_EQ(run(folder, packer + " verify stub.exe").exitCode, 1);
    EXPECT_EQ(run(folder, packer + " verify no-such-file.exe").exitCode, 1);
    // extract writes the payload under audit/; the program inside must be the minimal PE image the
    // sample package holds.
    EXPECT_EQ(run(folder, packer + " extract Setup.exe audit").exitCode, 0);
    EXPECT_TRUE(readFile(folder / "audit" / "Sample" / "Sample.exe") == test::minimalPeImage());
}

// Archives made by other tools (Python's zipfile, Info-ZIP's zip) pass the
// rules a folder passes, before anything is compressed or written.
TEST(PackerHostTools, ReadyArchivesOfOtherToolsMeetTheFolderRules) {
    const fs::path folder = freshFolder("host-other-archives");
    test::samplePackage(folder);
    const Ran made = run(folder,
                         "python3 - <<'EOF'\n"
                         "import zipfile\n"
                         "def make(name, entries):\n"
                         "    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "        z.mkdir('Sample')\n"
                         "        for e in entries: z.writestr(e, 'x' * 100)\n"
                         "make('utf8.zip', ['Sample/Sample.exe', 'Sample/\\u8bf4\\u660e.txt'])\n"
                         "make('hangul.zip', ['Sample/Sample.exe', 'Sample/\\ud55c.txt'])\n"
                         "make('backslash.zip', ['Sample/Sample.exe', 'Sample\\\\other\\\\a.txt'])\n"
                         "make('many.zip', ['Sample/Sample.exe'] + ['Sample/%05d' % i for i in range(70070)])\n"
                         "EOF\n"
                         "zip -q -fz zip64.zip payload/Sample/readme.txt && truncate -s 2200000000 huge.zip");
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Cases that must each be refused with exit 1 and the given message; utf8.zip, which packs, is
    // tested after the loop.
    const struct {
        const char* archive;
        const char* message;  // "" when it packs
    } cases[] = {
        {"hangul.zip",
         u8"error: --archive (command line): the name \"Sample/한.txt\" holds the character \"한\" (U+D55C), which has no GBK form"},
        {"backslash.zip", "\"Sample\\other\\a.txt\" holds \"\\\"; names separate folders with \"/\""},
        {"many.zip", "70072 entries (files and folders); the installer reads at most 65535"},
        {"zip64.zip", "\"payload/Sample/readme.txt\" is stored with 64-bit sizes (ZIP64"},
        {"huge.zip", "the archive is 2200000000 bytes; a package holds at most 2 GiB"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Ran r = run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe --archive " + c.archive);
        EXPECT_EQ(r.exitCode, 1) << c.archive << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << "\n" << r.err;
        // No "compressing" progress line: every rule is checked before any compression starts.
        EXPECT_EQ(r.err.find("compressing"), std::string::npos) << c.archive;
        // Every case writes to Setup.exe, so its absence also shows that no earlier case left one
        // behind.
        EXPECT_FALSE(fs::exists(folder / "Setup.exe"));
        // Prints how long each refusal took; nothing asserts on the time, so a slow check only
        // shows in the log.
        std::printf("%s refused in %.2f s\n", c.archive,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    // UTF-8 names become the GBK names the installer reads.
    const Ran packed = run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe --archive utf8.zip");
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const SetupReport report = examineSetup(readWholeFile(folder / "Setup.exe"));
    // Three entries: the Sample folder, Sample.exe and the converted text file, which sits at
    // index 2.
    ASSERT_EQ(report.listing.entries.size(), 3u);
    EXPECT_EQ(report.listing.entries[2].name, "Sample/\xCB\xB5\xC3\xF7.txt");  // 说明 in GBK
    // Bit 11 (0x0800) of a zip entry's general-purpose flags marks a UTF-8 name; after conversion
    // to GBK it must be clear.
    EXPECT_EQ(report.listing.entries[2].flags & 0x0800, 0);
    EXPECT_EQ(run(folder, packer + " verify Setup.exe").exitCode, 0);
    EXPECT_EQ(run(folder, packer + " extract Setup.exe audit").exitCode, 0);
    // test::u8path turns the UTF-8 literal into a path, so the extracted file is found under its
    // Chinese name and must hold the 100 'x' bytes Python wrote.
    EXPECT_TRUE(readFile(folder / "audit" / "Sample" / test::u8path(u8"说明.txt")) == std::string(100, 'x'));
    EXPECT_EQ(run(folder, "unzip -tq Setup.exe").exitCode, 1);  // 1: a warning about the stub before the archive

    // verify refuses the same archive packed as it is: the installer would make other names.
    InstallSettings raw;
    raw.programArchive = readWholeFile(folder / "utf8.zip");
    writeFile(folder / "Raw.exe", test::setupImage(raw));
    const Ran refused = run(folder, packer + " verify Raw.exe");
    // verify fails it with exit 1, naming the UTF-8 flag and quoting the name the installer would
    // create.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(
        refused.err.find(
            u8"\"Sample/说明.txt\" is stored as UTF-8 (flag bit 11); the installer reads names as GBK and would make \"Sample/璇存槑.txt\""),
        std::string::npos)
        << refused.err;
}

// A folder of more entries than the installer reads is refused before compressing.
TEST(PackerHostTools, TooManyEntriesInAFolderAreRefusedBeforeCompressing) {
    const fs::path folder = freshFolder("host-many-files");
    test::samplePackage(folder);
    // seq -w pads the numbers to one width, 00001 to 65535, and xargs touch creates 65535 empty
    // files; with the sample's own four entries that makes 65539.
    ASSERT_EQ(run(folder, "(cd payload/Sample && seq -w 1 65535 | xargs touch)").exitCode, 0);  // 65,539 entries
    const Ran r = run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.err.find("files (setup.toml, line 2): 65539 entries (files and folders); the installer reads at most 65535"),
        std::string::npos)
        << r.err;
    // Refused before any compression: no progress line for it appears.
    EXPECT_EQ(r.err.find("compressing"), std::string::npos) << r.err;
}

// SOURCE_DATE_EPOCH and --mtime: no stored time is later, so touching every
// file of the payload gives the same bytes; earlier times are kept.
TEST(PackerHostTools, TimesAreClampedToSourceDateEpochOrMtime) {
    const fs::path folder = freshFolder("host-source-date");
    test::samplePackage(folder);
    // -q keeps these packs quiet; each run below adds its own time source and -o.
    const std::string pack = packer + " pack setup.toml --stub stub.exe -q";
    // First.exe clamps every stored time to 1600000000 seconds since the epoch.
    ASSERT_EQ(run(folder, "SOURCE_DATE_EPOCH=1600000000 " + pack + " -o First.exe").exitCode, 0);
    // After a one-second pause every payload file and folder is touched to now, so the new times
    // differ from the old ones; all are later than 1600000000 and clamp back to it, so Second.exe
    // must match First.exe byte for byte.
    ASSERT_EQ(
        run(folder, "sleep 1; find payload -exec touch {} + && SOURCE_DATE_EPOCH=1600000000 " + pack + " -o Second.exe")
            .exitCode,
        0);
    EXPECT_TRUE(readFile(folder / "First.exe") == readFile(folder / "Second.exe"));
    // 2020-09-13T12:26:40Z is the instant 1600000000 seconds after the epoch, so --mtime in date
    // form must give the same bytes.
    ASSERT_EQ(run(folder, pack + " --mtime 2020-09-13T12:26:40Z -o Third.exe").exitCode, 0);
    EXPECT_TRUE(readFile(folder / "Third.exe") == readFile(folder / "First.exe"));
    // --mtime wins over the environment.
    ASSERT_EQ(run(folder, "SOURCE_DATE_EPOCH=1 " + pack + " --mtime @1600000000 -o Fourth.exe").exitCode, 0);
    EXPECT_TRUE(readFile(folder / "Fourth.exe") == readFile(folder / "First.exe"));

    const SetupReport report = examineSetup(readWholeFile(folder / "Second.exe"));
    // Every entry of Second.exe, folders included, carries exactly the clamp time.
    for (const ArchiveEntryInfo& e : report.listing.entries) EXPECT_EQ(e.writeTime, 1600000000) << e.name;
    // Touched again but clamped later: the old time is back only when the file is old.
    ASSERT_EQ(
        run(folder, "touch -d @1500000000 payload/Sample/readme.txt && " + pack + " --mtime 1600000000 -o Old.exe")
            .exitCode,
        0);
    // Old.exe was packed with --mtime as a bare number; readme.txt, set to 1500000000, keeps that
    // earlier time while every other entry is clamped to 1600000000.
    for (const ArchiveEntryInfo& e : examineSetup(readWholeFile(folder / "Old.exe")).listing.entries) {
        EXPECT_EQ(e.writeTime, e.name == "Sample/readme.txt" ? 1500000000 : 1600000000) << e.name;
    }

    // A SOURCE_DATE_EPOCH that is not a number is a usage mistake with exit 2, as is an --mtime
    // date that does not exist, 30 February.
    const Ran bad = run(folder, "SOURCE_DATE_EPOCH=tomorrow " + pack + " -o Bad.exe");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH: \"tomorrow\" is not a time"), std::string::npos) << bad.err;
    EXPECT_EQ(run(folder, pack + " --mtime 2024-02-30 -o Bad.exe").exitCode, 2);
}

// At level 0 the archive's size is the files' sizes: known before storing anything.
TEST(PackerHostTools, AFolderTooLargeToStoreIsRefusedBeforeStoring) {
    const fs::path folder = freshFolder("host-too-large-to-store");
    test::samplePackage(folder);
    // truncate makes a sparse 2200000000-byte file, so the test needs no real disk space; at
    // --level 0 the sizes alone decide.
    ASSERT_EQ(run(folder, "truncate -s 2200000000 payload/Sample/sparse.bin").exitCode, 0);
    const Ran r = run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe --level 0");
    EXPECT_EQ(r.exitCode, 1);
    // 2200001544 is the sparse file's 2200000000 bytes plus 1544 bytes of the sample's own files;
    // 2 GiB is 2147483648, less than either total.
    EXPECT_NE(
        r.err.find(
            "files (setup.toml, line 2): 2200001544 bytes of files to store (--level 0); a package holds at most 2 GiB"),
        std::string::npos)
        << r.err;
    // Refused before storing anything: no compressing line appears.
    EXPECT_EQ(r.err.find("compressing"), std::string::npos) << r.err;
}

// Every input the packer reads, as an option that names it.
const struct {
    // label names the input in failure messages; file is its name in the folder writeInputs fills.
    const char* label;
    const char* file;
    const char* option;  // "" for the manifest itself
} inputs[] = {
    {"manifest", "setup.toml", ""},
    {"stub", "stub.exe", "--stub"},
    {"licence text", "licence.txt", "--licence-file"},
    {"install text", "intro.txt", "--install-file"},
    {"icon", "sample.ico", "--icon"},
    {"cover", "cover.bmp", "--cover"},
    {"ready archive", "ready.zip", "--archive"},
};

// The command line that packs the sample with the input given by its option.
std::string packWith(const std::string& option, const std::string& file, const std::string& output) {
    // With no option the file is the manifest itself; with --stub the default stub.exe is left out
    // so the given file is the only stub. E.g. packWith("--icon", "sample.ico", "sample.ico")
    // gives "<packer> pack setup.toml --stub stub.exe --icon sample.ico -o sample.ico".
    const std::string manifest = option.empty() ? file : "setup.toml";
    const std::string stub = option == "--stub" ? "" : " --stub stub.exe";
    return packer + " pack " + manifest + stub + (option.empty() ? "" : " " + option + " " + file) + " -o " + output;
}

// Puts every file of the inputs table into the folder: the sample package, Chinese licence and
// install texts, and a ready zip of a Sample folder entry and a two-byte Sample.exe.
void writeInputs(const fs::path& folder) {
    test::samplePackage(folder);
    writeFile(folder / "licence.txt", u8"许可协议\n");
    writeFile(folder / "intro.txt", u8"欢迎\n");
    test::writeZip(folder / "ready.zip", {{"Sample/", "", true}, {"Sample/Sample.exe", "MZ"}});
}

// -o naming an input is refused and the input is left as it was.
TEST(PackerHostTools, TheOutputMayNameNoInput) {
    const fs::path folder = freshFolder("host-output-input");
    writeInputs(folder);
    for (const auto& input : inputs) {
        // The input's bytes before the run, to show afterwards that the refused run left them as
        // they were.
        const std::string before = readFile(folder / input.file);
        // The output names the input file itself, e.g. -o setup.toml for the manifest row.
        const Ran r = run(folder, packWith(input.option, input.file, input.file));
        EXPECT_EQ(r.exitCode, 1) << input.label << "\n" << r.err;
        // The message names the file after "-o: " and says what would be destroyed.
        EXPECT_NE(r.err.find(std::string("-o: ") + input.file + " is "), std::string::npos) << input.label << "\n"
                                                                                            << r.err;
        EXPECT_NE(r.err.find("writing it would destroy an input"), std::string::npos) << input.label << "\n" << r.err;
        EXPECT_TRUE(readFile(folder / input.file) == before) << input.label << " was changed";
    }
    // The same file reached through a link is the same input.
    fs::create_symlink("cover.bmp", folder / "link.exe");
    // link.exe is a symbolic link to cover.bmp: the packer must resolve it and name --cover as the
    // input the output would overwrite.
    const Ran linked = run(folder, packer + " pack setup.toml --stub stub.exe --cover cover.bmp -o link.exe");
    EXPECT_EQ(linked.exitCode, 1) << linked.err;
    EXPECT_NE(linked.err.find("-o: link.exe is the file given by --cover (command line)"), std::string::npos)
        << linked.err;
}

// A FIFO (or any file that is not a regular one) is refused at once: opening
// it for reading would wait for a writer forever.
TEST(PackerHostTools, AFifoAsAnInputIsRefusedWithoutWaiting) {
    const fs::path folder = freshFolder("host-fifo");
    writeInputs(folder);
    for (const auto& input : inputs) {
        // The FIFO is made anew on each pass and removed at its end, since mkfifo fails when the
        // name already exists.
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
        // timeout ends a run still going after 30 seconds with exit code 124, so a packer that
        // opened the FIFO and waited fails the exit-code check instead of hanging the test.
        const Ran r = run(folder, "timeout 30 " + packWith(input.option, "fifo", "Setup.exe"));
        EXPECT_EQ(r.exitCode, 1) << input.label << " (124: it waited)\n" << r.err;
        // Each input, manifest and stub included, names the FIFO and says it is not a regular
        // file.
        EXPECT_NE(r.err.find("fifo: not a regular file (a FIFO)"), std::string::npos) << input.label << "\n" << r.err;
        EXPECT_FALSE(fs::exists(folder / "Setup.exe"));
        fs::remove(folder / "fifo");
    }
}

// Starts the packer with the default actions for SIGINT and SIGTERM (a shell
// would start a background job with SIGINT ignored).
pid_t start(const fs::path& folder, const std::vector<std::string>& args) {
    // fork returns 0 in the child, which sets itself up and replaces itself with the packer; the
    // parent gets the child's pid to signal and wait for.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with _exit, so it runs none of the exit handlers or stream flushes
        // copied from the parent; 127 marks a failure before the packer started.
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        // Standard output and error go to /dev/null, so the packer's messages do not mix with the
        // test's.
        dup2(null, 1), dup2(null, 2);
        // fork keeps the parent's signal dispositions and exec keeps ignored ones, so both signals
        // are reset to default here.
        signal(SIGINT, SIG_DFL), signal(SIGTERM, SIG_DFL);
        std::vector<char*> argv;
        // execv wants char* pointers, hence the const_cast; args outlives the call and nothing
        // writes through these pointers.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // args[0] is both the program and argv[0]; execv searches no PATH, so it must be a path,
        // as the packer's is.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Looks only at the folder's own entries, not into subfolders, for a name ending in .tmp.
bool anyTemporaryFile(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".tmp") return true;
    }
    return false;
}

// Ctrl+C or SIGTERM while Setup.exe is being written: the partial file and
// the large files' deflate data are removed, and the exit code says which
// signal ended the run.
TEST(PackerHostTools, AnInterruptedPackLeavesNoTemporaryFile) {
    const fs::path folder = freshFolder("host-interrupt");
    test::samplePackage(folder);
    // Incompressible data in files above the whole-file limit: deflated in
    // chunks into temporary files, which takes long enough to interrupt.
    ASSERT_EQ(
        run(folder,
            "head -c 100000000 /dev/urandom > payload/Sample/big1.bin && cp payload/Sample/big1.bin payload/Sample/big2.bin")
            .exitCode,
        0);
    // 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15, the codes a shell reports for those
    // signals; the packer must exit with them itself after cleaning up.
    for (const auto& [signal, exitCode] : {std::pair<int, int>{SIGINT, 130}, {SIGTERM, 143}}) {
        const pid_t pid =
            start(folder, {packer, "pack", "setup.toml", "--stub", "stub.exe", "--level", "9", "-o", "Setup.exe"});
        // Polls every 20 ms for up to 60 seconds until a .tmp file shows that writing has begun.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!anyTemporaryFile(folder) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(anyTemporaryFile(folder)) << "the packer made no temporary file";
        // A further 300 ms lets the pack go on before the signal, so it arrives mid-stream rather
        // than the moment the first temporary file appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED true means the packer caught the signal, cleaned up and exited; a process
        // killed by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, without cleaning up";
        EXPECT_EQ(WEXITSTATUS(status), exitCode);
        // Both the chunks' temporary files and the partial Setup.exe are gone; the second pass
        // therefore starts in a folder with no .tmp file, so its wait sees only its own.
        EXPECT_FALSE(anyTemporaryFile(folder));
        EXPECT_FALSE(fs::exists(folder / "Setup.exe"));
    }
}

// The stub built into the packer: packed when --stub is not given, named by
// --version, overridden by --stub; inspect tells which onesetup built each.
TEST(PackerHostTools, CarriesItsStubAndNamesIt) {
    const std::string carried = ONESETUP_CARRIED_STUB_FILE;
    if (carried.empty()) GTEST_SKIP() << "this build carries no stub (ONESETUP_CARRIED_STUB is empty)";
    const fs::path folder = freshFolder("host-carried");
    test::samplePackage(folder);
    const std::string stubBytes = readFile(carried);

    const Ran version = run(folder, packer + " --version");
    EXPECT_EQ(version.exitCode, 0);
    // sha256sum prints the hash and then the name; cut keeps the hash, and its trailing newline
    // matches the end of the --version output.
    const Ran sum = run(folder, "sha256sum '" + carried + "' | cut -d' ' -f1");
    EXPECT_EQ(version.out, std::string("onesetup ") + ONESETUP_VERSION + "\npackage format 1\ninstaller stub SHA-256 " +
                               sum.out);

    // Both packs use the same --mtime so stored times cannot make them differ; packing without
    // --stub and with the carried stub named must then give identical files.
    ASSERT_EQ(run(folder, packer + " pack setup.toml -o Carried.exe --mtime 1714564800").exitCode, 0);
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub '" + carried + "' -o Given.exe --mtime 1714564800").exitCode,
              0);
    const std::string packed = readFile(folder / "Carried.exe");
    EXPECT_EQ(packed, readFile(folder / "Given.exe"));
    // The packed file must begin with the carried stub's exact bytes.
    EXPECT_EQ(packed.compare(0, stubBytes.size(), stubBytes), 0) << "Setup.exe does not begin with the carried stub";

    // --stub still wins, and is still checked.
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe -o Other.exe").exitCode, 0);
    // Other.exe must begin with the test's own stub.exe, not the carried one.
    EXPECT_EQ(readFile(folder / "Other.exe").compare(0, readFile(folder / "stub.exe").size(), readFile(folder / "stub.exe")),
              0);
    // setup.toml is not a PE file: exit 1, a message saying so, and no Refused.exe.
    const Ran refused = run(folder, packer + " pack setup.toml --stub setup.toml -o Refused.exe");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is not a Windows executable"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder / "Refused.exe"));

    // The tests' minimal stub has no version text: its maker is unknown.
    const Ran ours = run(folder, packer + " inspect Carried.exe");
    // inspect names the onesetup version read from the carried stub.
    EXPECT_NE(ours.out.find(std::string("made by           onesetup ") + ONESETUP_VERSION + "\n"), std::string::npos)
        << ours.out;
    const Ran other = run(folder, packer + " inspect Other.exe --json");
    // Other.exe, packed with the test stub, has madeBy as JSON null.
    EXPECT_TRUE(nlohmann::json::parse(other.out)["madeBy"].is_null()) << other.out;
    const Ran oursJson = run(folder, packer + " inspect Carried.exe --json");
    EXPECT_EQ(nlohmann::json::parse(oursJson.out)["madeBy"], std::string("onesetup ") + ONESETUP_VERSION);
}

// What a publisher ships with Setup.exe: onesetup's licence and every
// library's, as THIRD-PARTY-NOTICES.md holds them.
TEST(PackerHostTools, PrintsTheLicences) {
    const fs::path folder = freshFolder("host-licences");
    const Ran r = run(folder, packer + " licenses");
    EXPECT_EQ(r.exitCode, 0);
    // Each text is searched for in the whole output, one per licence the list must hold, so a
    // missing one names itself in the failure.
    for (const char* text : {"MIT License", "Independent JPEG Group", "## zlib", "## libpng", "## libdeflate", "## LZMA SDK",
                             "GCC RUNTIME LIBRARY EXCEPTION", "## mingw-w64", "GNU Lesser General Public License"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// The hash against sha256sum at the lengths where the padding changes: the
// length field fits the last block, just does not, and whole blocks.
TEST(PackerHostTools, Sha256AgreesWithSha256sum) {
    const fs::path folder = freshFolder("host-sha256");
    // 55 bytes leave room for the 0x80 byte and the 8-byte length in one 64-byte block and 56 do
    // not; 119 and 120 are the same edge one block later; 63, 64, 65 and 128 sit at block
    // boundaries; 1000003 is 15625 whole blocks and 3 bytes; 0 hashes the empty input.
    for (const std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000003u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The byte pattern depends on both the index and the size, so each size hashes different
        // content.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
        writeFile(folder / "data.bin", bytes);
        const Ran sum = run(folder, "sha256sum data.bin");
        ASSERT_EQ(sum.exitCode, 0) << sum.err;
        // sha256sum's line starts with the 64 hex digits; the name after them is cut off.
        EXPECT_EQ(sha256Hex(ByteSet::copyOf(bytes)), sum.out.substr(0, 64));
    }
}

// A YAML file of the manifest as JSON, read by Debian's python3-yaml.
nlohmann::json yamlFile(const fs::path& folder, const std::string& name) {
    // yaml.safe_load reads the file and json.dumps prints it, so YAML values are compared as
    // nlohmann::json values; the file name is put in single quotes.
    const Ran converted = run(folder, "python3 -c 'import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1], "
                                      "encoding=\"utf-8\"))))' '" + name + "'");
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    return nlohmann::json::parse(converted.out);
}

// winget's manifest set from a Setup.exe: valid against winget's published
// 1.6.0 schemas, with the switches, the exit codes, the entry's key name, the
// scope and the file's hash.
TEST(PackerHostTools, WingetManifestValidatesAgainstWingetsSchemas) {
    const fs::path folder = freshFolder("host-winget");
    // The manifest adds an [uninstall] table and a [winget] table with Chinese text, a two-line
    // description written with a TOML \n escape, and two tags.
    test::samplePackage(folder, u8"[uninstall]\npublisher = \"示例公司\"\nversion = \"2.0.1\"\n"
                                u8"url = \"https://example.com/sample\"\n"
                                u8"[winget]\nlicense = \"MIT\"\nshort-description = \"记录启动方式的示例软件\"\n"
                                u8"description = \"第一行\\n第二行\"\nlicense-url = \"https://example.com/license\"\n"
                                u8"tags = [\"sample\", \"示例\"]\nmoniker = \"sample\"\n");
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe").exitCode, 0);
    // --manifest gives the [winget] table; --id and --url go into the files; the output folder is
    // manifests/.
    const Ran made = run(folder, packer + " winget Setup.exe --manifest setup.toml --id Example.Sample "
                                          "--url https://example.com/Setup.exe -o manifests");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("manifests/Example.Sample.installer.yaml"), std::string::npos) << made.out;
    // The validator script checks the manifest set for that identifier against winget's schemas
    // and must exit 0.
    const Ran valid = run(folder, std::string("python3 ") + ONESETUP_WINGET_VALIDATOR + " manifests Example.Sample");
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;

    const nlohmann::json installer = yamlFile(folder, "manifests/Example.Sample.installer.yaml");
    EXPECT_EQ(installer["InstallerType"], "exe");
    EXPECT_EQ(installer["Scope"], "machine");
    // Silent and SilentWithProgress are both the installer's /S switch.
    EXPECT_EQ(installer["InstallerSwitches"]["Silent"], "/S");
    EXPECT_EQ(installer["InstallerSwitches"]["SilentWithProgress"], "/S");
    EXPECT_EQ(installer["InstallerSwitches"]["InstallLocation"], "\"/DIR=<INSTALLPATH>\"");
    EXPECT_EQ(installer["InstallerSwitches"]["Log"], "\"/LOG=<LOGPATH>\"");
    // The manifest's codes are the installer's own, each with what it means to
    // winget, both ways: no code of the installer missing, none made up.
    const std::map<SilentExit, std::string> meaning = {
        {SilentExit::DamagedPackage, "contactSupport"},  {SilentExit::BadCommandLine, "invalidParameter"},
        {SilentExit::FolderNotWritable, "contactSupport"}, {SilentExit::UnpackingFailed, "contactSupport"},
        {SilentExit::Cancelled, "cancelledByUser"},      {SilentExit::DiskFull, "diskFull"},
        {SilentExit::UninstallerNotWritten, "contactSupport"}, {SilentExit::NewerVersionInstalled, "downgrade"},
    };
    // ReturnResponse by return code as the installer manifest lists them.
    std::map<int, std::string> manifestCodes;
    for (const auto& c : installer["ExpectedReturnCodes"])
        manifestCodes[c["InstallerReturnCode"].get<int>()] = c["ReturnResponse"].get<std::string>();
    std::map<int, std::string> installerCodes;
    // Every entry of the installer's own exit-code table except Installed must have a meaning in
    // the map above; comparing the two maps then fails on a code the manifest lacks and on one it
    // adds.
    for (const ExitCodeDescription& e : silentExitTable) {
        if (e.code == SilentExit::Installed) continue;
        ASSERT_EQ(meaning.count(e.code), 1u) << "exit code " << static_cast<int>(e.code) << " has no meaning here";
        installerCodes[static_cast<int>(e.code)] = meaning.at(e.code);
    }
    EXPECT_EQ(manifestCodes, installerCodes);
    const nlohmann::json& entry = installer["AppsAndFeaturesEntries"][0];
    EXPECT_EQ(entry["ProductCode"], "Sample");  // the software's name, the entry's key
    EXPECT_EQ(entry["Publisher"], u8"示例公司");
    EXPECT_EQ(entry["DisplayVersion"], "2.0.1");
    // tr turns sha256sum's lower-case hex into upper case, as InstallerSha256 holds it.
    const Ran sum = run(folder, "sha256sum Setup.exe | tr a-f A-F");
    EXPECT_EQ(installer["Installers"][0]["InstallerSha256"], sum.out.substr(0, 64));
    EXPECT_EQ(installer["Installers"][0]["InstallerUrl"], "https://example.com/Setup.exe");
    // The locale file is named after zh-CN.
    const nlohmann::json locale = yamlFile(folder, "manifests/Example.Sample.locale.zh-CN.yaml");
    EXPECT_EQ(locale["PackageName"], "Sample");
    // What describes the software to a catalogue is the publisher's [winget] table, never a page's text.
    EXPECT_EQ(locale["License"], "MIT");
    EXPECT_EQ(locale["ShortDescription"], u8"记录启动方式的示例软件");
    EXPECT_EQ(locale["Description"], u8"第一行\n第二行");
    EXPECT_EQ(locale["LicenseUrl"], "https://example.com/license");
    EXPECT_EQ(locale["Tags"], nlohmann::json::parse(u8R"(["sample", "示例"])"));
    EXPECT_EQ(locale["Moniker"], "sample");
    // Both addresses come from the one url in [uninstall].
    EXPECT_EQ(locale["PackageUrl"], "https://example.com/sample");
    EXPECT_EQ(locale["PublisherUrl"], "https://example.com/sample");

    // What winget cannot take is refused with the reason, and nothing is written.
    struct Refusal {
        // what names the case in SCOPED_TRACE; exitCode is 1 for content the packer refuses and 2
        // for a malformed --id or --url.
        const char* what;
        std::string command;
        int exitCode;
        const char* message;
    };
    // A second package without an [uninstall] table, in plain/, for the case that needs one
    // missing.
    test::samplePackage(folder / "plain");
    ASSERT_EQ(run(folder / "plain", packer + " pack setup.toml --stub stub.exe -o Setup.exe").exitCode, 0);
    // whole is the outer Setup.exe, the one with [uninstall] and [winget] tables; cut.exe drops
    // its last 100 bytes.
    const std::string whole = readFile(folder / "Setup.exe");
    writeFile(folder / "cut.exe", whole.substr(0, whole.size() - 100));  // the package cut short
    // no-winget.toml gives a short description but no license; unknown-key.toml spells the key
    // licence.
    writeFile(folder / "no-winget.toml", "files = \"payload\"\n[winget]\nshort-description = \"A sample\"\n");
    writeFile(folder / "unknown-key.toml", "files = \"payload\"\n[winget]\nlicence = \"MIT\"\n");
    const Refusal refusals[] = {
        {"no manifest", packer + " winget Setup.exe --id Example.Sample --url https://example.com/S.exe -o out", 1,
         "winget needs license (winget's License) and short-description (winget's ShortDescription): give them in "
         "the [winget] table of the manifest and name it with --manifest"},
        {"no licence in the table",
         packer + " winget Setup.exe --manifest no-winget.toml --id Example.Sample --url https://example.com/S.exe "
                  "-o out",
         1, "winget needs license (winget's License): give it in the [winget] table"},
        {"an unknown key in the table",
         packer + " winget Setup.exe --manifest unknown-key.toml --id Example.Sample --url https://example.com/S.exe "
                  "-o out",
         1, "unknown key \"winget.licence\" (unknown-key.toml, line 3): [winget] takes license, short-description"},
        {"one part", packer + " winget Setup.exe --id Sample --url https://example.com/S.exe -o out", 2,
         "is not a winget identifier"},
        {"a blank", packer + " winget Setup.exe --id 'Example.My App' --url https://example.com/S.exe -o out", 2,
         "is not a winget identifier"},
        {"not http", packer + " winget Setup.exe --id Example.Sample --url ftp://example.com/S.exe -o out", 2,
         "is not an http:// or https:// address"},
        {"no uninstall section",
         packer + " winget plain/Setup.exe --manifest setup.toml --id Example.Sample --url https://example.com/S.exe -o out", 1,
         "the package has no [uninstall] table"},
        {"a damaged Setup.exe", packer + " winget cut.exe --manifest setup.toml --id Example.Sample --url https://example.com/S.exe -o out",
         1, "error: cut.exe"},
    };
    // Every case writes to -o out, which must still not exist after it, so no case leaves a
    // partial manifest set.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const Ran ran = run(folder, r.command);
        EXPECT_EQ(ran.exitCode, r.exitCode);
        EXPECT_NE(ran.err.find(r.message), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// A sign command that fails, or that does more than sign, stops the pack
// with what it said, and leaves neither Setup.exe nor a temporary file.
TEST(PackerHostTools, ASignCommandThatFailsStopsThePackAndLeavesNothing) {
    // Each case packs with this JSON text as --sign-command; every string in expected must appear
    // in the error. In the first case sh -c takes the next "sh" as $0 and {in} and {out} as $1 and
    // $2.
    const struct {
        const char* name;
        std::string command;  // --sign-command
        std::vector<std::string> expected;
    } cases[] = {
        {"exits with an error",
         R"(["sh", "-c", "echo the signing token is not plugged in >&2; exit 3", "sh", "{in}", "{out}"])",
         {"the sign command failed signing the uninstaller (exit code 3): sh -c",
          "its output:\nthe signing token is not plugged in"}},
        {"cannot start",
         R"(["no-such-signing-tool", "-in", "{in}", "-out", "{out}"])",
         {"the sign command cannot start no-such-signing-tool (No such file or directory)"}},
        {"writes no file",
         R"(["true", "{in}", "{out}"])",
         {"ended with exit code 0 signing the uninstaller but wrote no"}},
        {"changes the file instead of signing it",
         R"(["python3", "flip.py", "{in}", "{out}"])",
         {"the sign command's signed uninstaller is refused: it carries no certificate table"}},
        {"given as one string",
         R"("osslsigncode sign -in {in} -out {out}")",
         {"--sign-command (command line): give the program and its arguments as an array of strings"}},
        {"naming no output",
         R"(["osslsigncode", "sign", "-in", "{in}"])",
         {"no argument holds {out}, where the command writes the signed file"}},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so nothing from an earlier case counts against a later one.
        const fs::path folder = freshFolder("host-sign-fails");
        // The [uninstall] table makes the pack build an uninstaller, which is the first file the
        // sign command is asked to sign, as the messages show.
        test::samplePackage(folder, "[uninstall]\n");
        // The script exits 0 and does write {out}, so only the check of what it wrote can refuse
        // it.
        writeFile(folder / "flip.py",  // a copy with one bit changed
                  "import sys\nb = bytearray(open(sys.argv[1], 'rb').read())\nb[90] ^= 1\n"
                  "open(sys.argv[2], 'wb').write(b)\n");
        // The JSON goes to the packer as one argument inside single quotes; {in} and {out} in it
        // stand for the files the packer passes.
        const Ran pack =
            run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe --sign-command '" + c.command + "'");
        EXPECT_EQ(pack.exitCode, 1) << c.name;
        for (const std::string& e : c.expected)
            EXPECT_NE(pack.err.find(e), std::string::npos) << c.name << ": " << pack.err;
        // Every failing case also ends with the summary that nothing was written.
        EXPECT_NE(pack.err.find("nothing written"), std::string::npos) << c.name << ": " << pack.err;
        EXPECT_FALSE(fs::exists(folder / "Setup.exe")) << c.name;
        EXPECT_FALSE(anyTemporaryFile(folder)) << c.name;
    }
}

// One pack signs the uninstaller and Setup.exe with the real stub; a command
// that names only {out} signs in place, as signtool does. verify reads both
// signatures: the signer and a digest that matches.
TEST(PackerHostTools, ASignCommandSignsSetupAndTheUninstaller) {
    const std::string carried = ONESETUP_CARRIED_STUB_FILE;
    if (carried.empty()) GTEST_SKIP() << "this build carries no stub (ONESETUP_CARRIED_STUB is empty)";
    const fs::path folder = freshFolder("host-sign");
    // [uninstall] makes the pack build an uninstaller, so two files are signed in one pack.
    test::samplePackage(folder, "[uninstall]\n");
    ASSERT_EQ(run(folder,
                  "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                  "-subj '/CN=onesetup test publisher'")
                  .exitCode,
              0);
    // Signs $1 into $1.signed and moves that back over $1, so the command names only {out} and the
    // file is signed in place; osslsigncode's messages are discarded.
    writeFile(folder / "in-place.sh",
              "osslsigncode sign -certs cert.pem -key key.pem -h sha256 -in \"$1\" -out \"$1.signed\" >/dev/null &&\n"
              "mv \"$1.signed\" \"$1\"\n");
    // The real carried stub is used, so both signed files are actual Windows programs for
    // osslsigncode.
    const Ran pack = run(folder, packer + " pack setup.toml --stub '" + carried +
                                     "' -o Setup.exe --sign-command '[\"sh\", \"in-place.sh\", \"{out}\"]'");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // Signing in place left no temporary file behind.
    EXPECT_FALSE(anyTemporaryFile(folder));

    const Ran check = run(folder, "osslsigncode verify -CAfile cert.pem -in Setup.exe");
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const Ran verify = run(folder, packer + " verify Setup.exe");
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    // For each of the two lines, at is the newline before it and rest is that line's text up to
    // the next newline, e.g. starting at "signed:" for the first.
    for (const char* line : {"\nsigned: a certificate table of ", "\nuninstaller signed: a certificate table of "}) {
        const std::size_t at = verify.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << verify.out;
        const std::string rest = verify.out.substr(at + 1, verify.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(rest.find("signed by CN=onesetup test publisher; its digest matches the file"), std::string::npos)
            << rest;
    }
}

// Every field onesetup writes into a winget manifest is checked by the rules
// of winget's schemas before anything is written. For each value: when the
// code takes it, the written files validate; when it refuses it, naming the
// field, the schemas refuse the same value put into a valid manifest.
TEST(PackerHostTools, WingetFieldRulesAgreeWithWingetsSchemas) {
    const fs::path folder = freshFolder("host-winget-rules");
    test::samplePackage(folder);
    const std::string validator = std::string("python3 ") + ONESETUP_WINGET_VALIDATOR;
    // quotedList(3, "t") gives ["t0", "t1", "t2"], valid both as a TOML array in the manifest and
    // as the JSON value for the schemas.
    const auto quotedList = [](std::size_t count, const std::string& stem) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) list += (i ? ", \"" : "\"") + stem + std::to_string(i) + "\"";
        return "[" + list + "]";
    };
    struct Case {
        // kind and field address the value in the validator's --set; json is that value in JSON
        // form.
        const char* what;
        std::string uninstall;  // [uninstall] lines besides publisher and version, or a replacement of them
        std::string winget;     // [winget] lines besides license and short-description
        const char* kind;       // the file and field the value lands in
        const char* field;
        std::string json;  // the value as the schemas would see it
        bool accepted;
        const char* message;  // when refused
    };
    // 256 characters is the longest publisher accepted, 257 one past it.
    const std::string at256(256, 'p'), at257(257, 'p');
    // The first case is accepted and its output becomes the baseline every refused case is checked
    // against, so an accepted case must stay first.
    const Case cases[] = {
        {"publisher of 256 characters", "publisher = \"" + at256 + "\"\nversion = \"1.0\"\n", "", "defaultLocale",
         "Publisher", "\"" + at256 + "\"", true, ""},
        {"publisher of 257 characters", "publisher = \"" + at257 + "\"\nversion = \"1.0\"\n", "", "defaultLocale",
         "Publisher", "\"" + at257 + "\"", false,
         "winget's Publisher ([uninstall] publisher) has 257 characters; winget takes 2 to 256"},
        {"display name of 257 characters", "display-name = \"" + at257 + "\"\n", "", "defaultLocale",
         "PackageName", "\"" + at257 + "\"", false, "winget's PackageName ([uninstall] display-name, or name) has 257"},
        {"version with a colon", "publisher = \"Example\"\nversion = \"1.0:beta\"\n", "", "version",
         "PackageVersion", "\"1.0:beta\"", false, "winget's PackageVersion ([uninstall] version) holds \":\""},
        {"licence of 2 characters", "", "license = \"BS\"\n", "defaultLocale", "License", "\"BS\"", false,
         "winget's License ([winget] license) has 2 characters; winget takes 3 to 512"},
        {"short description of 257 characters", "", "short-description = \"" + at257 + "\"\n", "defaultLocale",
         "ShortDescription", "\"" + at257 + "\"", false, "winget's ShortDescription ([winget] short-description)"},
        {"licence address on ftp", "", "license-url = \"ftp://example.com/l\"\n", "defaultLocale", "LicenseUrl",
         "\"ftp://example.com/l\"", false, "winget's LicenseUrl ([winget] license-url) is not an http://"},
        {"16 tags", "", "tags = " + quotedList(16, "t") + "\n", "defaultLocale", "Tags", quotedList(16, "t"), true,
         ""},
        {"17 tags", "", "tags = " + quotedList(17, "t") + "\n", "defaultLocale", "Tags", quotedList(17, "t"), false,
         "winget's Tags ([winget] tags) are 17; winget takes at most 16"},
        {"a tag twice", "", "tags = [\"a\", \"a\"]\n", "defaultLocale", "Tags", "[\"a\", \"a\"]", false,
         "\"a\" is given twice"},
        {"a moniker of 41 characters", "", "moniker = \"" + std::string(41, 'm') + "\"\n", "defaultLocale",
         "Moniker", "\"" + std::string(41, 'm') + "\"", false, "winget's Moniker ([winget] moniker) has 41"},
    };
    const fs::path baseline = folder / "baseline";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case whose [uninstall] lines mention version replaces the default publisher and
        // version; the others are added after them, e.g. the display-name case gives publisher
        // Example, version 1.0 and its display-name.
        const bool replacesEntry = c.uninstall.find("version") != std::string::npos;
        const std::string uninstall =
            replacesEntry ? c.uninstall : "publisher = \"Example\"\nversion = \"1.0\"\n" + c.uninstall;
        std::string winget = c.winget;
        // license and short-description are required by winget, so each is added unless the case
        // sets it.
        if (winget.find("license =") == std::string::npos) winget += "license = \"MIT\"\n";
        if (winget.find("short-description") == std::string::npos) winget += "short-description = \"A sample\"\n";
        // The whole manifest is rewritten for each case, with a name, the payload and a program to
        // run after installing.
        writeFile(folder / "setup.toml", "name = \"Sample\"\nfiles = \"payload\"\nrun-after = 'Sample\\Sample.exe'\n"
                                         "[uninstall]\n" + uninstall + "[winget]\n" + winget);
        ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe -o Setup.exe").exitCode, 0)
            << readFile(folder / "err.txt");
        // Removes the previous case's output so each case's out/ is only its own.
        fs::remove_all(folder / "out");
        const Ran made = run(folder, packer + " winget Setup.exe --manifest setup.toml --id Example.Sample "
                                              "--url https://example.com/S.exe -o out");
        if (c.accepted) {
            EXPECT_EQ(made.exitCode, 0) << made.err;
            const Ran valid = run(folder, validator + " out Example.Sample");
            EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
            // The first accepted output is kept as baseline/, a manifest set known to validate;
            // later accepted outputs are left in out/.
            if (!fs::exists(baseline)) fs::rename(folder / "out", baseline);
            continue;
        }
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
        ASSERT_TRUE(fs::exists(baseline));
        // The value goes through a file, and $(cat value.json) inside double quotes passes it as
        // one argument without escaping its quotes and brackets.
        writeFile(folder / "value.json", c.json);
        // --set puts the one field into a copy of the baseline's file; exit 1 means the schemas
        // refuse the value just as the packer did.
        const Ran schemas = run(folder, validator + " baseline Example.Sample --set " + c.kind + " " + c.field +
                                            " \"$(cat value.json)\"");
        EXPECT_EQ(schemas.exitCode, 1) << "the schemas take what the code refuses: " << schemas.out;
    }

    // A DEL or another control character: the schemas set no rule for the
    // text, but a YAML file cannot hold it as it is, and winget refuses it.
    writeFile(folder / "setup.toml", "files = \"payload\"\nrun-after = 'Sample\\Sample.exe'\n"
                                     "[uninstall]\npublisher = \"Example\"\nversion = \"1.0\"\n"
                                     "[winget]\nlicense = \"MIT\"\nshort-description = \"A\\u007Fsample\"\n"
                                     "description = \"two\\nlines\\tand a tab\"\n");
    // The manifest has no name, so --name supplies it; the description holds a newline and a tab,
    // which must draw no error, since err is compared whole below.
    ASSERT_EQ(run(folder, packer + " pack setup.toml --stub stub.exe --name Sample -o Setup.exe").exitCode, 0);
    const Ran del = run(folder, packer + " winget Setup.exe --manifest setup.toml --id Example.Sample "
                                         "--url https://example.com/S.exe -o out");
    EXPECT_EQ(del.exitCode, 1);
    EXPECT_EQ(del.err,
              "error: winget's ShortDescription ([winget] short-description) holds U+007F at character 2, which a "
              "winget manifest cannot hold\n");
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// A Windows program with version information, as a compiler's resource
// script would give it.
std::string programWithVersion(const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
    const ByteSet image = test::bytesOf(test::minimalPeImage(""));
    std::string problem;
    std::vector<Resource> resources = readPeResources(image, problem).value();
    VersionInfo info;
    info.productVersion = VersionNumber{2, 1, 0, 0};
    info.fileVersion = info.productVersion;
    info.strings = strings;
    // Resource type version, id 1, language 0x0409 (US English) and code page 1200 (UTF-16).
    resources.push_back(
        Resource{ResourceId::of(resourceTypeVersion), ResourceId::of(1), 0x0409, 1200, buildVersionInfo(info)});
    return std::string(replacePeResources(image, resources, problem).value().asStringView());
}

// `onesetup init` on a program folder: a manifest that packs at once, under
// --strict, with the name, the program, the icon, the licence and the
// program's own version information; it never overwrites a file.
TEST(PackerHostTools, InitWritesAManifestThatPacksAtOnce) {
    const fs::path folder = freshFolder("host-init");
    // This test builds its own program folder rather than the sample package, so the stub is
    // written here.
    writeFile(folder / "stub.exe", test::minimalPeImage());
    const fs::path app = folder / "dist" / "MyApp";
    writeFile(app / "MyApp.exe", programWithVersion({{u"ProductName", u"My App"},
                                                     {u"CompanyName", u"Example Ltd\u2122"},
                                                     {u"ProductVersion", u"2.1.0"},
                                                     {u"LegalCopyright", u"\u00A9 2026 Example Ltd"}}));
    // A second executable; init must still pick MyApp.exe, the one named like its folder.
    writeFile(app / "helper.exe", test::minimalPeImage(""));
    writeFile(app / "LICENSE.txt", "MIT License\n\nPermission is hereby granted...\n");
    writeFile(app / "myapp.ico", test::iconFile());
    writeFile(app / "lib" / "core.dll", "MZ");

    const Ran init = run(folder, packer + " init dist/MyApp");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_NE(init.out.find("the main program MyApp.exe, named like the folder"), std::string::npos) << init.out;
    EXPECT_NE(init.out.find("the licence dist/MyApp/LICENSE.txt"), std::string::npos) << init.out;
    EXPECT_NE(init.out.find("then: onesetup pack setup.toml -o MyAppSetup.exe"), std::string::npos) << init.out;
    const std::string manifest = readFile(folder / "setup.toml");
    // --strict turns any warning into an error, so init's manifest must pack with none.
    const Ran pack = run(folder, packer + " pack setup.toml --strict --stub stub.exe -o Setup.exe");
    ASSERT_EQ(pack.exitCode, 0) << pack.err << manifest;
    const Ran inspect = run(folder, packer + " inspect Setup.exe --json");
    const nlohmann::json report = nlohmann::json::parse(inspect.out);
    EXPECT_EQ(report["settings"]["softwareName"], "MyApp");
    // Both the program to run afterwards and the shortcut point at the program by its folder, with
    // a backslash.
    EXPECT_EQ(report["settings"]["runAfterCommand"], "MyApp\\MyApp.exe");
    EXPECT_EQ(report["settings"]["ShortcutSpec"], "MyApp\\MyApp.exe");
    EXPECT_EQ(report["settings"]["licenceText"].get<std::string>().substr(0, 11), "MIT License");
    EXPECT_EQ(report["uninstall"]["displayName"], "My App");
    EXPECT_EQ(report["uninstall"]["version"], "2.1.0");
    // The ™ in CompanyName comes out as "(TM)" in the uninstall publisher.
    EXPECT_EQ(report["uninstall"]["publisher"], "Example Ltd(TM)");  // the list of programs is GBK
    EXPECT_EQ(report["resources"]["version"]["productVersion"], "2.1.0.0");
    // The version resource keeps the © as given, unlike the uninstall entry.
    EXPECT_EQ(report["resources"]["version"]["strings"]["LegalCopyright"], u8"\u00A9 2026 Example Ltd");
    // The one icon comes from myapp.ico.
    EXPECT_EQ(report["resources"]["icon"].size(), 1u);

    // Never over an existing file.
    const Ran again = run(folder, packer + " init dist/MyApp");
    // A second init is refused with exit 1 and the manifest is left byte for byte as it was.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("setup.toml exists; init never overwrites a file"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(folder / "setup.toml"), manifest);

    // The folder that holds the program's folder works as well; what cannot be guessed is said.
    writeFile(folder / "bare" / "Tool" / "a.exe", "MZ");
    writeFile(folder / "bare" / "Tool" / "b.exe", "MZ");
    const Ran bare = run(folder, packer + " init bare -o tool.toml");
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_NE(bare.out.find("several .exe files and none named like the folder"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("no licence file found"), std::string::npos) << bare.out;
    // The manifest still names bare as the files, and it packs without --strict.
    EXPECT_NE(readFile(folder / "tool.toml").find("files = 'bare'"), std::string::npos);
    EXPECT_EQ(run(folder, packer + " pack tool.toml --stub stub.exe -o Tool.exe").exitCode, 0);

    // What init refuses, writing nothing.
    writeFile(folder / "loose" / "a.exe", "MZ");
    writeFile(folder / "loose" / "notes.txt", "x");
    writeFile(folder / "other.txt", "x");
    // loose holds a program beside a text file; the second puts the manifest inside the payload it
    // describes; the third names no folder.
    const struct {
        const char* command;
        const char* message;
    } refusals[] = {
        {" init loose -o loose.toml", "loose holds files beside other things"},
        {" init dist/MyApp -o dist/in-payload.toml", "would lie in the payload folder"},
        {" init missing -o missing.toml", "missing is not a folder"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.command);
        const Ran refused = run(folder, packer + r.command);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(r.message), std::string::npos) << refused.err;
    }
    // None of the refused runs wrote its manifest.
    EXPECT_FALSE(fs::exists(folder / "loose.toml"));
    EXPECT_FALSE(fs::exists(folder / "dist" / "in-payload.toml"));
}

}  // namespace
}  // namespace onesetup

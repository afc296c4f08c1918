/*
 * Reads the publisher's sign command from the manifest and runs it on files the packer writes.
 * loadSignCommand parses the setting as a TOML array of strings and refuses it unless some
 * argument names {out}. runSignCommand substitutes the two placeholders, runs the program and
 * requires a non-empty output file. signUninstaller must run before signSetup: it signs a
 * standalone uninstaller image and keeps only the appended certificate table, which signSetup
 * later uses to check that the signed Setup.exe still yields that same uninstaller. Both signing
 * paths refuse a result that is more than the unsigned bytes plus a certificate table.
 */
#include "packer/setup/signing_command.h"

#include <system_error>

#include <toml++/toml.h>

#include "core/certificate_table.h"
#include "core/package.h"
#include "packer/host/child_process.h"
#include "packer/host/file_io.h"
#include "packer/manifest/setting_values.h"

namespace onesetup {

namespace fs = std::filesystem;

namespace {

const char* const inPlaceholder = "{in}";
const char* const outPlaceholder = "{out}";

// True when any argument contains the placeholder anywhere inside it, so "/out:{out}" counts as
// naming {out}.
bool names(const SignCommand& command, const std::string& placeholder) {
    for (const std::string& a : command) {
        if (a.find(placeholder) != std::string::npos) return true;
    }
    return false;
}

// Replaces every occurrence. The next search starts after the inserted value, so a value that
// itself contains the placeholder is not expanded again. Example: "-in={in}" with the value
// "a.exe" gives "-in=a.exe".
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// The file's bytes, copied: no mapping keeps it open, so it can be removed
// or moved (Windows refuses both for a mapped file).
ByteSet readCopy(const fs::path& path) {
    const ByteSet mapped = readWholeFile(path);
    return ByteSet::copyOf(mapped.data(), mapped.size());
}

void writeFile(const fs::path& path, const ByteSet& bytes) {
    OutputFile out(path);
    out.write(bytes);
    out.close();
}

// Drops every trailing CR and LF, so output ending in "\r\n\r\n" adds no blank lines to the
// message.
std::string trailingNewlineRemoved(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

SignCommand loadSignCommand(const Manifest& manifest, Findings& findings) {
    const SettingValue* value = manifest.find(Setting::SignCommand);
    if (value == nullptr) return {};
    const std::string where = describeOrigin(*value);
    const std::string expected =
        ": give the program and its arguments as an array of strings, "
        "[\"osslsigncode\", \"sign\", ..., \"-in\", \"{in}\", \"-out\", \"{out}\"]";
    toml::table root;
    try {
        // The setting's text is parsed as the value of a one-key TOML document, so it must be
        // written as a TOML value would appear after "=" in a file.
        root = toml::parse("command = " + value->value);
    } catch (const toml::parse_error&) {
        findings.error(where + expected);
        return {};
    }
    // Exactly one key must come out. Text such as ["a"] followed by a line "x = 1" adds a second
    // key and is refused.
    const toml::array* array = root.size() == 1 ? root["command"].as_array() : nullptr;
    if (array == nullptr || array->empty()) {
        findings.error(where + expected);
        return {};
    }
    SignCommand command;
    for (const toml::node& item : *array) {
        const auto* s = item.as_string();
        if (s == nullptr) {
            findings.error(where + ": must hold only strings");
            return {};
        }
        command.push_back(s->get());
    }
    // The array was checked as non-empty above, so front() exists here.
    if (command.front().empty()) {
        findings.error(where + ": the program (the first string) is empty");
        return {};
    }
    // {in} is optional, because a command without it signs in place. A command that never names
    // {out} would write nothing for the packer to read.
    if (!names(command, outPlaceholder)) {
        findings.error(where + ": no argument holds {out}, where the command writes the signed file");
        return {};
    }
    return command;
}

void runSignCommand(const SignCommand& command, const fs::path& in, const fs::path& out, const std::string& what) {
    std::error_code ec;
    // Without this removal, a leftover file from an earlier run could pass the size check below. A
    // failed removal, such as when no file is there, is ignored.
    fs::remove(out, ec);
    if (!names(command, inPlaceholder)) {
        // Signed in place: the command finds the file at {out}.
        fs::copy_file(in, out, ec);
        if (ec) throw PackerError("cannot copy " + pathToUtf8(in) + " to " + pathToUtf8(out) + ": " + ec.message());
    }
    SignCommand arguments;
    for (const std::string& a : command)
        arguments.push_back(replaced(replaced(a, inPlaceholder, pathToUtf8(in)), outPlaceholder, pathToUtf8(out)));
    const ProgramRun run = runProgram(arguments);
    const std::string line = commandLineForMessages(arguments);
    if (!run.started) {
        throw PackerError("the sign command cannot start " + arguments.front() + " (" + run.startProblem +
                          "), signing " + what + ": " + line);
    }
    const std::string output = trailingNewlineRemoved(run.output);
    const std::string shown = output.empty() ? std::string(" (it wrote nothing)") : ", its output:\n" + output;
    if (!run.succeeded()) {
        throw PackerError("the sign command failed signing " + what + " (" + run.ending + "): " + line + shown);
    }
    // With an error code, file_size returns the all-ones value rather than throwing, so ec is
    // tested as well as the zero size.
    if (fs::file_size(out, ec) == 0 || ec) {
        throw PackerError("the sign command ended with exit code 0 signing " + what + " but wrote no " +
                          pathToUtf8(out) + ": " + line + shown);
    }
}

SignedUninstaller signUninstaller(const SignCommand& command, const ByteSet& stub, const fs::path& output) {
    const ByteSet image = buildUninstallerImage(stub);
    if (image.empty()) throw PackerError("the stub is not a Windows executable; no uninstaller to sign");
    const TemporaryFile unsignedFile(output, "uninst-unsigned");
    const TemporaryFile signedFile(output, "uninst-signed");
    writeFile(unsignedFile.path(), image);
    runSignCommand(command, unsignedFile.path(), signedFile.path(), "the uninstaller");
    const ByteSet signedImage = readCopy(signedFile.path());
    std::string problem;
    // A table comes back only when the signed file is the unsigned image with a certificate table
    // appended; otherwise problem says why not.
    const std::optional<ByteSet> table = appendedCertificateTable(image, signedImage, problem);
    if (!table) throw PackerError("the sign command's signed uninstaller is refused: " + problem);
    // The returned file is rebuilt from the unsigned image and the kept table, not taken from the
    // command's output, because the installer builds uninst.exe that same way.
    return {*table, withCertificateTable(image, *table)};
}

void signSetup(const SignCommand& command, const fs::path& unsignedSetup, const fs::path& signedSetup,
               const std::string& what, const SignedUninstaller& uninstaller) {
    runSignCommand(command, unsignedSetup, signedSetup, what);
    const ByteSet before = readWholeFile(unsignedSetup);
    const ByteSet after = readWholeFile(signedSetup);
    std::string problem;
    if (!appendedCertificateTable(before, after, problem))
        throw PackerError("the sign command's signed Setup.exe is refused: " + problem);
    // When no uninstaller was signed, there is nothing to compare.
    if (uninstaller.table.empty()) return;
    // What the installer will write, made from the signed Setup.exe as it will make it.
    const ByteSet installed = withCertificateTable(buildUninstallerImage(after), uninstaller.table);
    // Any change the signing made to the part of Setup.exe that the uninstaller is built from
    // shows up here as differing bytes.
    if (!bytesEqual(installed, uninstaller.file))
        throw PackerError("the signed Setup.exe would install another uninstaller than the one signed");
}

}  // namespace onesetup

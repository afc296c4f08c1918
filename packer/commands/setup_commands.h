// The commands that read an existing Setup.exe: inspect (settings, codes and
// entries, as text or JSON), verify (would the installer accept it and unpack
// it?) and extract (the payload into a folder, for audits, on any system).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "packer/setup/setup_report.h"

namespace onesetup {

int runInspect(const std::filesystem::path& setup, bool json, std::FILE* out, std::FILE* err);
int runVerify(const std::filesystem::path& setup, std::FILE* out, std::FILE* err);
int runExtract(const std::filesystem::path& setup, const std::filesystem::path& folder, bool quiet, std::FILE* out,
               std::FILE* err);

// The report as JSON: integrity, both codes, the twelve settings by their
// names (texts as UTF-8; icon, cover and archive as size, MD5 and format) and
// the entries with name, size, compressedSize, attributes and writeTime; the
// switches, the exit codes and the uninstall entry's key name, key, view and
// scope; the file's SHA-256 when given.
std::string reportJson(const SetupReport& report, const std::string& fileSha256 = std::string());

}  // namespace onesetup

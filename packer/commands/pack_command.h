// `onesetup pack`: the manifest and the options in, Setup.exe out. All inputs
// are loaded and checked first; only when nothing blocks is the payload
// compressed and the package written, through a temporary file, so a failed
// run leaves no Setup.exe behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "packer/payload/archive_builder.h"
#include "packer/payload/entry_rules.h"
#include "packer/host/findings.h"
#include "packer/manifest/manifest.h"
#include "packer/payload/payload_folder.h"
#include "packer/manifest/setting_values.h"
#include "packer/setup/signing_command.h"

namespace onesetup {

struct SettingOverride {
    Setting setting;
    std::string value;
    bool fromFile = false;
};

struct PackRequest {
    std::optional<std::filesystem::path> manifest;
    std::vector<SettingOverride> overrides;  // applied in order, after the manifest
    std::filesystem::path output = "Setup.exe";
    std::optional<std::filesystem::path> stub;  // default: the carried stub, else onesetup-stub.exe beside the packer
    ByteSet carriedStub;                        // the stub built into the packer; empty when it carries none
    bool strict = false;
    bool quiet = false;
    // A run-after command or shortcut target missing from the payload is a
    // warning, not an error: the publisher adds the file another way.
    bool allowMissingTarget = false;
    // Characters without a GBK form that have a common stand-in (© (C)) are
    // replaced by it instead of refused.
    bool replaceCharacters = false;
    CompressionOptions compression;
    // Stored times later than this (seconds since 1970 UTC) are stored as it:
    // --mtime, or SOURCE_DATE_EPOCH, so that the same files give the same
    // bytes whenever they were last touched.
    std::optional<std::int64_t> latestTime;
};

// Everything loaded and checked; nothing written yet.
struct PackPlan {
    Manifest manifest;
    SettingValues values;
    ByteSet stub;                             // the stub's image, without anything after its sections
    bool stubResourcesWritten = false;        // its resources were written for the package
    std::vector<PayloadEntry> folderEntries;  // a payload folder
    std::filesystem::path readyArchive;       // or a ready archive, read again as it is written
    bool renameReadyEntries = false;          // written again with payloadNames: some names were UTF-8
    std::vector<NamedEntry> payloadNames;
    bool solid = false;  // compression = "lzma2-solid": the folder into one solid 7z archive
    SignCommand signCommand;  // empty: nothing is signed
};

PackPlan planPack(const PackRequest& request, Findings& findings);

struct PackResult {
    ArchiveSummary archive;
    std::uint64_t setupBytes = 0;
    GbkText integrityCode;
};

// Compresses and writes Setup.exe, streaming the archive into it. Problems
// found only now (a section tag in the packed archive, a package too large)
// go to findings and nothing is written; failures to read or write throw
// PackerError.
PackResult writeSetup(const PackPlan& plan, const PackRequest& request, Findings& findings, Progress& progress);

// The whole command: messages to err, the summary to out. Exit code 0 or 1.
int runPack(const PackRequest& request, std::FILE* out, std::FILE* err);

// Prints findings as "error: …" and "warning: …" lines.
void printFindings(const Findings& findings, std::FILE* err);

}  // namespace onesetup

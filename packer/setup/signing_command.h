// The publisher's sign command ([signing] command, or --sign-command): a
// program and its arguments, {in} and {out} standing for the file to sign
// and the signed file to write, run without a shell. A command that names
// only {out} signs in place (signtool): {out} starts as a copy of the file.
//
// The uninstaller the installer writes is the stub's image with the
// uninstaller's block (core/package.h). The packer builds that image, has
// it signed and keeps only the certificate table the command appended; the
// installer appends the same table to the same image, so uninst.exe is the
// signed file byte for byte. Setup.exe is signed last.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/byte_set.h"
#include "packer/host/findings.h"
#include "packer/manifest/manifest.h"

namespace onesetup {

using SignCommand = std::vector<std::string>;

// The command given in the manifest or on the command line, checked; empty
// when none is given (or it is refused: the problem is in findings).
SignCommand loadSignCommand(const Manifest& manifest, Findings& findings);

// Runs the command on the file at in, writing out. Throws PackerError naming
// what was signed, how the command ended, the command and its output, when it
// fails or writes no file.
void runSignCommand(const SignCommand& command, const std::filesystem::path& in, const std::filesystem::path& out,
                    const std::string& what);

struct SignedUninstaller {
    ByteSet table;  // the certificate table the package carries; empty: no uninstaller signed
    ByteSet file;   // uninst.exe as the installer will write it with that table
};

// The uninstaller an installer made from this stub (the image up to its
// package block) writes, signed by the command in temporary files beside
// output. Throws PackerError when the command fails or changes more than
// appending a certificate table.
SignedUninstaller signUninstaller(const SignCommand& command, const ByteSet& stub, const std::filesystem::path& output);

// Signs the finished Setup.exe at unsignedSetup into signedSetup (`what`
// names it in messages: the output's name), and checks
// that the command appended a certificate table and nothing else, and that
// the installer will make of the signed file the very uninstaller that was
// signed (when there is one). Throws PackerError.
void signSetup(const SignCommand& command, const std::filesystem::path& unsignedSetup,
               const std::filesystem::path& signedSetup, const std::string& what,
               const SignedUninstaller& uninstaller);

}  // namespace onesetup

// Packs the payload folder into one solid 7z archive: every file's data in
// one LZMA2 stream (the LZMA SDK's encoder), so that what files share (the
// code of a program's modules) is stored once, under 7-Zip's BCJ2 filter:
// the targets of x86 calls and jumps, made absolute, leave the main stream
// for two streams of their own (each LZMA), where they pack far better
// (0.9 % smaller on 176 MB of Wine's modules than the plain x86 filter); a
// fourth stream, stored, holds its range coder's decisions.
// The header names each entry in UTF-16 with its attributes, its write time
// and the CRC-32 of its data, and gives the CRC-32 of the packed stream, so
// the installer can refuse a damaged archive before it writes anything.
// The same files give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "packer/host/file_io.h"
#include "packer/host/progress.h"
#include "packer/payload/archive_builder.h"
#include "packer/payload/payload_folder.h"

namespace onesetup {

enum class SolidFilter {
    Bcj2,
    // The x86 branch filter over the one LZMA2 stream: the layout of the
    // packages made before BCJ2, which every reader still takes.
    X86,
};

struct SolidOptions {
    // The LZMA2 dictionary: how far back a repeat is found. The installer
    // holds one this large while it unpacks (less for a smaller payload: the
    // encoder takes no more than the payload's size), besides BCJ2's two
    // LZMA dictionaries of up to 1 MiB each. 64 MiB rather than 32: on
    // 176 MB of Wine's modules Setup.exe is 0.34 % smaller (20,727,879 bytes
    // against 20,799,156), for 32 MiB more of the installer's memory and
    // the packer's match finder at 697 MB rather than 386 MB.
    std::uint32_t dictionarySize = 64u << 20;
    int level = 9;  // the LZMA encoder's level, 0 to 9
    // The longest match the encoder looks for (its "fast bytes", 5 to 273).
    // Level 9 takes 64; the longest finds the long repeats that modules of
    // one program share: 0.5 % smaller on 176 MB of Wine's modules, for
    // about a third more packing time.
    int longestMatch = 273;
    SolidFilter filter = SolidFilter::Bcj2;
};

// Writes the archive of `entries` (in their order) into `out`. The packed
// streams wait in temporary files beside `scratch` until the header can be
// written before them. Throws PackerError when a file cannot be read or changes
// while it is packed.
ArchiveSummary writeSolidArchive(const std::vector<PayloadEntry>& entries, ByteSink& out,
                                 const std::filesystem::path& scratch, const SolidOptions& options, Progress& progress);

}  // namespace onesetup

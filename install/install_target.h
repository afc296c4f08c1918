// Where an install puts the archive's paths. Installed below a folder (the
// path box, /D=), the archive unpacks as it is: "Sample/a.txt" lands in
// <folder>Sample\a.txt, and the software's own folder is <folder>Sample\.
// Installed into a program folder (/DIR=, what winget and deployment tools
// mean by an install location), the archive's one top-level folder is that
// folder itself: "Sample/a.txt" lands in <program folder>a.txt.
#pragma once

#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

struct InstallTarget {
    GbkText folder;         // below which the archive unpacks, with a trailing backslash
    GbkText topFolder;      // /DIR=: the archive's top-level folder ("Sample"); else empty
    GbkText programFolder;  // /DIR=: the folder it stands for, with a trailing backslash

    // Below a folder, as the window installs.
    InstallTarget(const GbkText& belowFolder) : folder(belowFolder) {}  // NOLINT: a folder is a target
    // Into a program folder, standing for the archive's top-level folder.
    static InstallTarget programFolderFor(const GbkText& topFolder, const GbkText& programFolder);

    // The folder the archive and its temporary copy go into.
    const GbkText& unpackFolder() const { return topFolder.empty() ? folder : programFolder; }
    // A path of the archive ("Sample/a.txt") or of the package's settings
    // ("Sample\Sample.exe --x"), split into the folder it resolves in and the
    // rest: below a folder, (folder, path); into a program folder, a path in
    // the top-level folder gives (program folder, what follows it).
    struct Split {
        GbkText base;
        GbkText rest;
    };
    Split split(const GbkText& path) const;
    GbkText pathOf(const GbkText& path) const;
    // The software's own folder, with a trailing backslash.
    GbkText softwareFolder(const GbkText& softwareName) const;
};

// The one folder every entry of the archive lies in ("Sample" for
// Sample/, Sample/a.txt, ...); nothing when an entry lies at the top, the
// entries lie in several folders, or the archive cannot be read.
std::optional<GbkText> singleTopFolder(const ByteSet& archive);

}  // namespace onesetup

// The uninstaller's temporary copy, from which the work and the last step
// run (uninst.exe cannot delete its own file while it runs).
//
// An elevated uninstaller must start nothing that another program of the same
// user could have put in its place. So the copy lives in a folder made new by
// the uninstaller itself, named onesetup-uninst-<32 random hex digits>, with
// access for SYSTEM and Administrators only when it runs elevated (for the
// user alone otherwise), in the system's temporary folder when elevated (the
// user's otherwise). The copy is made new, read back and compared with what
// was meant, and held open without write or delete sharing, with its folder,
// until every start from it has happened. The token of the last step lies
// beside it, made new too.
#pragma once

#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

struct UninstallerCopy {
    GbkText folder;        // the copy's own folder, with its trailing backslash
    GbkText program;       // <folder>uninst.exe
    GbkText token;         // 32 hex digits, also in <folder>uninst.token
    WinHandle folderHeld;  // no delete sharing: the folder cannot be renamed or replaced
    WinHandle programHeld;  // read only, shared for reading only: the copy cannot be changed, renamed or deleted
};

// Makes the folder, the copy of image and the token; nothing (and nothing
// left behind) when any step fails.
std::optional<UninstallerCopy> makeUninstallerCopy(const ByteSet& image);

// Lets go of the copy and deletes it, its token and its folder (through
// checked handles): for a copy that will not be started again.
void discardUninstallerCopy(UninstallerCopy& copy);

// The token file beside a copy: its path with ".token" for ".exe".
GbkText tokenFileOf(const GbkText& copy);

// Deletes the folders of earlier copies that have ended (a copy still
// running stays, with its token), recognised by their exact form, and the
// copies older versions left loose in the user's temporary folder. Nothing
// is followed through a link.
void sweepUninstallerCopies();

}  // namespace onesetup

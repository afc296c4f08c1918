// The one program-wide record of the installer. Touched on the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "archive/archive_extractor.h"
#include "core/gbk_text.h"
#include "core/install_settings.h"
#include "install/install_sequence.h"
#include "install/shortcut_launch.h"
#include "install/uninstall_entry.h"

namespace onesetup {

struct InstallerState {
    std::uint32_t ownProcessId = 0;
    InstallSettings settings;
    // The install sequence's archive while it is on disk: the exit cleanup
    // deletes it when the program ends from inside one of the sequence's waits.
    TemporaryArchive temporaryArchive;
    // ZIP压缩: the extraction component, a hidden child of the window.
    std::unique_ptr<ArchiveExtractor> extractor;
    // From the command line: the folder for the path box (/D=), whether
    // the program is started after the install (/NORUN) and whether a
    // shortcut is made (/NOSHORTCUT).
    std::optional<GbkText> commandLineFolder;
    ProgramStart programStart = ProgramStart::Yes;
    ShortcutPlace shortcut = ShortcutPlace::CurrentUser;
    // The entry of an earlier install of the software (its folder and
    // version), read at start: an upgrade goes there, a downgrade is asked about.
    std::optional<RecordedInstall> recorded;
};

InstallerState& installerState();

}  // namespace onesetup

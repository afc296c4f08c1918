// The one program-wide record of the installer. Touched on the GUI thread only.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"
#include "core/install_settings.h"

namespace onesetup {

struct InstallerState {
    std::uint32_t ownProcessId = 0;
    InstallSettings settings;
    std::int32_t installSucceeded = 0;
    GbkText TargetFolder;
};

InstallerState& installerState();

}  // namespace onesetup

// InstallSettings: the twelve values a package carries, fixed after start-up,
// and the optional uninstall section (core/uninstall_info.h).
#pragma once

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

struct InstallSettings {
    GbkText licenceTitle;
    GbkText licenceText;
    ByteSet softwareIcon;
    ByteSet coverPicture;
    ByteSet programArchive;
    GbkText installTitle;
    GbkText installText;
    GbkText runAfterCommand;
    GbkText killList;
    GbkText shortcutSpec;
    GbkText softwareName;
    GbkText errorPageAddress;
    GbkText uninstallSection;  // empty when the package has none
    // The certificate table uninst.exe is written with (core/certificate_table.h);
    // empty when the package has none.
    ByteSet uninstallerSignature;
};

}  // namespace onesetup

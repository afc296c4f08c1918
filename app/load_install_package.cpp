#include "app/load_install_package.h"

#include <windows.h>

#include "core/executable_name.h"
#include "app/installer_state.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "core/system_text.h"
#include "app/startup.h"

namespace onesetup {
namespace {

[[noreturn]] void refuse(const PackageReading& reading) {
    GbkText text = damagedPackageMessage(reading, executableName());
    MessageBoxW(nullptr, wideFromGbk(text).c_str(), wideFromGbk(damagedPackageTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    exitProgram(0);
}

}  // namespace

PackageReading readOwnPackage() {
    // The package is read from the mapping, never copied: its sections,
    // the archive included, stay views of the executable's file.
    // Start-up made sure the path has a GBK form.
    ByteSet image = mapFileReadOnly(executablePath().value_or(GbkText()));
    BlockLocation block = locatePackageBlock(image);
    // A missing or broken block is a damaged package like any other: the
    // reader refuses whatever could be taken (possibly nothing).
    return readInstallPackage(block.package);
}

void loadInstallPackage() {
    PackageReading reading = readOwnPackage();
    if (reading.status != PackageStatus::Sound) refuse(reading);
    installerState().settings = reading.settings;
}

}  // namespace onesetup

#include "app/load_install_package.h"

#include <windows.h>

#include <vector>

#include "core/executable_name.h"
#include "app/installer_state.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "app/startup.h"

namespace onesetup {
namespace {

GbkText ownExecutablePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return GbkText::fromBytes(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

[[noreturn]] void refuse(const PackageReading& reading) {
    GbkText text = damagedPackageMessage(reading, executableName());
    MessageBoxA(nullptr, text.c_str(), damagedPackageTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    exitProgram(0);
}

}  // namespace

void loadInstallPackage() {
    // The package is read from the mapping, never copied: its sections,
    // the archive included, stay views of the executable's file.
    ByteSet image = mapFileReadOnly(ownExecutablePath());
    BlockLocation block = locatePackageBlock(image);
    // A missing or broken block is a damaged package like any other: the
    // reader refuses whatever could be taken (possibly nothing).
    PackageReading reading = readInstallPackage(block.package);
    if (reading.status != PackageStatus::Sound) refuse(reading);
    installerState().settings = reading.settings;
}

}  // namespace onesetup

// The version of onesetup that built this stub, in its data for `inspect`
// (core/stub_marker.h). Nothing in the stub reads it: the link keeps it by
// name (app/CMakeLists.txt), so showing it changes nothing the installer does.
#include "core/stub_marker.h"

extern "C" {
extern const char onesetup_stub_version[];
const char onesetup_stub_version[] = ONESETUP_STUB_VERSION_PREFIX ONESETUP_VERSION;
}

// The stub's mark and the version of onesetup that built it, in its read-only
// data (core/stub_marker.h). Nothing in the stub reads them: the link keeps
// them by name (app/CMakeLists.txt), and the packer looks for them.
#include "core/stub_marker.h"

extern "C" {
extern const char onesetupStubMarker[];
const char onesetupStubMarker[] = ONESETUP_STUB_MARKER;
extern const char onesetupStubVersion[];
const char onesetupStubVersion[] = ONESETUP_STUB_VERSION_PREFIX ONESETUP_VERSION;
}

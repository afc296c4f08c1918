// The stub's mark in its read-only data. Nothing in the stub reads it: the
// link keeps it by name (--undefined), and the packer looks for it.
#include "core/stub_marker.h"

extern "C" {
extern const char onesetupStubMarker[];
const char onesetupStubMarker[] = ONESETUP_STUB_MARKER;
}

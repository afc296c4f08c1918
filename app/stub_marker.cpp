// The stub's mark and the version of onesetup that built it, in its read-only
// data (core/stub_marker.h). Nothing in the stub reads them: the link keeps
// them by name (app/CMakeLists.txt), and the packer looks for them.
#include "core/stub_marker.h"

#include <cstddef>

extern "C" {
// The mark, and behind it its own address: the pointer the linker resolves
// (and the base relocations move) tells the packer the mark lies where this
// program's own link put it, not in data it carries.
struct OnesetupStubMark {
    char text[sizeof(ONESETUP_STUB_MARKER)];
    const OnesetupStubMark* self;
};
extern const OnesetupStubMark onesetupStubMarker;
const OnesetupStubMark onesetupStubMarker = {ONESETUP_STUB_MARKER, &onesetupStubMarker};
extern const char onesetupStubVersion[];
const char onesetupStubVersion[] = ONESETUP_STUB_VERSION_PREFIX ONESETUP_VERSION;
}

static_assert(offsetof(OnesetupStubMark, self) == ONESETUP_STUB_MARK_ADDRESS_OFFSET,
              "the packer finds the mark's address right behind its padded text");
static_assert(sizeof(void*) == 4, "the stub is a 32-bit program: its mark's address is 32 bits");

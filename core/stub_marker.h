/* The installer stub's mark: this text, which ends in the version of the
   package format the stub reads, lies in the stub's read-only data
   (app/stub_marker.cpp). The packer and `verify` take only a stub that
   carries it, so a Windows program given by mistake as the stub is refused
   instead of packed. It is looked for in the code and data, never in the
   resources: those belong to each package, which the packer rewrites. */
#pragma once

#define ONESETUP_STUB_MARKER_PREFIX "onesetup installer stub, package format "
#define ONESETUP_STUB_MARKER ONESETUP_STUB_MARKER_PREFIX "1"

/* Right behind the mark's text (its terminating zero and the padding to a
   4-byte boundary) the stub holds the mark's own address, a 32-bit pointer
   the linker fills in: the image base plus the place it gave the mark. Only
   the program the mark was linked into has the mark where that pointer says;
   a program that carries a stub as data (the packers do) or quotes the text
   has it anywhere else. This many bytes from the mark's first byte. */
#define ONESETUP_STUB_MARK_ADDRESS_OFFSET ((sizeof(ONESETUP_STUB_MARKER) + 3) / 4 * 4)

/* The version of onesetup that built a stub: a text in its data (not in its
   resources, which a package may rewrite), this prefix and the version, so
   that inspect can tell which onesetup made a Setup.exe. Stubs older than
   1.0.0 carry none. */
#define ONESETUP_STUB_VERSION_PREFIX "onesetup installer stub, built by onesetup "

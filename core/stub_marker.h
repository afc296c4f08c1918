/* The installer stub's mark: this text, which ends in the version of the
   package format the stub reads, lies in the stub's read-only data
   (app/stub_marker.cpp). The packer and `verify` take only a stub that
   carries it, so a Windows program given by mistake as the stub is refused
   instead of packed. It is looked for in the code and data, never in the
   resources: those belong to each package, which the packer rewrites. */
#pragma once

#define ONESETUP_STUB_MARKER_PREFIX "onesetup installer stub, package format "
#define ONESETUP_STUB_MARKER ONESETUP_STUB_MARKER_PREFIX "1"

/* The version of onesetup that built a stub: a text in its data (not in its
   resources, which a package may rewrite), this prefix and the version, so
   that inspect can tell which onesetup made a Setup.exe. Stubs older than
   1.0.0 carry none. */
#define ONESETUP_STUB_VERSION_PREFIX "onesetup installer stub, built by onesetup "

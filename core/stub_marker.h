/* The installer stub's mark: an RCDATA resource of this name holding this
   text, which ends in the version of the package format the stub reads. The
   packer and `verify` take only a stub that carries it, so a Windows program
   given by mistake as the stub is refused instead of packed. Plain C macros:
   the resource compiler reads this file too. */
#pragma once

#define ONESETUP_STUB_MARKER_NAME "ONESETUP_STUB"
#define ONESETUP_STUB_MARKER_PREFIX "onesetup installer stub, package format "
#define ONESETUP_STUB_MARKER ONESETUP_STUB_MARKER_PREFIX "1"

/* The version of onesetup that built a stub: a text in its data (not in its
   resources, which a package may rewrite), this prefix and the version, so
   that inspect can tell which onesetup made a Setup.exe. Stubs older than
   1.0.0 carry none. */
#define ONESETUP_STUB_VERSION_PREFIX "onesetup installer stub, built by onesetup "

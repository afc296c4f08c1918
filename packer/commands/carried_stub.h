// The installer stub built into the packer, so that the packer alone makes
// Setup.exe. Linked only into the onesetup program (packer/CMakeLists.txt);
// the commands take it as a value (PackRequest::carriedStub).
#pragma once

#include "core/byte_set.h"

namespace onesetup {

// Empty when the build carried no stub.
ByteSet carriedStub();
// Its SHA-256 in lower-case hex; empty with it.
const char* carriedStubSha256();

}  // namespace onesetup

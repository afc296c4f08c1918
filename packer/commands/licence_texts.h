// The licence texts `onesetup licenses` prints: the project's LICENSE and
// THIRD-PARTY-NOTICES.md (the libraries in the stub and in the packers),
// built into the program because a publisher who ships the stub ships them.
#pragma once

#include "core/byte_set.h"

namespace onesetup {

ByteSet projectLicence();
const char* projectLicenceSha256();
ByteSet thirdPartyNotices();
const char* thirdPartyNoticesSha256();

}  // namespace onesetup

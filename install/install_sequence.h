// The install sequence: what "安 装" does.
#pragma once

#include <cstdint>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

// The install branch of onAcceptClicked (caption "安 装").
void onInstallClicked();

void runInstallSequence(const GbkText& path);
void installFiles(const GbkText& path);
std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data);
void deleteFile(const GbkText& path);

}  // namespace onesetup

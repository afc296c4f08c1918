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
// One write of all the bytes into a new or truncated file (no other opener,
// no folders created). 1 on success, 0 on failure; a file that was created
// but could not be written in full is deleted again.
std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data);
void deleteFile(const GbkText& path);

// Deletes the temporary archive while it is on disk (written, not yet
// deleted by the sequence). For the exit cleanup: a program ended from
// inside one of the sequence's waits leaves no archive behind.
void discardTemporaryArchive();

}  // namespace onesetup

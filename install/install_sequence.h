// The install sequence: what "安 装" does, up to the unpacked files. It asks
// its host (install_host.h) for the log, the waits, the progress, the
// extraction and the error page, and returns what happened.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/handles.h"
#include "core/install_settings.h"
#include "install/install_host.h"
#include "install/install_target.h"
#include "install/uninstall_record.h"

namespace onesetup {

// The temporary archive while it is on disk. Its owner outlives the sequence
// (the program's state holds it), so the exit cleanup can delete it when the
// program ends from inside one of the sequence's waits (取消 clicked).
class TemporaryArchive {
public:
    TemporaryArchive() = default;
    ~TemporaryArchive() { discard(); }
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    // The archive now lies at path. From then on it is held open for reading
    // (the extractor reads it), so a second installer of the same package in
    // the same folder cannot truncate or rewrite it: its own write fails
    // instead, with the advice block.
    void written(const GbkText& path);
    // Deletes the archive while it is on disk; nothing otherwise.
    void discard();
    bool onDisk() const { return !path_.empty(); }

private:
    GbkText path_;
    WinHandle lock_;
};

// The folder an install goes to: the path box's text with a trailing
// backslash. Only the last byte is looked at: a double-byte character ending
// in 0x5C counts as a backslash.
GbkText targetFolderFor(const GbkText& pathBoxText);

// How an unattended install differs from the window's.
struct SequenceOptions {
    // The three seconds' wait only when a process was ended: with none ended,
    // no file is being let go of.
    bool waitOnlyAfterEnding = false;
    // A target folder that is not there yet is made, once there is room.
    bool makeTargetFolder = false;
};

// Free bytes on the volume of folder (or of its nearest existing parent), and
// the bytes the install needs there: the temporary archive plus what the
// archive unpacks to, less the files it replaces, plus uninstallerBytes (the
// uninstaller and its list, for a package that leaves them). Nothing when it
// cannot be told.
struct SpaceCheck {
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
};
std::optional<SpaceCheck> checkSpace(const ByteSet& archive, const InstallTarget& target,
                                     std::uint64_t uninstallerBytes = 0);

// Logs, ends the processes of the kill list (never ownProcessId), waits three
// seconds, checks the free space (NoSpace: a line with the needed and the
// available size, the advice and the error page, nothing written), writes the
// package's archive into targetFolder as
// "<softwareName>安装包文件.zip", unpacks it there and deletes it again.
// Failed: writing or unpacking failed; the log holds the reason and the
// advice, the error page is open, the archive is gone. WindowClosed: the
// window was closed during a wait; the archive is gone.
// Given installed, the archive's targets are noted there before unpacking,
// for the uninstaller (install/uninstall_record.h).
InstallOutcome runInstallSequence(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                  std::uint32_t ownProcessId, TemporaryArchive& archive,
                                  InstalledItems* installed = nullptr, const SequenceOptions& options = {});

// One write of all the bytes into a new or truncated file (no other opener,
// no folders created). 1 on success, 0 on failure (GetLastError() tells why);
// a file that was created but could not be written in full is deleted again.
std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data);
void deleteFile(const GbkText& path);

}  // namespace onesetup

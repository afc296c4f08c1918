// What the install engine asks of the program that shows it. The engine (the
// install sequence, the shortcut and the launch) never touches a window, a
// message box or the program's end itself: it asks its host, and it returns
// what happened. The program gives it a host over its real window
// (app/window_host.h); the engine's tests give it one over memory.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/held_folders.h"
#include "core/gbk_text.h"

namespace onesetup {

// How an engine step ended. WindowClosed: the window was closed during one of
// the step's waits; the step touched nothing after it and left nothing behind.
// NoSpace: the target's volume has too little free space; nothing was written,
// and the log holds the reason and the advice as for Failed.
enum class InstallOutcome { Succeeded, Failed, WindowClosed, NoSpace };

class InstallHost {
public:
    virtual ~InstallHost() = default;

    // Appends the line to the status log and lets the window show it. False
    // when the window no longer exists (closed during this or an earlier
    // wait): the engine then stops at once.
    virtual bool addStatusLine(const GbkText& line) = 0;

    // Waits about `milliseconds` while the window keeps handling its
    // messages. False when the window no longer exists afterwards.
    virtual bool wait(std::int32_t milliseconds) = 0;

    // Moves the progress bar (0 to 100; values outside are clamped).
    virtual void setProgress(std::int32_t percent) = 0;

    // Unpacks every entry of the archive file into folder, calling
    // onProgress with the percentage of entries done after each entry. The
    // extraction's code: 1 success, 0 failure, -1 no archive file. Given
    // topFolder, the archive's one top-level folder stands for folder itself
    // (an install into a program folder, install/install_target.h).
    using ProgressHandler = std::function<void(std::int32_t percent)>;
    virtual std::int32_t extractArchive(const GbkText& archivePath, const GbkText& folder,
                                        const ProgressHandler& onProgress, const GbkText& topFolder) = 0;

    // Where the last extraction stopped when it failed at a folder, a file
    // or a file's data; an empty path when it named none.
    virtual ExtractionFailure extractionFailure() const { return ExtractionFailure(); }

    // Opens the address in the browser.
    virtual void openErrorPage(const GbkText& address) = 0;

    // Hides the window: the installed program is about to start.
    virtual void hideWindow() = 0;

    // A line for an unattended install's log file only (the folder, the
    // entry, each ended process): the window shows none of them.
    virtual void logDetail(const GbkText&) {}

    // Whether the advice meant for a person at the window (run as
    // administrator, click Cancel) is shown: an unattended log leaves it out.
    virtual bool showsAdvice() const { return true; }
};

}  // namespace onesetup

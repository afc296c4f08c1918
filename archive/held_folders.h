// Where an extraction creates its files and folders: below folders it holds
// open, never by a path string. The destination is opened once by its path
// (its way is the caller's); every folder below it is opened (or made)
// relative to the handle of the folder above it, without following a link,
// and held without delete sharing until the walk ends, so nobody can rename
// it away or put a link in its place; every file is created relative to its
// folder's handle (NtCreateFile with RootDirectory). A link met at any part
// is refused, and so is a file with a second name (a hard link).
// Every archive reader's extraction creates through this one component.
// Windows code only.
#pragma once

#include <windows.h>

#include <vector>

#include "core/gbk_text.h"
#include "core/handles.h"
#include "core/own_file.h"
#include "core/system_text.h"

namespace onesetup {

// Where an extraction stopped and why, for its log: the path (the destination
// as given and the names below it) and either the system's error code
// (refusal Failed) or the check that refused a link, a second name, a way
// elsewhere or a folder in a file's place. An empty path: none was named.
struct ExtractionFailure {
    GbkText path;
    OwnFileRefusal refusal = OwnFileRefusal::None;
    DWORD error = 0;
};

class HeldFolders {
public:
    // Holds the existing destination folder; check with isHeld().
    explicit HeldFolders(const GbkText& destination);

    bool isHeld() const { return !folders_.empty(); }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The folder at `relative` below the destination ("a\b", "" for the
    // destination itself), every part opened relative to the one above and
    // made when missing and `make` is set: its number among the held
    // folders, or `none` when a part is missing, a link, a file, or leads
    // elsewhere.
    std::size_t folder(std::wstring_view relative, bool make);

    // A file named `name` in the held folder of that number, open for writing
    // and empty, with `attributes`: made new, or the plain file with one name
    // that is there (a read-only one too). An empty handle for a link, a
    // folder, a second name, or a failure.
    WinHandle createFile(std::size_t folder, std::wstring_view name, DWORD attributes);

    // Why the last folder() or createFile() came back empty, or what a walk
    // noted itself: a file's data that could not be written (the system's
    // code) or an entry's name below the destination that was not created.
    const ExtractionFailure& failure() const { return failure_; }
    void noteFailure(std::size_t folder, std::wstring_view name, DWORD error);
    void noteFailure(std::wstring_view relative, DWORD error);

private:
    struct Held {
        WideText relative;  // as the walk spelled it, "" for the destination
        WideText finalPath;  // what the system reports for the handle
        WinHandle handle;
    };
    std::size_t find(std::wstring_view relative) const;
    std::size_t holdChild(std::size_t parent, std::wstring_view relative, std::wstring_view name, bool make);
    void fail(std::wstring_view relative, OwnFileRefusal refusal, DWORD error = 0);

    WideText destination_;  // as given, with its trailing backslash
    ExtractionFailure failure_;

    // Searched from the newest: an archive's files mostly follow their folder.
    std::vector<Held> folders_;
};

// One part of an entry's path as Windows would name it (trailing dots and
// spaces dropped); empty for a part that may not be created: "." or ".."
// or a device name (NUL, CON, ...).
std::wstring_view creatableName(std::wstring_view part);

}  // namespace onesetup

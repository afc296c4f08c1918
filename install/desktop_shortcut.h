// The desktop shortcut: its three fields, its place, and the shell link saved
// there. The installer often runs elevated while a program of the same user
// can write to the desktop, so the link's bytes are made in memory and the
// file is written as every other file the installer writes outside what it
// unpacks (core/own_file.h): never through a link or a second name.
#pragma once

#include <cstdint>

#include "core/gbk_text.h"
#include "core/install_settings.h"

namespace onesetup {

// The three fields of the shortcut setting ("target|link name|description"), each
// replaced by its default when missing or empty: softwareName\softwareName.exe,
// softwareName, and softwareName + " - 桌面快捷图标".
struct ShortcutParts {
    GbkText target;    // relative to the target folder
    GbkText linkName;  // without ".lnk"
    GbkText description;
};
ShortcutParts shortcutParts(const GbkText& shortcutSpec, const GbkText& softwareName);

// Where the desktop shortcut goes: nowhere (/NOSHORTCUT), the current user's
// desktop, or the desktop every user sees (a machine-wide unattended install).
enum class ShortcutPlace { None, CurrentUser, AllUsers };

// The link's path for the place, or the empty text for None or a desktop
// folder that cannot be named.
GbkText shortcutLinkPath(ShortcutPlace place, const InstallSettings& settings);

// The desktop folder with a trailing backslash (the current user's, or the
// one all users share), or the empty text.
GbkText desktopFolder(ShortcutPlace place = ShortcutPlace::CurrentUser);

// What became of a shortcut: saved, or the log's line saying why not (a link
// or a second name at its place, or the system's error).
struct ShortcutSaved {
    bool saved = false;
    GbkText problem;  // empty when saved
};

// Saves a shell link at linkPath (".lnk" appended when the path holds no ".")
// to target, shown normally, with the description.
ShortcutSaved createShortcut(const GbkText& linkPath, const GbkText& target, const GbkText& description);

}  // namespace onesetup

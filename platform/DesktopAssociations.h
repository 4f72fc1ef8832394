#pragma once
// Which program the desktop opens a kind of file with, as the freedesktop.org
// specifications keep it (the stand-in of the file classes of the original
// platform's registry):
//
// - the MIME type of a file-name extension: the "*.ext" globs of the shared
//   MIME database (mime/globs2 in $XDG_DATA_HOME, then in each folder of
//   $XDG_DATA_DIRS, default /usr/local/share:/usr/share); the highest weight
//   wins, then the longest pattern, then the earlier folder; case is ignored
//   unless the glob says "cs"; "__NOGLOBS__" in a folder drops a type's globs
//   from the folders after it;
// - the default desktop entry of a MIME type: the first installed entry of
//   the type's "Default Applications" in the mimeapps.list files (each
//   preceded by <desktop>-mimeapps.list for the desktops of
//   $XDG_CURRENT_DESKTOP) of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS (default
//   /etc/xdg), $XDG_DATA_HOME/applications and the "applications" folders of
//   $XDG_DATA_DIRS, in that order; else the first of its "Added
//   Associations" in the same files, else of applications/mimeinfo.cache,
//   leaving out entries that a file before named under "Removed
//   Associations";
// - the program of a desktop entry: the first word of its Exec line, after
//   the entry file's escapes and the Exec line's quoting; a bare name is
//   looked up in $PATH.
//
// An entry is installed when a file of that name lies in an "applications"
// folder of the data folders, is not marked Hidden, and has an Exec line.
// Only absolute folders in the variables count.  Every answer is empty when
// nothing is found.

#include <string>
#include <string_view>

namespace mivra::platform {

// The MIME type of an extension given with its dot (".pdf").
std::string MimeTypeOfExtension(std::string_view extension);

// The path of the default desktop entry file of a MIME type.
std::string DefaultDesktopEntry(std::string_view mimeType);

// The program of the desktop entry file at that path.
std::string DesktopEntryProgram(const std::string& entryPath);

}  // namespace mivra::platform

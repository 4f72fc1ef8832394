#pragma once
// The editor of PADS Pro's start-up file "scripts.ini": registers or
// unregisters the bridge's start-up script "Torvane_PADS_ODBpp.vbs" as a
// "Script#<n>=<path>" entry of the one section [Expedition PE].  A pure
// function from the file's bytes to new bytes: every byte it does not add or
// cut stays as it was (line ends, comments, blanks, other sections), and a
// file it cannot understand with certainty is refused with a message, so that
// another tool's or another user's registration is never damaged.
//
// The file is UTF-8 when it begins with the UTF-8 byte-order mark, else text
// in the ANSI code page; a file holding a NUL byte (UTF-16, binary) is not
// edited.

#include <string>
#include <string_view>

namespace torvane::pads {

constexpr const char* kStartupScriptName = "Torvane_PADS_ODBpp.vbs";

// The path in the file's encoding: UTF-8, or the ANSI code page with no
// substitute character.  False when it has no exact form (or is empty).
bool ToNarrowText(std::u16string_view text, bool utf8, std::string& out);

// Adds (remove false) or removes the entry of `entryPath`.  `out` starts as
// a copy of `text` and differs only when the result is true and a change was
// made; `matchCount` is the number of the section's entries whose value is
// the path.  False leaves `out` equal to `text` and sets `error` to the
// reason; true leaves `error` untouched.
bool EditStartupScripts(std::string_view text, std::u16string_view entryPath, bool remove, std::string& out,
                        int* matchCount, std::string& error);

}  // namespace torvane::pads

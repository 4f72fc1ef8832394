#pragma once
// The one managed block that the set-up keeps in each start-up file: a begin
// marker line, the line that loads the bridge's file, and an end marker.
// Adding puts the block at the end (after one empty line) or replaces the
// block that is there; removing takes it out with its line end.  Everything
// outside the block stays character for character.

#include <cstddef>
#include <string>
#include <string_view>

#include "setup/orcad/StartupText.h"

namespace orcad_setup {

inline constexpr std::u16string_view kSkillBegin = u"; BEGIN OrCAD Lonvex";
inline constexpr std::u16string_view kSkillEnd = u"; END OrCAD Lonvex";
inline constexpr std::u16string_view kTclBegin = u"# BEGIN OrCAD Lonvex";
inline constexpr std::u16string_view kTclEnd = u"# END OrCAD Lonvex";

// Non-overlapping occurrences, counted left to right.
size_t CountOccurrences(std::u16string_view text, std::u16string_view marker);

// Adds, replaces or (with `remove`) takes out the block between the markers
// in file.Text.  Adding to a text without a block appends it after one empty
// line (after a text whose last line has no line end: two line ends, and the
// block keeps that form); replacing changes only the block, keeping the line
// end behind it; removing a block at the end also takes out the separation
// that adding put before it, so that install then removal gives the text
// back exactly.  Fails on a duplicate or unpaired marker ("Malformed or
// duplicate managed block: " + begin marker) or an end marker before the
// begin marker ("Managed block END marker was not found.").
bool ApplyManagedBlock(TextFile& file, std::u16string_view begin, std::u16string_view end,
                       std::u16string_view block, bool remove, std::string& error);

// A '\' before every '"' and '\'.
std::u16string EscapeSkillString(std::u16string_view text);
// The Tcl word that gives exactly this path: in braces when the path holds no
// '\', '{' or '}' (braces keep every other character), else in double quotes
// with a '\' before each of \ " $ [ ] { } (inside braces a backslash stays
// part of the word, so an escaped brace would name another file).
std::u16string TclPathWord(std::u16string_view path);

// The blocks for a data folder (UTF-8 path, '/' its separator; a '\' is part
// of a name here), each line but the last ended by lineEnd; false when the
// path is not UTF-8 or holds a line break.
bool SkillBlock(const std::string& dataFolder, std::u16string_view lineEnd, std::u16string& block);
bool TclBlock(const std::string& dataFolder, std::u16string_view lineEnd, std::u16string& block);

}  // namespace orcad_setup

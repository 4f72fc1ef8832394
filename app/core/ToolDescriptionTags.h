#pragma once
// The tags that tool comments of written programs carry: inside the first
// comment of a text, which runs from "(" to the next ")",
//   {Z<number>"   the cutting depth in inches   (result bit 0)
//   TH<two digits> inside a {Z ... } tag, the tool holder (result + 4)
//   (<number>"/   the tool diameter in inches   (result bit 1)
// A tag's number is the text up to its closing mark, trimmed of blanks and
// starting like a number (IsNumberText); it is read without regard to the
// locale.  The interpreter's pre-pass reads each tool's depth from it.

#include <cstdint>

// Depth and diameter are returned × 1000 (mils); outputs may be null.  The
// holder is set to 0 first; depth and diameter are left unchanged when
// their tag is absent.  0 when the text has no
// comment or none of the tags.
int32_t ParseToolDescriptionTags(const char* text, double* depthMil, double* diameterMil, int32_t* holder);

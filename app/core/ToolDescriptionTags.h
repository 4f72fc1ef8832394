#pragma once
// The tags that tool comments of written programs carry: inside the first
// comment of a text, which runs from "(" to the next ")",
//   {Z<number>"   the cutting depth in inches   (result bit 0)
//   TH<two digits> inside a {Z ... } tag, the tool holder (result + 4)
//   (<number>"/   the tool diameter in inches   (result bit 1)
// Numbers are read without regard to the locale.

#include <cstdint>

// Depth and diameter are returned × 1000 (mils); outputs may be null and
// are left unchanged when their tag is absent.  0 when the text has no
// comment or none of the tags.
int32_t ParseToolDescriptionTags(const char* text, double* depthMil, double* diameterMil, int32_t* holder);

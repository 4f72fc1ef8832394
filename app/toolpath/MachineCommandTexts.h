#pragma once
// The machine command texts that tool-path output writes around tool changes
// and at the end of spindle use.  They are set from the main settings at
// start-up and read by the G-code writers; GUI thread only.

#include <string>

// The spindle-stop command ("M05" until set; at most 31 bytes).
std::string& SpindleStopCommandText();
// The tool-change command ("M06" until set; at most 63 bytes).
std::string& ToolChangeCommandText();

// The spindle-start command ("M03" until set; trailing blanks dropped when
// set, at most 29 bytes).
std::string& SpindleStartCommandText();

// Drops the spindle-stop command's trailing blanks and, when it is not
// empty, ends it with exactly one blank ("M05 ").
void SpindleStopCommandSpaced();
// Drops the tool-change command's blanks at both ends and, when it is not
// empty, puts one blank in front of it (" M06").
void ToolChangeCommandSpaced();

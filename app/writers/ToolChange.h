#pragma once
// The block that changes to a tool: retract to the current operation's
// rapid height, spindle stop, the tool call (or a manual pause), the spindle
// speed and the spindle start.

#include <cstdint>
#include <string>

constexpr int kToolDescriptionLimit = 510;

// Appends the block to `scratch` (whatever the caller left there, as a rule
// the first line's "N%i ", stays in front), hands the scratch to GcodeBuffer
// and empties it.  A negative tool number is written as 0.  `description`
// (NUL-terminated, may be null) is cleaned in place: line breaks become
// blanks and trailing blanks go; at most its first 510 characters are
// written.  Returns 0.
int WriteToolChange(std::string& scratch, int32_t toolNumber, double spindleRpm, char* description);

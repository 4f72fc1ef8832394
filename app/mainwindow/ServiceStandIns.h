#pragma once
// The start-up and shut-down log of the main window, and the null stand-ins
// of services that are not part of the program yet: each logs its call
// ("Stand-in: NAME") and does nothing else, so the order of the sequences
// can be followed in the debug log and in tests.

#include <string>
#include <vector>

// Logs "Step: STEP" (a step that ran) and records it.
void SequenceStep(const char* step);
// Logs "Stand-in: NAME" and records it.
void StandInCall(const char* name);
// What was recorded since the last clear (steps and stand-ins, in order).
const std::vector<std::string>& RecordedServiceCalls();
void ClearRecordedServiceCalls();

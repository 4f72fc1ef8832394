#pragma once
// The program-wide closing flag: set first thing when the main window starts
// closing, and read by writers on any thread that must fall silent then (the
// log console's printf).

// True from the moment the main window starts closing.
bool IsProgramClosing();
void SetProgramClosing(bool closing);

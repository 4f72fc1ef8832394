#pragma once
// Start and stop of the program-wide utilities: every program-wide lock, the
// timer resolution, the tool library and the speech output.  The entry starts them before the
// main window exists and stops them after it is gone, so no thread that the
// main window starts can find a lock missing.  Each runs once per process:
// a second start, a stop before the start, and a second stop do nothing.

void InitUtilities();
void ShutdownUtilities();

bool UtilitiesRunning();

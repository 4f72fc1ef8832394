#pragma once
// The process priority the main window asks for in CNC mode: 0 normal,
// 1 high, 2 real time.  On Linux "high" lowers the process's nice value to
// -10 and "real time" does the same (a real-time class for the whole
// program, the user interface included, could freeze the desktop); without
// the privilege the change fails and the log says so.

// Logs the kind and, when it differs from the kind in force, applies it;
// always true.
bool SetProcessPriority(int kind);

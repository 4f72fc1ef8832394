#pragma once
// The process priority the main window asks for in CNC mode.  On Linux
// "high" lowers the process's nice value to -10 and "real time" does the
// same (a real-time class for the whole program, the user interface
// included, could freeze the desktop); without the privilege the change
// fails and the log says so.

#include <cstdint>

// The setting "PPC" stores these numbers; any other number is normal.
enum class ProcessPriority : int32_t { kNormal = 0, kHigh = 1, kRealTime = 2 };

constexpr ProcessPriority ProcessPriorityOf(int32_t setting) {
    return setting == 1 ? ProcessPriority::kHigh : setting == 2 ? ProcessPriority::kRealTime : ProcessPriority::kNormal;
}

// Logs the priority and, when it differs from the one in force, applies it;
// always true.
bool SetProcessPriority(ProcessPriority priority);

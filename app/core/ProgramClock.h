#pragma once
// The program clock: a count of 2-millisecond units that never goes
// backwards.  It follows the system tick count halved, and carries on across
// the tick count's wrap-around; it wraps itself after 2^32 units (~99 days).
// Every period inside the program is a count of these units.

#include <cstdint>

uint32_t GetTicks2ms();

void InitClockLock();
void DeleteClockLock();

// The lock created at start-up for the main window's raw position points.
// (The simulated controller guards its state with a lock of its own.)
void InitRawDataLock();
void DeleteRawDataLock();
void EnterRawDataLock();
void LeaveRawDataLock();

// Test hook: restarts the clock from zero (last reading and total).
void ResetProgramClockForTesting();

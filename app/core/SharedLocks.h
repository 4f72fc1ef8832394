#pragma once
// Program-wide locks shared by several subsystems, created by the utilities
// start and deleted by the utilities stop; outside that span entering and
// leaving do nothing.  None of them is taken while another of them is held.
//   job-counter lock  the job counters of the job layers and sorts under it
//   vector-swap lock  a vector layer's element list swapped out for drawing
//   lock array        eight locks; the first guards a step of the rub-out computation
// Commands to the machine controller are serialised by the machine command
// layer's own lock, which holds from its construction on.

constexpr int kLockArraySize = 8;

void InitJobCounterLock();
void DeleteJobCounterLock();
void LockJobCounters();
void UnlockJobCounters();

void InitVectorSwapLock();
void DeleteVectorSwapLock();
void LockVectorSwap();
void UnlockVectorSwap();

// Creates the eight locks unless they exist.
void InitLockArray();
void DeleteLockArray();
// index 0..7; any other index does nothing.
void EnterLockArray(int index);
void LeaveLockArray(int index);

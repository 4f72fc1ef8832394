/*
 * Holds the shared locks as file-local objects and forwards calls to ProgramLock, so other code
 * reaches a lock only through these functions. The single locks have functions of their own; the
 * array locks are picked by index.
 */
#include "app/core/SharedLocks.h"

#include "app/core/ProgramLock.h"

namespace {

ProgramLock jobCounterLock;
ProgramLock vectorSwapLock;
ProgramLock lockArray[kLockArraySize];

bool IsArrayIndex(int index) {
    return index >= 0 && index < kLockArraySize;
}

}  // namespace

void InitJobCounterLock() {
    jobCounterLock.Init();
}
void DeleteJobCounterLock() {
    jobCounterLock.Delete();
}
void LockJobCounters() {
    jobCounterLock.Enter();
}
void UnlockJobCounters() {
    jobCounterLock.Leave();
}

void InitVectorSwapLock() {
    vectorSwapLock.Init();
}
void DeleteVectorSwapLock() {
    vectorSwapLock.Delete();
}
void LockVectorSwap() {
    vectorSwapLock.Enter();
}
void UnlockVectorSwap() {
    vectorSwapLock.Leave();
}

void InitLockArray() {
    for (ProgramLock& lock : lockArray) lock.Init();
}

void DeleteLockArray() {
    for (ProgramLock& lock : lockArray) lock.Delete();
}

void EnterLockArray(int index) {
    // An index such as 8 is dropped here and in LeaveLockArray alike, so a pair of calls stays
    // balanced.
    if (IsArrayIndex(index)) lockArray[index].Enter();
}

void LeaveLockArray(int index) {
    if (IsArrayIndex(index)) lockArray[index].Leave();
}

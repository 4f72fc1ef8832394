/*
 * Pure rules from machine state and settings to power answers.
 */
#include "app/core/qt/SessionPower.h"

bool IsSafeToSuspendFor(const SuspendInputs& in) {
    if (!in.cncMode) return true;
    return !in.programRunning && !in.moveInProgress && in.machineIdle && !in.homing;
}

long QuerySuspendAnswer(bool safe, bool enableSystemSleep) {
    return safe || enableSystemSleep ? 1 : 0x424D5144;
}

long QueryEndSessionAnswer(bool safe, bool enableSystemRestart) {
    return safe || enableSystemRestart ? 1 : 0;
}

// The one lock covers both sleep and shutdown, so while work runs, forbidding either is enough to
// want it.
bool BlockInhibitorWanted(bool safe, bool enableSystemSleep, bool enableSystemRestart) {
    return !safe && (!enableSystemSleep || !enableSystemRestart);
}

#pragma once
// What a run can know of its program before the machine moves: the program
// read and executed without motion by an interpreter of its own, from the
// run's start position and units, with the run's execution budget.  Every
// error the interpreter meets (a line it cannot read, a runaway loop, calls
// nested beyond their bound, a label defined twice, a command this machine
// does not carry out) refuses the run before its first move, and so does a
// motion beyond the machine's travel: the program is read to its end, and
// the refusal names the point farthest beyond the travel and its line.

#include <cstdint>
#include <string>

#include "app/machine/Interpreter.h"
#include "app/machine/MachineTravel.h"

struct RunPreCheckSetup {
    double x = 0, y = 0, z = 0;  // the start, in program inches
    bool inch = true;            // the program's units until it sets its own
    // The interpreter the run starts from, between programs: the check
    // takes over its offsets, coordinate system, units, tool and position
    // (which the start and units above then only place for the travel).
    // None: a fresh interpreter at the start in those units.
    const Interpreter* startState = nullptr;
    ExecutionBudget budget;
    const FiducialTransform* fiducial = nullptr;  // the job's placement on the machine, if any
    int32_t runFrom = -1;                         // blocks before the program reaches this line are not checked
    int32_t runTo = -1;                           // the check ends where the program reaches this line
};

struct RunPreCheckResult {
    int32_t line = -1;    // the refused line, from 0; -1: the run may start
    int code = 0;         // the interpreter's error, or 0 for a travel breach
    std::string reason;   // what the operator reads of that error
    TravelBreach breach;  // the motion beyond the travel
};

RunPreCheckResult PreCheckRun(const std::string& program, const RunPreCheckSetup& setup, const MachineTravel& travel);

#pragma once
// What the job's written programs measure, read as CNC mode's run-time
// estimate reads a program (TGCode: interpreted, then its moves timed): per
// program its side, whether it is a rub-out program, its feed length and
// its run time.  A text read once is not read again while it stays the
// same.  GUI thread only.

#include <cstdint>
#include <vector>

#include "app/mainwindow/ObjectInfoText.h"
#include "app/objects/MillingPrograms.h"
#include "app/writers/ProgramAssembly.h"

// A part of the job the information box times by its own program: the
// program of the scope's process built of the scope alone (an item's tool,
// an item), or what forced insulation adds to it.
struct TimedPart {
    ProgramScope scope;
    bool forcedOnly = false;
};

// What the information box reads of the job's programs: the measure of
// every program, where they leave copper joined, and the minutes of each
// part asked for, in their order (below 0: no program to measure).
struct JobMeasures {
    std::vector<InfoProgram> programs;
    std::vector<JoinedCopperMark> joined;
    std::vector<double> partMinutes;
};

// The measures of every program of the slots, in process order.  False
// (nothing measured) while the process interpreter is in use by a run.
bool MeasureWrittenPrograms(const ProgramSlots& slots, std::vector<InfoProgram>& programs);
// The estimate of one program of the slots in minutes; -1 without it.
double MeasuredMinutes(const ProgramSlots& slots, int32_t code);

#pragma once
// What the job's written programs measure, read as CNC mode's run-time
// estimate reads a program (TGCode: interpreted, then its moves timed): per
// program its side, whether it is a rub-out program, its feed length and
// its run time.  A text read once is not read again while it stays the
// same.  GUI thread only.

#include <vector>

#include "app/mainwindow/ObjectInfoText.h"

class ProgramSlots;

// The measures of every program of the slots, in process order.  False
// (nothing measured) while the process interpreter is in use by a run.
bool MeasureWrittenPrograms(const ProgramSlots& slots, std::vector<InfoProgram>& programs);

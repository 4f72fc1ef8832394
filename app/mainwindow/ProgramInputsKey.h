#pragma once
// The information box's totals outside CNC mode are the measures of the set
// the export would write now; building every program of a large job takes
// tens of milliseconds, while the box is brought up to date on every
// selection and view change.  So the measures are kept (KeptByInputs) with
// what the programs were written from, and the set is built again only
// when that differs.  GUI thread only.

#include <string>

struct BoardViewState;

// What the job's programs are written from, as bytes to compare: the object
// change serial (every edit of the table, of an item's placement, regions
// or tool paths), each item's state (enabled, side, kind, depth, place,
// tool layers and their paths), the writers' settings (format, output,
// machine profile, program switches, machining window, work area and
// its rectangles), the
// job's tools, tool lists and usable rub-out tools, the arc tolerance, the
// main settings the builders read, and the desk.  Equal keys write equal programs.
std::string ProgramInputsKey(const BoardViewState& view);

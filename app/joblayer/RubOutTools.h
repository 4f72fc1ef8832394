#pragma once
// The usable rub-out tools as the rub-out computation reads them: the
// diameters (inches) of the published usable list (app/core/RubOutToolList),
// smallest first.  Slot i of a rub-out computation belongs to the i-th tool.
// A computation takes one snapshot and reads only it, so a rebuild of the
// list on the GUI thread never changes or frees what a running job reads.

#include <memory>
#include <vector>

#include "app/core/RubOutToolList.h"

// Publishes a list of bare end mills of these diameters, ordered by their
// key (the diameter in units of 0.0001 inch rounded); values that are not
// above 0 are dropped.  No entry counts as an insulation tool.
void SetUsableRubOutTools(const std::vector<double>& diametersInch);
int UsableRubOutToolCount();
// False when there is no tool i.
bool UsableRubOutTool(int i, double& diameterInch);
// The same reads on a snapshot a computation holds.
int UsableRubOutToolCount(const UsableRubOutTools& tools);
bool UsableRubOutTool(const UsableRubOutTools& tools, int i, double& diameterInch);

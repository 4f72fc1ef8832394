#pragma once
// The usable rub-out tool list: the diameters (inches) of the rub-out tools,
// smallest first, shared by every job layer.  Slot i of a rub-out
// computation belongs to the i-th tool.  Every read and the rebuild hold the
// list's lock, so a computation never sees a half-built list.

#include <vector>

// Replaces the list; diameters are ordered by their key, the diameter in
// units of 0.0001 inch rounded.  Values that are not above 0 are dropped.
void SetUsableRubOutTools(const std::vector<double>& diametersInch);
int UsableRubOutToolCount();
// False when there is no tool i.
bool UsableRubOutTool(int i, double& diameterInch);

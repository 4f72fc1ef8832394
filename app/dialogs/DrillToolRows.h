#pragma once
// The rows of the drill tool table without its window: one DrillToolEntry
// per hole size of the job (the project drill tool list), each with the
// drill bit, router or countersink tool that makes it; the default router
// and the marking drill the table also shows.  A row's hole diameter never
// changes here: only its tool does.

#include <string>
#include <vector>

#include "app/writers/DrillData.h"

class Tarray;

// The rows of the project drill tool list; a row without a tool gets a
// drill bit of its hole's size, which counts in `changes`.
std::vector<DrillToolEntry> LoadDrillToolRows(const Tarray& list, int& changes);
// Row i goes over entry i of the list (keys and order kept).
void StoreDrillToolRows(const std::vector<DrillToolEntry>& rows, Tarray& list);

// A countersink row (a V tool countersinks the hole).
bool IsCountersinkRow(const DrillToolEntry& row);
// The default router counts as set when it is a router bit of some size.
bool DefaultRouterSet(const ToolRecord& router);
// Every row that is no countersink row and whose hole is at least as large
// as the router gets it; the rows changed.
int ApplyDefaultRouter(std::vector<DrillToolEntry>& rows, const ToolRecord& router);
// Every row back to a tool of its hole's size with default rates; rows that
// are no countersink rows also become drill bits without a comment.
int ResetDrillTools(std::vector<DrillToolEntry>& rows);

// The hole cell turns red when the tool exceeds the hole by more than
// 0.005 mm.
bool HoleCellRed(const DrillToolEntry& row);
// The question before a tool at least 0.0001 inch larger than the hole
// goes on it; empty when none is asked.
std::string LargerToolQuestion(double holeInch, const ToolRecord& tool);

// The texts of the default router and the marking drill ("not defined!"
// when unset), under the cut and route profiles.
std::string DefaultRouterText(const ToolRecord& router);
std::string MarkingDrillText(const ToolRecord& tool);

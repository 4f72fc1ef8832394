#pragma once
// One entry of a tool-table file: section "Tool%i" of an INI file holding a
// ToolRecord key by key, with "Enabled", "Hole" and "TH.State" beside it.
// Every list of tools kept on disk uses this format.

#include "app/core/ToolRecord.h"

// Writes section "Tool<number>": Enabled, Z, CounterSink, Diameter, FeedRate,
// PlungeRate, speed, ToolTip, Type, Operation, Comment, PDZ, Hole (only when
// holeInch is 0 or more), TH.State (only when given), ToolID, TypeID,
// PeckStep, in one batch of the file (so inside the caller's batch, when one
// is open).  Returns 1.
int WriteToolTableEntry(const char* iniPath, int number, const ToolRecord& tool, double holeInch,
                        const int* throughHoleState, int enabled);

// Reads section "Tool<number>" into the record (fields the file lacks keep
// their values).  False for a section without "Operation" (no tool; *enabled
// becomes 0); else whether "Enabled" is non-zero (absent counts as enabled).
// A Diameter of 1 or more is read as thousandths of an inch; a missing
// "Hole" reads as 0.
bool ReadToolTableEntry(const char* iniPath, int number, ToolRecord& tool, double* holeInch = nullptr,
                        int* throughHoleState = nullptr, int* enabled = nullptr);

#pragma once
// The number a program calls a tool by.  LinuxCNC and most controllers read
// T0 as "no tool", so no program calls a real tool T0: a tool record
// without a machine number of its own (below 1) is called by the first
// tool number plus its place among the program's tools.

#include <cstdint>
#include <vector>

// The setting "T0" (the first tool number), never below 1.
int32_t FirstToolNumber();
// `toolId` when it is 1 or more, else FirstToolNumber() + position.
int32_t CalledToolNumber(int32_t toolId, int32_t position);
// The numbers a program calls its tools by, one per tool and none twice:
// tool i keeps its own machine number `own[i]` (1 or more) unless an
// earlier tool holds it; every other tool gets the lowest number from
// FirstToolNumber() that no tool holds, in the program's order of tools.
// Without own numbers tool i is FirstToolNumber() + i, as CalledToolNumber
// calls it.
std::vector<int32_t> ProgramToolNumbers(const std::vector<int32_t>& own);

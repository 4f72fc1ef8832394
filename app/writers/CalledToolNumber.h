#pragma once
// The number a program calls a tool by.  LinuxCNC and most controllers read
// T0 as "no tool", so no program calls a real tool T0: a tool record
// without a machine number of its own (below 1) is called by the first
// tool number plus its place among the program's tools.
//
// The programs of one set (BuildAllPrograms) share one tool table, as an
// ATC machine that runs them all holds one: while a SetToolScope is open
// every program calls a tool by the set's number for it, the same tool by
// the same number in every program, two different tools never by one.

#include <cstdint>
#include <vector>

#include "app/core/ToolRecord.h"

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

// One tool of the machine: equal type, operation and comment, and
// diameters within 0.000021 inch (the tip widths for V tools).
bool SameTool(const ToolRecord& a, const ToolRecord& b);

// The tool table of a set: the tools given, in the set's order, numbered as
// ProgramToolNumbers numbers them (the same tool once, by its first
// record's own number); a tool asked for that the table lacks joins it with
// its own number when no tool holds it, else the lowest number no tool
// holds.
class SetToolTable {
public:
    explicit SetToolTable(const std::vector<ToolRecord>& tools = {});
    int32_t NumberOf(const ToolRecord& tool);

private:
    std::vector<ToolRecord> tools_;
    std::vector<int32_t> numbers_;
};

// While it lives, programs and the window call tools by the numbers of the
// table of `tools` (ToolNumberInSet); `others` (tools the window shows that
// no program may call) then join it in their order, moving no number.
// Scopes nest: the inner one holds.
class SetToolScope {
public:
    explicit SetToolScope(const std::vector<ToolRecord>& tools, const std::vector<ToolRecord>& others = {});
    ~SetToolScope();
    SetToolScope(const SetToolScope&) = delete;
    SetToolScope& operator=(const SetToolScope&) = delete;

private:
    SetToolTable table_;
    SetToolTable* outer_;
};

// Whether a set's table is open.
bool SetToolsOpen();
// The number `tool` is called by: the open set's number for it, outside a
// set CalledToolNumber(tool.ToolID, position).
int32_t ToolNumberInSet(const ToolRecord& tool, int32_t position);
// The numbers a program calls its `tools` by (distinct tools, in the
// program's order): the open set's, outside a set ProgramToolNumbers of
// their own numbers.
std::vector<int32_t> ProgramToolNumbersOf(const std::vector<ToolRecord>& tools);

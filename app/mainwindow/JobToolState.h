#pragma once
// The job tools the main window keeps beside the program-wide tool stores:
// the default router, the stencil tool's diameter and offset (mils) with
// their dot values; and the job tools' entries in the main settings file.
// GUI thread only.

#include "app/core/JobToolSettings.h"
#include "app/writers/JobToolSummaries.h"

struct JobToolState {
    ToolRecord defaultRouter{};
    double stencilDiameterMil = 0;  // 0: the stencil tool's own
    double stencilDiameterDots = 0;
    double stencilOffsetMil = 0;
    double stencilOffsetDots = 0;
};
JobToolState& MainJobToolState();

// InitToolSlotTable over the job's tools with the stencil diameter above;
// true when a tool changed.
bool InitJobToolSlotTable();

// The job tools as tool-table entries of the main settings file: entry 1
// slot 0, entries 101 to 107 slots 1 to 7 (with their enabled flags), 8 the
// cut tool, 32 the stencil tool, 4 the default router, 128 the marking tool.
// A missing entry leaves its tool as it was; without entry 8 the cut tool
// takes the size of the key "CutTool[mil]" (62.5 when it is missing too).
void ReadJobToolEntries(const char* iniPath, JobToolSettings& job, ToolRecord& defaultRouter);
void WriteJobToolEntries(const char* iniPath, const JobToolSettings& job, const ToolRecord& defaultRouter);

#pragma once
// The hole and export options of mvtool job-programs:
//   --drill F.drl, --drill-bottom F.drl   drill layers of the top and bottom
//                                        side (file coordinates as machine
//                                        coordinates); holes off the job's
//                                        layers decide the format as the
//                                        import does; prints "drill SIDE
//                                        holes N off-board N format I.D Z U
//                                        detected yes|no unread-routes N"
//   --marking                            "SDE" on: the marking-drill program
//   --entry-points                       "DrillEnabled" on: the entry-point
//                                        drill programs of the cut programs
//   --workarea RECTS                     the programs limited to the work
//                                        area of the rectangles in RECTS (as
//                                        mvtool workarea reads them, machine
//                                        inches); prints "workarea
//                                        rectangles N"
//   --export DIR [--prefix P] [--ext E]  every program exported as entering
//                                        CNC mode exports it; prints
//                                        "written N" and "failed N"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/geometry/CNCVector.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/WorkAreaSelection.h"
#include "tools/mvtool/Commands.h"

struct JobProgramExtras {
    std::string drillPath[2];
    bool marking = false;
    bool entryPoints = false;
    bool exporting = false;
    std::string exportFolder, prefix, extension = "GNC";
    std::string workAreaPath;
    std::unique_ptr<TCNCSelect> workArea;

    // The drills, read by Load.
    std::vector<std::unique_ptr<TDrill>> drills;
    std::vector<std::unique_ptr<CNCVector>> layers;
    std::vector<DrillJobLayer> jobLayers;
};

// Takes the option at arguments[i] (and its value) when it is one of these;
// false for any other.  `error` is set for a missing or bad value.
bool TakeJobProgramExtra(const CommandArguments& arguments, size_t& i, JobProgramExtras& extras, std::string& error);
// Reads the drill files and switches the programs on; false with `error`.
bool LoadJobProgramExtras(JobProgramExtras& extras, std::string& error);
// The rectangles of a file ("X1 Y1 X2 Y2" inches, one a line) added to the
// selection; false with `error` for an unreadable file, a bad line or more
// rectangles than the selection takes.
bool ReadWorkAreaRectangles(const std::string& path, TCNCSelect& select, std::string& error);
// Each drill fitted to the layers of the object table (FitDrillToBoard),
// and its report line.
void FitJobDrills(JobProgramExtras& extras, std::string& report);
// The export of the built programs, and its report lines.
void ExportJobPrograms(const JobProgramExtras& extras, const class ProgramSlots& slots, std::string& report);

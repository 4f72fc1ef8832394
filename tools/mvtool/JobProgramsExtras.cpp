/*
 * Adds drill files, a work area and program export to a job in steps: options are collected into a
 * JobProgramExtras, their files loaded, the drills fitted to the board and the built programs
 * exported. Loading must follow the reset of the writer globals and tool stores, because it writes
 * into both. Fitting needs the job's layers in the object table and has to come before the
 * programs are built. The struct owns objects that are reached elsewhere through raw pointers, so
 * it must outlive program building.
 */
#include "tools/mvtool/JobProgramsExtras.h"

#include <cstdio>
#include <filesystem>

#include "app/core/ToolKey.h"
#include "app/importers/ExcellonFormatSearch.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ProgramExport.h"
#include "app/writers/WriterGlobals.h"

// True means the option was recognised, not that it was valid, so the caller has to check error
// too. When a value is taken, i is left on that value and the caller's loop increment steps past
// it.
bool TakeJobProgramExtra(const CommandArguments& arguments, size_t& i, JobProgramExtras& extras, std::string& error) {
    const std::string& argument = arguments[i];
    if (argument == "--marking") {
        extras.marking = true;
        return true;
    }
    if (argument == "--entry-points") {
        extras.entryPoints = true;
        return true;
    }
    std::string* target = argument == "--drill"          ? &extras.drillPath[0]
                          : argument == "--drill-bottom" ? &extras.drillPath[1]
                          : argument == "--export"       ? &extras.exportFolder
                          : argument == "--prefix"       ? &extras.prefix
                          : argument == "--ext"          ? &extras.extension
                          : argument == "--workarea"     ? &extras.workAreaPath
                                                         : nullptr;
    if (!target) return false;
    if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return true;
    }
    *target = arguments[++i];
    if (argument == "--export") extras.exporting = true;
    return true;
}

bool LoadJobProgramExtras(JobProgramExtras& extras, std::string& error) {
    if (extras.exporting && !std::filesystem::is_directory(extras.exportFolder)) {
        error = "no such folder: " + extras.exportFolder;
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        const std::string& path = extras.drillPath[side];
        if (path.empty()) continue;
        std::unique_ptr<TDrill> drill = ReadDrillFile(path, 0, ExcellonDefaults(), error);
        if (!drill) return false;
        // Hole coordinates are layer inches with Y negated: at one dot per
        // inch and a zero layer height the output gives them back as the
        // file has them.
        auto layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, path.c_str(), nullptr, 0, 0, 0, 0);
        layer->Resolution = 1;
        layer->LayerHeight = 0;
        // The raw pointers are taken before the moves below; moving a unique_ptr leaves its object
        // where it is, so they stay valid as the vectors grow. The three vectors gain their
        // entries together and share one index: with only a bottom drill, index 0 has side 1.
        extras.jobLayers.push_back({layer.get(), drill.get(), side, true});
        extras.layers.push_back(std::move(layer));
        extras.drills.push_back(std::move(drill));
    }
    if (!extras.workAreaPath.empty()) {
        extras.workArea = std::make_unique<TCNCSelect>();
        if (!ReadWorkAreaRectangles(extras.workAreaPath, *extras.workArea, error)) return false;
        WriterGlobals.WorkArea = extras.workArea.get();
    }
    WriterGlobals.Programs.MarkingDrill = extras.marking;
    // Assigned in both cases, so without the option any value set earlier is cleared.
    GetToolStores().job.cut.drillEnabled = extras.entryPoints ? 1 : 0;
    return true;
}

void FitJobDrills(JobProgramExtras& extras, std::string& report) {
    std::vector<LayerExtents> board;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        const CNCVector* copper = layer ? layer->CopperLayer() : nullptr;
        // Stencils do not count as board, and a layer whose second extent is not above its first
        // adds no area to fit against.
        if (!copper || layer->StencilFlag || !(copper->Extents[1] > copper->Extents[0])) continue;
        board.push_back({copper->Extents[0], copper->Extents[1], copper->Extents[2], copper->Extents[3], true});
    }
    for (size_t i = 0; i < extras.drills.size(); ++i) {
        TDrill& drill = *extras.drills[i];
        const DrillBoardFit fit = FitDrillToBoard(drill, board, false, true);
        char line[300];
        // Formatted after the fit, so digits, zero mode and unit are the ones the drill holds by
        // then. The side comes from jobLayers because i is only the load position.
        std::snprintf(line, sizeof line,
                      "drill %s holes %d off-board %d format %d.%d %c %s detected %s unread-routes %d\n",
                      extras.jobLayers[i].side == 1 ? "bottom" : "top", fit.holes, fit.offBoard, drill.IntegerDigitsX,
                      drill.DecimalDigitsX,
                      drill.ZeroMode == 'L'   ? 'L'
                      : drill.ZeroMode == 'T' ? 'T'
                                              : 'N',
                      drill.Inches ? "in" : "mm", fit.formatChanged ? "yes" : "no", drill.UnreadRoutes);
        report += line;
    }
}

void ExportJobPrograms(const JobProgramExtras& extras, const ProgramSlots& slots, std::string& report) {
    if (!extras.exporting) return;
    ProgramExportSettings settings{extras.exportFolder, extras.prefix, extras.extension};
    ProgramExportResult result;
    ExportAllPrograms(slots, settings, nullptr, &result);
    // Failed exports show up only as a count in the report; nothing is returned to the caller.
    report += "written " + std::to_string(result.written) + "\n";
    report += "failed " + std::to_string(result.failed) + "\n";
}

#pragma once
// The job of the main window as text, field by field, for tests that compare
// it before and after an operation: every item of the object table in table
// order, the group forest, the settings a project carries and the window's
// project state.  Two dumps are equal exactly when every field printed is.

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// The job the tests that dump it start from: a KiCad board (copper of both
// sides, outline and drill file) as one layer import.
inline LayerImportRequest KicadBoardImport() {
    const auto file = [](const char* name) { return TestDataPath(std::string("excellon/") + name).string(); };
    LayerImportRequest board;
    board.topCopper = file("board-F_Cu.gbr");
    board.bottomCopper = file("board-B_Cu.gbr");
    board.mechanical1 = file("board-Edge_Cuts.gbr");
    board.drills[0] = file("board-in-leading.drl");
    return board;
}

struct JobDumpOptions {
    // The very same objects: the addresses of items, layers and groups and
    // the whole source paths.  Without it, what a load reproduces: which
    // earlier item shares a layer, and the source file's name.
    bool identity = false;
    // The items' ids (kept by undo and redo, new after an open).
    bool ids = false;
    // Which items and groups are selected.
    bool selection = true;
    // What an item keeps of its last move and turn besides its placement
    // (the cached origin and the last turn's centre), which neither a
    // project nor an undo step holds.
    bool turnMemory = true;
};

inline std::string DumpNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::string DumpItems(const JobDumpOptions& options) {
    std::ostringstream out;
    out << "items " << ObjectCount << "\n";
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item) {
            out << "item " << i << " null\n";
            continue;
        }
        out << "item " << i;
        if (options.identity) {
            out << " at " << static_cast<const void*>(item) << " layer " << static_cast<const void*>(item->Layer())
                << " name " << item->name;
        } else {
            int shared = -1;
            for (int j = 0; j < i && shared < 0; ++j)
                if (ObjectTable[j] && ObjectTable[j]->Layer() == item->Layer()) shared = j;
            out << " shares " << shared << " name " << std::filesystem::path(item->name).filename().string();
        }
        if (options.ids) out << " id " << item->id;
        const double numbers[] = {item->x,
                                  item->y,
                                  item->angle,
                                  item->pivotX,
                                  item->pivotY,
                                  options.turnMemory ? item->originX : 0,
                                  options.turnMemory ? item->originY : 0,
                                  item->widthDots,
                                  item->heightDots,
                                  item->textMinX,
                                  item->textMaxX,
                                  item->textMinY,
                                  item->textMaxY,
                                  item->textOffsetX,
                                  item->textOffsetY,
                                  item->committedAngle,
                                  options.turnMemory ? item->centreX : 0,
                                  options.turnMemory ? item->centreY : 0,
                                  item->committedCentreX,
                                  item->committedCentreY};
        for (double value : numbers) out << " " << DumpNumber(value);
        out << " enabled " << int(item->enabled) << " side " << item->layerGroup << " kind "
            << LayerKindNumber(item->kind) << " source " << item->sourceKind << " selected "
            << (options.selection ? int(item->selected) : -1) << " depth " << item->depth << " place-list "
            << item->placeListNumber << " regions " << item->GetRuboutRegionCount() << "\n";
    }
    return out.str();
}

// The group forest: the top-level groups in the order they were registered,
// each with its members in their order (items by table index, nested groups
// written out), then every registered group that no top-level group holds.
inline std::string DumpGroups(const JobDumpOptions& options) {
    std::ostringstream out;
    const std::vector<CNCObjGroup*>& groups = RegisteredGroups();
    std::set<const CNCObjGroup*> reached;
    std::function<void(const CNCObjGroup&, int)> write = [&](const CNCObjGroup& group, int indent) {
        reached.insert(&group);
        out << std::string(static_cast<size_t>(indent) * 2, ' ') << "group";
        if (options.identity) out << " at " << static_cast<const void*>(&group);
        out << " depth " << group.depth << " selected " << (options.selection ? int(group.selected) : -1) << " members "
            << group.Members().size() << "\n";
        for (const CNCObjGroup::Member& member : group.Members()) {
            if (const CNCObjGroup* nested = member.Group()) {
                write(*nested, indent + 1);
            } else {
                out << std::string(static_cast<size_t>(indent + 1) * 2, ' ') << "item " << IndexOfObject(member.Item())
                    << "\n";
            }
        }
    };
    out << "groups " << groups.size() << "\n";
    for (const CNCObjGroup* group : groups)
        if (group->depth == 0) write(*group, 0);
    for (const CNCObjGroup* group : groups)
        if (!reached.count(group)) {
            out << "held by none: ";
            write(*group, 0);
        }
    return out.str();
}

inline std::string DumpTool(const ToolRecord& tool) {
    std::ostringstream out;
    for (double value :
         {tool.Diameter, tool.FeedRate, tool.PlungeRate, tool.speed, tool.Z, tool.ToolTip, tool.PDZ, tool.PeckStep})
        out << DumpNumber(value) << " ";
    out << tool.Type << " " << tool.Operation << " " << tool.CounterSink << " " << tool.ToolID << " " << tool.TypeID
        << " '" << std::string(tool.Comment, strnlen(tool.Comment, sizeof tool.Comment)) << "'";
    return out.str();
}

// The settings a project carries and the job's tools, as the program holds
// them, and with windowState the window's project state: the project's path,
// the recent list, the undo steps and whether the job changed.  `scratch` is
// a folder for the settings file written (one in memory is used when there
// is one: the settings writer syncs its file to the disk).
inline std::string DumpSettings(TFormCNC& window, const std::filesystem::path& scratch, bool windowState) {
    std::ostringstream out;
    // Every main setting, as the settings file would hold it.
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path ini =
        (std::filesystem::is_directory(memory, error) ? memory : scratch) /
        ("dumped-settings-" + std::to_string(QCoreApplication::applicationPid()) + ".INI");
    SaveMainSettings(ProgramMainSettings(), ini.string());
    out << ReadFileBytes(ini);
    std::filesystem::remove(ini, error);
    const JobLayerSettings layers = CurrentJobLayerSettings();
    out << "job layers";
    for (double value : {layers.arcLimit, layers.pairPercent, layers.cornerPrecision, layers.rubOutToleranceMil,
                         layers.insulationRubOutInch, layers.stencilSecondValue, layers.stencilOffsetMil,
                         layers.stencilFirstValue, layers.layerResolution, layers.deskWidthInch, layers.deskHeightInch,
                         layers.deskMarginInch, layers.jobResolution})
        out << " " << DumpNumber(value);
    out << " " << layers.ipdOption << layers.fishTailFix << layers.rubOutToMechanical << layers.excludeRubOutRegions
        << layers.positiveRubOutRegions << layers.fullRubOut << " " << layers.rubOutDirection << "\n";
    const JobToolSettings& job = GetToolStores().job;
    for (int slot = 0; slot < 8; ++slot)
        out << "slot " << slot << " " << int(job.slots.enabled[slot]) << " " << DumpTool(job.slots.tool[slot]) << "\n";
    for (const ToolRecord* tool : {&job.tools.cutTool, &job.tools.singleTool, &job.tools.markingDrillTool,
                                   &job.tools.drillEpTool, &job.tools.finalCutTool})
        out << "tool " << DumpTool(*tool) << "\n";
    out << "cut " << int(job.cut.drillEnabled) << " " << int(job.cut.finalCutEnabled) << " " << job.cut.finalCutPasses
        << " stencil " << DumpNumber(job.stencil.thicknessMil) << " " << DumpNumber(job.stencil.toolTipMil) << " "
        << DumpNumber(job.stencil.offsetMil) << "\n";
    out << "final cut feed " << JobFinalCutFeed().on << " " << DumpNumber(JobFinalCutFeed().feedInchPerMin) << "\n";
    if (Tarray* drills = window.ProjectTools().DrillToolList()) {
        char entry[kDrillToolEntrySize];
        for (int i = 0; i < drills->Count(); ++i) {
            if (!drills->GetAt(i, entry)) continue;
            double hole;
            ToolRecord tool;
            std::memcpy(&hole, entry + kDrillEntryHoleOffset, sizeof hole);
            std::memcpy(&tool, entry + kDrillEntryToolOffset, sizeof tool);
            out << "drill " << drills->KeyAt(i) << " " << DumpNumber(hole) << " " << DumpTool(tool) << "\n";
        }
    }
    out << "rub-out tools";
    double diameter = 0;
    for (int i = 0; UsableRubOutTool(i, diameter); ++i) out << " " << DumpNumber(diameter);
    out << "\nbreakout tab " << DumpNumber(WriterGlobals.Programs.BreakoutTabSize) << "\n";
    out << "forced insulation " << window.ForcedInsulationOn() << "\n";
    if (!windowState) return out.str();
    out << "project path " << window.CurrentProjectPath() << "\n";
    out << "recent";
    for (const std::string& entry : window.RecentEntries()) out << " " << entry;
    out << "\nundo " << UndoStepCount() << " " << GetUndoCaptionText() << " redo " << RedoStepCount() << " "
        << GetRedoCaptionText() << "\nchanged " << window.JobChanged() << "\n";
    return out.str();
}

}  // namespace mivra::test

// The drill tool table of the main window ("TntSpeedButtonDrillToolTable"):
// the project drill tool list kept to the hole sizes of the job's drill
// items, the dialog over it, and the G-code export of CNC mode with its
// output dialog.

// The drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/importers/DrillLayerSource.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DrillData.h"
// clang-format off
#include <QMessageBox>
#include <QToolButton>
// clang-format on

#include <map>

#include "app/core/ModalBrackets.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ObjectInfoText.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillHits.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ProgramExport.h"
#include "app/writers/WriterGlobals.h"

JobDialogHooks& JobDialogs() {
    static JobDialogHooks hooks;
    return hooks;
}

ToolRecord& DefaultDrillRouter() {
    return MainJobToolState().defaultRouter;
}

// The project drill tool list holds one entry per hole size of the job's
// drill items (keyed by hole key): sizes new to it come in without a tool,
// sizes no item has any more leave, assigned tools stay.
void SyncProjectDrillTools() {
    Tarray* list = GetToolStores().drillTools;
    if (!list) return;
    std::map<int64_t, double> sizes;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        TDrill* drill = layer ? DrillOfSource(layer->Drill()) : nullptr;
        Tarray* holes = drill ? drill->Holes() : nullptr;
        if (!holes || drill->CounterSink) continue;
        for (int k = 0; k < holes->Count(); ++k) {
            DrillHole hole{};
            if (holes->GetAt(k, &hole) && hole.Diameter > 0) sizes.emplace(DrillToolKey(hole.Diameter), hole.Diameter);
        }
    }
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    list->Lock();
    for (int i = list->Count() - 1; i >= 0; --i)
        if (!sizes.count(static_cast<int64_t>(list->KeyAt(i)))) list->DeleteAt(i);
    for (const auto& [key, diameter] : sizes) {
        if (list->Get(bytes.data(), static_cast<uint64_t>(key))) continue;
        DrillToolEntry entry{};
        entry.HoleDiameter = diameter;
        entry.Tool.ToolID = -1;
        std::snprintf(entry.Name, sizeof entry.Name, "drill d=%.3f", diameter);
        StoreDrillToolEntry(entry, bytes.data());
        list->Put(bytes.data(), static_cast<uint64_t>(key));
    }
    list->Unlock();
}

bool TFormCNC::ChooseDrillTools() {
    SyncProjectDrillTools();
    if (!JobDialogs().drillToolTable) return false;
    DepthScope handler(MainHandlerDepth);
    // The drill profile's depth is the pass depth the table shows.
    SelectPassDepth(kOperationDrill);
    bool marking = ProgramMainSettings().sde;
    DrillToolTableRequest request;
    request.list = GetToolStores().drillTools;
    request.defaultRouter = &DefaultDrillRouter();
    request.markingTool = &GetToolStores().job.tools.markingDrillTool;
    request.markingEnabled = &marking;
    request.renumber = [this] { ProjectTools().RenumberProjectTools(); };
    const bool shown = JobDialogs().drillToolTable(this, request);
    ProgramMainSettings().sde = marking;
    WriterGlobals.Programs.MarkingDrill = marking;
    UpdateDrillToolsCaption();
    return shown;
}

void TFormCNC::ConnectDrillToolButton() {
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonDrillToolTable"))
        connect(button, &QToolButton::clicked, this, [this] { ChooseDrillTools(); });
}

bool TFormCNC::ExportProgramsForCncMode(bool& enterCncMode) {
    enterCncMode = true;
    if (ObjectCount == 0) {
        BuildProgramsForCncMode();
        return false;
    }
    // The dialog lists a row per hole size of the job.
    SyncProjectDrillTools();
    GCodeExportRequest request;
    request.projectPath = CurrentProjectPath();
    request.markingDrill = ProgramMainSettings().sde;
    request.toolSetup = [this](QWidget*, int32_t key) {
        return (key & ~0xFFFF) == kToolKeyDrill && ChooseDrillTools();
    };
    const bool shown = static_cast<bool>(JobDialogs().gcodeExport);
    bool confirmed = false;
    if (shown) {
        // The operator reads where the programs leave copper joined before
        // they are written.
        ProgramSlots written;
        BuildJobPrograms(written);
        request.joinedCopper = FormatJoinedCopperWarning(written.JoinedCopper(), ProgramMainSettings().unitsMm == 1);
        // The dialog shows each tool by the number the set calls it.
        const SetToolScope numbers = ShownToolNumbers();
        confirmed = JobDialogs().gcodeExport(this, request);
    }
    // The dialog shows "GCodeUnits[mm]" and sets it to the operator's
    // choice on "Export": the programs are written in it.
    WriterGlobals.Output.MetricOutput = ProgramMainSettings().gcodeUnitsMm;
    if (!confirmed) {
        // Cancel keeps the design view; without a dialog the window goes
        // on into CNC mode with the programs built.
        enterCncMode = !shown;
        if (enterCncMode) BuildProgramsForCncMode();
        return false;
    }
    // The extra offset moves the exported programs only: they are built
    // with it, written, and built again without it.
    WriterGlobals.Output.GlobalShiftX = request.offsetXInch * 1000;
    WriterGlobals.Output.GlobalShiftY = request.offsetYInch * 1000;
    BuildProgramsForCncMode();
    const MainSettings& s = ProgramMainSettings();
    const ProgramExportSettings settings{s.gcodeExportPath, s.gcodeExportName, s.gcodeExportExt};
    const bool exported = ExportAllPrograms(programSlots_, settings, [this](const std::string& text) {
        if (JobDialogs().exportError)
            JobDialogs().exportError(this, text);
        else
            QMessageBox::critical(this, "Mivra -> Fatal Error", QString::fromStdString(text));
    });
    if (exported && s.gcodeExportOpenFolder && JobDialogs().openFolder) JobDialogs().openFolder(s.gcodeExportPath);
    // Without "CNC Simulator" the export is all: the window stays in CAM mode.
    enterCncMode = s.gcodeExportSimulator;
    if (WriterGlobals.Output.GlobalShiftX != 0 || WriterGlobals.Output.GlobalShiftY != 0) {
        WriterGlobals.Output.GlobalShiftX = WriterGlobals.Output.GlobalShiftY = 0;
        BuildProgramsForCncMode();
    }
    return exported;
}

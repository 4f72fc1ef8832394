#include "app/ProgramDialogs.h"

#include <utility>

#include "app/dialogs/TFormCAM350.h"
#include "app/dialogs/TFormDrillToolTable.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/dialogs/TFormMoveToCoord.h"
#include "app/dialogs/TFormOutput.h"
#include "app/dialogs/TFormRubout.h"
#include "app/dialogs/TFormRuboutToolTable2.h"
#include "app/dialogs/TFormSetup.h"
#include "app/dialogs/TFormSingleTool.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/TFormWarmUp.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"

namespace {

SettingsDialogOutcome RunSettingsDialog(QWidget* owner) {
    TFormSetup dialog(owner, ProgramMainSettings());
    dialog.exec();
    SettingsDialogOutcome outcome;
    outcome.colorChanges = dialog.ColorChangeCount();
    outcome.machineChanged = dialog.MachineChanged();
    const TFormSetup::MachineSize size = dialog.MachineSizeResult();
    outcome.deskWidthIn = size.xIn;
    outcome.deskHeightIn = size.yIn;
    outcome.deskDepthIn = size.zIn;
    outcome.resolutionDpi = size.resolutionDpi;
    return outcome;
}

bool RunGCodeExportDialog(QWidget* owner, GCodeExportRequest& request) {
    GCodeExportOptions options;
    options.projectPath = request.projectPath;
    options.uacMode = request.uacMode;
    options.markingDrill = request.markingDrill;
    options.toolSetup = request.toolSetup;
    const bool confirmed = ShowGCodeExportDialog(owner, options);
    request.offsetXInch = options.offsetXInch;
    request.offsetYInch = options.offsetYInch;
    return confirmed;
}

bool RunDrillToolTable(QWidget* owner, DrillToolTableRequest& request) {
    DrillToolTableOptions options;
    options.list = request.list;
    options.defaultRouter = request.defaultRouter;
    options.markingTool = request.markingTool;
    options.markingEnabled = request.markingEnabled;
    options.editMarkingTool = request.editMarkingTool;
    if (!options.editMarkingTool && request.markingTool)
        options.editMarkingTool = [&request](QWidget* form) {
            return ShowSingleToolDialog(form, 128, *request.markingTool, 0) ? 1 : 0;
        };
    options.renumber = request.renumber;
    return ShowDrillToolTableDialog(owner, options);
}

bool RunInsulationToolsDialog(QWidget* owner, ToolSlotArray& toolSlots, InsulationToolOptions& options) {
    InsulationDialogOptions shown;
    shown.arcPrecision = options.arcPrecision;
    shown.forcedInsulation = options.forcedInsulation;
    bool spikesChanged = false;
    const bool confirmed = ShowInsulationToolsDialog(owner, 1, toolSlots, shown, &spikesChanged);
    options.arcPrecision = shown.arcPrecision;
    options.forcedInsulation = shown.forcedInsulation;
    return confirmed;
}

// The rub-out options live for the program's run.
bool ShowProgramRuboutTools(QWidget* owner, bool* confirmed) {
    static RubOutDialogOptions options;
    return ShowRuboutToolsDialog(owner, options, confirmed);
}

}  // namespace

void InstallProgramDialogs() {
    InstallWriterProfileFiles();
    SetSettingsDialogRunner(&RunSettingsDialog);
    MachineDialogRunners machine;
    machine.warmUp = &ShowWarmUpDialog;
    machine.moveTo = &ShowMoveToCoordDialog;
    SetMachineDialogRunners(std::move(machine));
    JobDialogs().gcodeExport = &RunGCodeExportDialog;
    JobDialogs().drillToolTable = &RunDrillToolTable;
    ImportDialogs().cam350Dialog = &RunCam350ImportDialog;
    JobToolDialogHooks hooks;
    hooks.insulationTools = &RunInsulationToolsDialog;
    hooks.cutTool = [](QWidget* owner, ToolRecord& tool, int variant) {
        return ShowSingleToolDialog(owner, 8, tool, variant);
    };
    hooks.ruboutToolTable = &ShowRuboutToolTableDialog;
    hooks.ruboutTools = &ShowProgramRuboutTools;
    hooks.toolTable = [](QWidget* owner) { ShowToolTableDialog(owner, 0, nullptr, 0, nullptr); };
    // The stencil tool dialog is not part of the program yet: the stencil
    // command logs its stand-in.
    SetJobToolDialogHooks(std::move(hooks));
}

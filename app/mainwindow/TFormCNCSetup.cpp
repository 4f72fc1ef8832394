// The "Setup" button: the settings dialog, then what it changed applied to
// the board view and the machine.

#include "app/core/IniSettings.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/mainwindow/SettingsFile.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/WriterSettings.h"
#include "app/objects/ObjectRecords.h"

void TFormCNC::TntSpeedButtonSetupClick() {
    const SettingsDialogRunner& runner = InstalledSettingsDialogRunner();
    if (!runner) {
        StandInCall("TntSpeedButtonSetupClick");
        return;
    }
    ++MainHandlerDepth;
    BeginWaitCursor();
    const SettingsDialogOutcome outcome = runner(this);
    ApplyMainSettingsToWriters(ProgramMainSettings());
    TakeMainEstimateSettings(ProgramMainSettings());
    ApplyCutoutsHistorySetting();
    if (outcome.colorChanges != 0) {
        update();
        RepaintAll();
        PaintPanorama();
    }
    if (outcome.machineChanged)
        ApplyDeskSettings(false, false, outcome.resolutionDpi, outcome.deskDepthIn, outcome.deskHeightIn,
                          outcome.deskWidthIn);
    if (!ProgramRunning()) ApplySettingsToMachineLayer();
    UpdateToolSummaries();
    UpdateObjectInfo();
    EndWaitCursor();
    --MainHandlerDepth;
}

void TFormCNC::ApplyDeskSettings(bool preview, bool clearJob, double resolutionDpi, double depthIn, double heightIn,
                                 double widthIn) {
    // Everything in force goes to the file first, so that reading it back
    // loses no edit that was not yet saved.
    SaveProgramMainSettings();
    const SettingsFile file(GetIniPath());
    file.WriteDouble(kMainSettingsSection, "DeskWidth[in]", widthIn);
    file.WriteDouble(kMainSettingsSection, "DeskHeight[in]", heightIn);
    file.WriteDouble(kMainSettingsSection, "DeskZ[in]", depthIn);
    file.WriteDouble(kMainSettingsSection, "MachineResolution[DPI]", resolutionDpi);
    if (preview) return;
    if (clearJob) ResetProject(false);
    const double heightBeforeIn = view_.deskHeightIn;
    LoadProgramMainSettings();
    InitViewRecord();
    // The board stays where it lies on the machine's travel.
    KeepPlacesOnTravel(0, heightBeforeIn, view_.deskHeightIn);
    SendDeskToMachine();
    const MachineKinematics& k = ProgramMainSettings().kinematics;
    Simulator().SimApplySettings(k.accel, k.maxSps, k.startSps, k.accScale);
    ZoomToFit();
    RepaintAll();
}

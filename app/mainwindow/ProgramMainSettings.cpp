/*
 * Holds the program's one copy of the main settings, fills it from the settings file and passes
 * its values to the parts that keep their own. Loading reads the file before the handing over,
 * since the later steps copy out of the filled record; saving writes the groups back. A later
 * change to the record does not by itself reach the run-time estimate or the job layers: their
 * values have to be handed over again.
 */
#include "app/mainwindow/ProgramMainSettings.h"

#include "app/bridges/BridgeHub.h"
#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/JobSlots.h"
#include "app/core/PathParts.h"
#include "app/core/ProcessEnvironment.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/PrintSettings.h"
#include "app/mainwindow/WriterSettings.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/ObjectJobs.h"
#include "app/writers/WriterGlobals.h"

MainSettings& ProgramMainSettings() {
    static MainSettings settings;
    return settings;
}

void TakeMainStencilOffset(const MainSettings& settings, JobLayerSettings& job) {
    job.stencilOffsetMil = settings.stencilOffsetMil;
}

void TakeMainEstimateSettings(const MainSettings& settings) {
    TGCodeSettings& estimate = GCodeLoadSettings();
    estimate.resolutionDpi = settings.machineResolutionDpi;
    estimate.accel = settings.kinematics.accel;
    estimate.maxSps = settings.kinematics.maxSps;
    estimate.startSps = settings.kinematics.startSps;
    estimate.depthLimiter = settings.depthLimiter;
    estimate.runTimeInfo = settings.runTimeInfo;
}

void LoadProgramMainSettings() {
    MainSettings& settings = ProgramMainSettings();
    char programFolder[kDataPathSize];
    try {
        // On an exception the folder keeps its former value and loading goes on. It is set before
        // LoadMainSettings, which takes it as an input.
        settings.programFolder = GetProgramPath(programFolder, sizeof programFolder, nullptr);
    } catch (const EConvertError& error) {
        DebugPrintf("Main settings: %s\r\n", error.what());
    }
    LoadMainSettings(settings, GetIniPath());
    torvane::bridge::LoadBridgeEnableFlags(GetIniPath());
    LoadPrintSettings();
    ApplyMainSettingsToWriters(settings);
    TakeMainEstimateSettings(settings);
    ReadGCodeFormatSettings(GetIniPath());
    PaintViewEnvironment() = PaintViewSettings{settings.screenDpi, settings.mouseWheel};
    SetDebugLogEnabled(settings.dumpTty);
    SetPowerOptions(settings.displayOn, settings.screensaverOff);
    // Object jobs run on at most "Multithreading2" workers, fewer when the
    // memory estimate says so.
    SetThreadSetting(settings.multithreading2);
    // Works on a copy of the current job layer settings, so that fields other than the two changed
    // here keep their values when it is set back.
    JobLayerSettings job = CurrentJobLayerSettings();
    TakeMainStencilOffset(settings, job);
    job.fishTailFix = settings.fishTailFix;
    SetJobLayerSettings(job);
    SetJobMemorySettings(settings.gerberBorderIn + settings.innerBorderIn, job.layerResolution);
    JobSlotHooks hooks;
    hooks.rebuildFootprintCache = [] { ClearFootprintCache(true); };
    SetJobSlotHooks(std::move(hooks));
}

// The first three groups are written on each call, the print settings only when their change
// counter is raised.
void SaveProgramMainSettings() {
    SaveMainSettings(ProgramMainSettings(), GetIniPath());
    WriteGCodeFormatSettings(GetIniPath());
    torvane::bridge::SaveBridgeEnableFlags(GetIniPath());
    SavePrintSettings();
}

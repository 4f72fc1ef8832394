/*
 * Copies the main settings into WriterGlobals in two groups, Output and Programs. A setting
 * changed afterwards reaches the writers only when the function is called again, and a new writer
 * setting needs its own line here.
 */
#include "app/mainwindow/WriterSettings.h"

#include "app/mainwindow/MainSettings.h"
#include "app/writers/WriterGlobals.h"

void ApplyMainSettingsToWriters(const MainSettings& settings) {
    GCodeOutputSettings& output = WriterGlobals.Output;
    output.MetricOutput = settings.gcodeUnitsMm;
    output.ArcIJ = settings.arcIj;
    output.ToolChangeMode = settings.toolChangeModeVRKE;
    output.ToolNumberOffset = settings.t0;
    output.MachineResolution = settings.machineResolutionDpi;
    output.MaxSpindleRpm = settings.kinematics.maxRpm;
    ProgramSettings& programs = WriterGlobals.Programs;
    programs.CuttingDirection = settings.cdm;
    programs.RoutedHoleEntryInside = settings.hrhcm;
    programs.SpindleSpeedSuffix = settings.sufSnnn;
    programs.DrillSlotOverlapping = settings.drillSlotsOverlapping;
    programs.DrillSlotDistanceInch = settings.drillSlotsDistanceIn;
    programs.DepthLimiter = settings.depthLimiter;
    programs.DefDrillLayer = settings.defDrillLayer;
    programs.BreakoutTabSize = settings.breakoutTabWorkingIn;
    programs.DrillToolsDescending = settings.drillToolsOrderDescending;
    programs.MarkingDrill = settings.sde;
    // unitsMm is a different setting from gcodeUnitsMm, so display and program output can use
    // different units; any nonzero value selects millimetres.
    programs.DisplayMillimetres = settings.unitsMm != 0;
}

#pragma once
// The main settings of the running program: the one copy that the main
// window reads at its start and writes back at its close, and the values it
// hands to lower layers (debug log, power options, job-slot hooks).  GUI
// thread only.

#include "app/mainwindow/MainSettings.h"

struct JobLayerSettings;

MainSettings& ProgramMainSettings();

// The stencil offset the job layers compute with, as the main settings
// hold it (the tools' own sizes are their records').
void TakeMainStencilOffset(const MainSettings& settings, JobLayerSettings& job);

// The run-time estimate's machine parameters (GCodeLoadSettings) as the main
// settings hold them: the machine's kinematics and resolution, "RunTimeInfo",
// and the depth limiter the programs are written with (always off once the
// settings are read).  A TGCode made afterwards estimates with them.
void TakeMainEstimateSettings(const MainSettings& settings);

// Reads the settings file (GetIniPath) into the program's copy, with the
// program folder as an input, and passes on what lower layers keep (the job
// layers' tool sizes and the run-time estimate's settings among them).
void LoadProgramMainSettings();

// Writes the program's copy back to the settings file.
void SaveProgramMainSettings();

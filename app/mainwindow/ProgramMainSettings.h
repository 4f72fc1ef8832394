#pragma once
// The main settings of the running program: the one copy that the main
// window reads at its start and writes back at its close, and the values it
// hands to lower layers (debug log, power options, job-slot hooks).  GUI
// thread only.

#include "app/mainwindow/MainSettings.h"

MainSettings& ProgramMainSettings();

// Reads the settings file (GetIniPath) into the program's copy, with the
// program folder as an input, and passes on what lower layers keep.
void LoadProgramMainSettings();

// Writes the program's copy back to the settings file.
void SaveProgramMainSettings();

#pragma once
// Makes the job layer open drill files and the object records save and load
// them; the program calls it once at start-up.  (A header of its own, free of
// the drill data's, so toolkit units can include it.)

void InstallDrillLayerReaders();

// "ExcellonImport": the format a new drill reader starts from, loaded at
// start-up and saved at close.
void LoadExcellonImportSettings();
void SaveExcellonImportSettings();

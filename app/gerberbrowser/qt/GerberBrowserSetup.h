#pragma once
// What the Gerber browser is opened with and what it gives back besides the
// hand-over: the settings it reads and the ones it changes.

#include <string>
#include <vector>

#include "app/gerberbrowser/BoardFit.h"

struct GerberBrowserSetup {
    // Start flags: bit 0 applies the remembered profile at once, bit 1 marks a single-layer design.
    int startFlags = 0;
    std::string openPath2;  // the folder browsed last
    std::string openPath;   // the project folder
    std::string programFolder;
    std::string dataFolder;
    std::string workFolder;
    std::string profileName;  // "CGIC"
    bool useImportWizard = false;
    bool wizardDualLayer = true;
    bool useOrigin = false;
    bool showOrigin2 = false;
    bool razirezo = false;
    bool centreObjects = true;
    int defDrillLayer = 0;
    BoardFitInputs fit;
    std::vector<std::string> machineProfiles;  // "*.mpf" names
    std::string machineProfile;                // the current one
};

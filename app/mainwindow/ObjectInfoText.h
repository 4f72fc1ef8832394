#pragma once
// The information text of the job, free of widgets: per item its size, tool
// path lengths, estimated durations and design-rule warnings, then the side
// totals, the rub-out totals per tool, the tools and the grand total.
//
// Lengths come in inches and are shown in the display unit ("in" or "mm"),
// rounded as stated per line.  Every duration is the run-time estimate of a
// written program: an item's tool, its forced insulation, its outline or
// stencil and a side's rub-out tool are timed by their own programs (what
// the export would write were each the whole job), the side, rub-out and
// grand totals by the job's programs, so a path no program writes is in no
// total; a duration not measured is left out.  Copper the first tool leaves
// joined is listed under its item wherever it lies, as its side's program
// places it.  The warnings of an object shared by several items are counted
// for every item but listed once: each object carries the stamp of the last
// text that listed it.

#include <cstdint>
#include <string>
#include <vector>

#include "app/writers/ProgramAssembly.h"

struct InfoInsulationSlot {
    bool enabled = false;
    double lengthIn = 0;
    double feed = 0;         // the slot's tool feed; 0 or less takes the default
    int32_t toolNumber = 0;  // the number the insulation program calls the tool
    double minutes = -1;     // its own program's estimate; below 0 not measured
};

// One written program as the run-time estimate measures it.
struct InfoProgram {
    int side = 0;  // 0 top, 1 bottom
    bool rubout = false;
    double feedLengthIn = 0;
    double seconds = 0;
};

// A place where the first tool leaves two copper islands joined, in the
// machine inches of its side's insulation program.
struct InfoPlace {
    double xIn = 0, yIn = 0;
};

struct InfoItem {
    std::string fileName;  // the source path's file-name part; empty without a path
    bool hasMainVector = false;
    bool hasImage = false;
    double widthIn = 0, heightIn = 0;
    double copperAreaIn2 = 0;  // the copper the item's Gerber image holds
    bool examined = false;     // a copper item that is no stencil, detector on
    int warnings = 0;
    std::vector<InfoPlace> joinedPlaces;  // copper the first tool leaves joined
    int32_t* objectStamp = nullptr;       // the stamp of the item's object
    int operation = 0;                    // 4 stencil, 2 mechanical, else 0 (insulation)
    double slot0LengthIn = 0;
    double minutes = -1;  // an outline, stencil or vector-text item: its own program
    InfoInsulationSlot insulation[8];
    bool forcedInsulation = false;
    double forcedLengthIn = 0;
    int forcedCount = 0;
    double forcedMinutes = -1;       // what forced insulation adds to slot 0's program
    bool vectorTextProgram = false;  // a vector-text item without the main vector layer
    bool mechanical = false;
    int side = 0;  // 0 top, 1 bottom
    // Per rub-out tool of the list: its path length (dots) and path count.
    std::vector<double> ruboutLengthDots;
    std::vector<int> ruboutCounts;
};

struct InfoTextInput {
    std::vector<InfoItem> items;
    bool mm = false;
    bool problemDetector = false;
    std::string feedText[5];  // per operation: 0 insulation, 2 cut, 3 rub-out, 4 stencil
    double defaultInsulationFeed = 1;
    std::vector<double> ruboutDiametersIn;  // the rub-out tool list
    std::vector<double> ruboutMinutes[2];   // per side and tool of the list: its own program
    double dotsPerInch = 1000;
    std::vector<std::string> insulationToolLines;  // one per enabled slot
    std::string ruboutToolsText, drillToolsText, cutToolText, stencilToolText;
    // The job's written programs; without them (not measured) no totals.
    bool programsMeasured = false;
    std::vector<InfoProgram> programs;
};

struct InfoTextResult {
    std::string text;
    bool anyExamined = false;
    int totalWarnings = 0;
    int newWarnings = 0;
    std::string warningList;
};

// Raises the stamp and builds the text.
InfoTextResult BuildObjectInfoText(const InfoTextInput& input, int32_t& stamp);

// The warning of copper the programs leave joined: the count, then each
// side's places in its program's frame (a dozen, then how many more), in
// the display unit; empty for none.
std::string FormatJoinedCopperWarning(const std::vector<JoinedCopperMark>& marks, bool mm);

// Inches in the display unit, rounded to 10^-decimals of it.
double RoundInDisplayUnits(double inches, bool mm, int decimals);

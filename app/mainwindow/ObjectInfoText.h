#pragma once
// The information text of the job, free of widgets: per item its size, tool
// path lengths, estimated durations and design-rule warnings, then the side
// totals, the rub-out totals per tool, the tools and the grand total.
//
// Lengths come in inches and are shown in the display unit ("in" or "mm"),
// rounded as stated per line.  An item's duration is length / feed × 1.15 +
// 0.1 minutes; the side, rub-out and grand totals are those of the written
// programs (their feed lengths and the run-time estimate of their moves at
// their own feeds), so a path no program writes is in no total.  The warnings of an object shared by several items are
// counted for every item but listed once: each object carries the stamp of the last text that listed it.

#include <cstdint>
#include <string>
#include <vector>

struct InfoInsulationSlot {
    bool enabled = false;
    double lengthIn = 0;
    double feed = 0;         // the slot's tool feed; 0 or less takes the default
    int32_t toolNumber = 0;  // the number the insulation program calls the tool
};

// One written program as the run-time estimate measures it.
struct InfoProgram {
    int side = 0;  // 0 top, 1 bottom
    bool rubout = false;
    double feedLengthIn = 0;
    double seconds = 0;
};

// A place where the first tool leaves two copper islands joined: its
// centre in board inches (from the desk's usable corner, Y up).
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
    std::vector<InfoPlace> joinedPlaces;  // the warnings' places, listed under them
    int32_t* objectStamp = nullptr;       // the stamp of the item's object
    int operation = 0;                    // 4 stencil, 2 mechanical, else 0 (insulation)
    double slot0LengthIn = 0;
    InfoInsulationSlot insulation[8];
    bool forcedInsulation = false;
    double forcedLengthIn = 0;
    int forcedCount = 0;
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
    double feed[5] = {1, 1, 1, 1, 1};  // per operation: 0 insulation, 2 cut, 3 rub-out, 4 stencil
    std::string feedText[5];
    double defaultInsulationFeed = 1;
    std::vector<double> ruboutDiametersIn;  // the rub-out tool list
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

// Inches in the display unit, rounded to 10^-decimals of it.
double RoundInDisplayUnits(double inches, bool mm, int decimals);

#pragma once
// The panelization set-up without widgets: the settings of section
// "Panelization" of the main settings file, and the count of copies a
// set-up gives with its check.  Lengths in inches.  Copies are counted in
// 64 bits and refused beyond 4,096 per axis, so no typed count or tiny
// pitch can wrap the total into a small valid one.

#include <cstdint>
#include <string>

struct PanelizationSettings {
    int32_t mode = 1;  // 1 panel size ("PCB Panel"), 0 number of copies
    double panelSizeX = 10.8, panelSizeY = 7.8;
    double panelSpaceX = 0.25, panelSpaceY = 0.25;
    double objDistanceX = 0.15, objDistanceY = 0.15;
    double objOffsetX = 0, objOffsetY = 0;
    std::string fiducialFile = "Target 3";  // "FFN"
    double holeSize = 0.0394;               // "HS[in]"
    double markOffsetX = 0.1, markOffsetY = 0.1;
    double holeOffsetX = 0.1, holeOffsetY = 0.1;
    int32_t nx = 2, ny = 2;
    int32_t fiducialFlags = 3;  // "PF": bit 0 marks, bit 1 holes
    int32_t createGroup = 1;    // "CNG"
};

// The process-wide settings and whether the dialog opened since they were
// read (only then are they written).
PanelizationSettings& PanelizationValues();
bool& PanelizationOpened();
// Reads the section (the current values as defaults) and clears the
// opened flag.
void LoadPanelizationSettings();
// Writes every key when the dialog was opened; true then.
bool SavePanelizationSettings();

constexpr double kSmallestPanelHole = 0.004;
constexpr double kLargestPanelHole = 0.5;
constexpr int64_t kMostCopiesPerAxis = 4096;
constexpr int kObjectTableSize = 4096;

struct PanelCountInput {
    int32_t mode = 1;
    double sizeX = 0, sizeY = 0, borderX = 0, borderY = 0, gapX = 0, gapY = 0, pitchX = 0, pitchY = 0;
    int64_t nx = 0, ny = 0;  // number-of-copies mode
    bool marksOrHoles = false;
    int selected = 0;    // items selected
    int tableItems = 0;  // items in the object table
};

struct PanelCount {
    int64_t copiesX = 0, copiesY = 0, total = 0, items = 0;
    bool valid = false;
};

// Copies per axis: panel size floor((size - 2 border + gap) / pitch) (none
// for a size below 0.0001 or a pitch not above 0), or the typed counts.
// Valid with both above 0 and at most 4,096, a total above 1 (above 0 in
// number-of-copies mode with marks or holes) and total x selected below
// 4,096 - table items - 12.
PanelCount CountPanelCopies(const PanelCountInput& in);
// "%i x %i = %i (%i)", or "Invalid settings!".
std::string PanelCountText(const PanelCount& count);
// A typed count: the leading integer; a text that is not one, or one
// beyond 64 bits, reads 0.
int64_t ReadCopyCount(const std::string& text);

#pragma once
// Colour profiles "*.cpf" of the data folder as the settings dialog edits
// them, the palette refresh after an edit, and the table of display panels
// offered for the screen resolution.  Colours stay Windows colour words
// (0x00BBGGRR) here and in every file.

#include <string>

#include "app/core/ColorMap.h"

constexpr const char* kDefaultColorProfileName = "Default.cpf";

// Entries 9 to 21 of both layer palettes after any colour edit.
extern const ColorWord kEditedPaletteColors[13];

// Takes the 46 edited colours into the colour map and refreshes both layer
// palettes: entries 0 to 3 from the map, 9 to 21 the fixed colours.
void ApplyEditedColorMap(const ColorWord (&colors)[kColorMapSize]);

// Writes the colour map as a profile named by `name` (made file-name safe,
// extension ".cpf" forced) in the data folder; the file is replaced in one
// step.  On success `currentName` becomes the safe name.  An empty name
// saves nothing.  False when nothing was written.
bool SaveColorProfile(const std::string& name, std::string& currentName);

// The data-folder path of a profile as the profile box names it.
std::string ColorProfilePath(const std::string& name);

// The bare names of the "*.cpf" files of the data folder, in folder order.
std::string ListColorProfiles();

// One row of the display panel table.
struct DisplayPanel {
    double diagonalIn;
    int width;
    int height;
    bool wide;
    const char* name;
};

constexpr int kDisplayPanelCount = 44;
extern const DisplayPanel kDisplayPanels[kDisplayPanelCount];

// sqrt(width² + height²) / diagonal, rounded to 0.1.
double DisplayPanelDpi(const DisplayPanel& panel);
// "%3.1fin %ix%i %s %s".
std::string DisplayPanelText(const DisplayPanel& panel);
// The row to select for a screen resolution "Screen[DPI]" and a screen of
// width × height pixels: the first row with both, else the first with the
// resolution, else the first with the screen size; -1 when none fits.
int SelectDisplayPanel(double screenDpi, int width, int height);

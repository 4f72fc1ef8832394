#pragma once
// The machine desk's markers (registration pins and thumbtacks) as the
// program keeps them: the one marker list (TackList.h) with its change
// counter, the marker file "Default.tck" of the data folder (INI text:
// section "global" key "Items", sections "M1".."MN" with "X", "Y",
// "color", "type", "visible", "size"), written whole under a temporary
// name and renamed, and the drill program "DrillRegPins.GNC" of the visible
// registration pins.  Positions in 0.0001 inch, board coordinates (Y up).

#include <cstdint>
#include <string>

#include "app/mainwindow/TackList.h"

using MarkerRecord = TackRecord;

constexpr const char* kMarkerFileName = "Default.tck";
constexpr const char* kRegPinsProgramName = "DrillRegPins.GNC";
constexpr int32_t kRegistrationPinSize = 5000;
constexpr int32_t kDialogThumbtackSize = 500;

// Adds the marker, or replaces the one at the same X and Y when its colour
// or type differ; the index changed, or -1 when nothing changed.  With
// redraw the board's marks are erased and drawn again around the change.
int AddOrUpdateMarker(const MarkerRecord& marker, bool redraw);
// False for an index outside the list.
bool DeleteMarker(int index, bool redraw);
// Sets a marker's visibility (the change counter stays).
bool SetMarkerVisible(int index, bool visible, bool redraw);
void FreeMarkers();
int MarkerChanges();
// The file of the data folder: read after the list is freed (a repeated X
// and Y updates the earlier marker; a type below 0 or a size not above 0
// is skipped); true when the list is not empty.
bool LoadMarkersFile(const std::string& name, bool redraw);
// Writes the list whole to the file of the data folder; false (the old file
// kept) when it cannot be written.
bool SaveMarkersFile(const std::string& name);
bool LoadMarkers();
// At exit: saves a changed list and frees it; false for an empty list.
bool SaveMarkers(bool redraw);

// The text of "DrillRegPins.GNC" and the number of its holes.
std::string RegistrationPinsProgram(int& holes);
// The full path of the program in the data folder; false when there is no
// visible registration pin or the file cannot be written.
bool WriteRegistrationPinsProgram(std::string& path);

// The Y (inches) of the desk's central line: (height - lower margin - upper
// margin) / 2 plus the setting "CentralLineOffsetY[inch]" held to -3..3.
double DefaultRegPinY(double deskHeightIn, double lowerMarginIn, double upperMarginIn, double centralLineOffsetIn);
// Millimetres in millimetre display, else inches.
double InchesToDisplayUnits(double inches, bool mm);
double InchesFromDisplayUnits(double shown, bool mm);

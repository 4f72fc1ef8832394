#pragma once
// The hole-diameter entry that the insert-hole, through-hole pad and
// fiducial-hole dialogs share: the standard diameters offered, the texts in
// the display unit ("%.4f mm" or "%.2f mil"), the reading of a typed text
// back into mils, the limits of a hole and of a pad, and "Select Tool".
// Diameters are inches outside, mils where the limits are compared.

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

// A hole lies between the smallest tool ("MTDI[mil]") and a quarter inch;
// a pad may be ten times as large.
constexpr double kLargestHoleMil = 250.000001;
constexpr double kLargestPadMil = 2500.00001;
// Standard diameters below this are not offered for holes.
constexpr double kSmallestListedHoleInch = 0.008;

// "%.4f mm" of the millimetres rounded to 0.0001, or "%.2f mil" of the mils
// rounded to 0.01.
std::string FormatHoleDiameter(double inches, bool mm);
// The leading number of the text in mils (millimetres converted); a text
// that is not a number reads 0.
double ReadDiameterMils(const std::string& text, bool mm);
bool HoleMilsWithinLimits(double mils, double smallestToolMil);
bool PadMilsWithinLimits(double mils, double smallestToolMil);
// A tool's diameter (inches) that "Select Tool" takes for a hole.
bool ToolDiameterFitsHole(double inches, double smallestToolMil);

// The standard diameters of the display unit of at least 0.008 inch.
std::vector<double> ListedHoleDiameters(bool mm);
// The 28 pad sizes: 0.020 to 0.050 by 0.005, to 0.100 by 0.01, to 0.500 by
// 0.025.
std::vector<double> PadDiameterChoices();

// An editable list of diameters (20 entries shown, typed texts not added).
QComboBox* MakeDiameterCombo(QWidget* parent, const char* name);
// Fills the combo with the texts of the diameters.
void FillDiameterCombo(QComboBox* combo, const std::vector<double>& inches, bool mm);
// Writes the diameter's text into the combo when it differs; true when the
// text changed (the combo's change handler then runs).
bool ShowDiameterInCombo(QComboBox* combo, double inches, bool mm);
double ReadComboMils(const QComboBox* combo, bool mm);

// "Select Tool": the tool table as a picker (mode 4) starting at the
// diameter; true with the chosen tool's diameter.  Tests install their own.
using HoleToolPicker = std::function<bool(QWidget* owner, double& diameterInch)>;
void SetHoleToolPicker(HoleToolPicker picker);
bool PickHoleTool(QWidget* owner, double& diameterInch);

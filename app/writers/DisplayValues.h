#pragma once
// Values in the operator's display unit.  Inside the program lengths are
// inches, feed and plunge rates inches per minute and spindle speeds rpm;
// in metric display ("Units[mm]" 1) lengths show in millimetres and rates in
// millimetres per second, otherwise small lengths in mils and rates in
// inches per minute.  The fixed value tables fill the drop-down lists of the
// tool, drill, stencil and job dialogs; the functions here give the texts
// of those lists and read a typed text back, without widgets (the combo-box
// glue is app/dialogs/ValueLists).  Every text shown with a step s is
// floor(v / s + 0.5) x s printed with its format, under the "C" rules.

#include <span>
#include <string>
#include <vector>

#include "app/core/NumberText.h"  // ParseLeadingDouble
#include "app/core/StandardToolDiameters.h"

// ---- numbers ---------------------------------------------------------------

// printf of one double under the "C" rules.
std::string FormatNumber(const char* format, double value);
// floor(value / step + 0.5) x step, computed through 1 / step so that
// decimal steps print exactly.
double RoundToStep(double value, double step);
// A length in inches as millimetres to the thousandth, half up: the one
// rounding every text of a tool's size in millimetres takes.
double MillimetresToThousandths(double inches);
// A machine maximum of 0 (or less) limits nothing.
double LimitToMachineMaximum(double value, double maximum);

// ---- value tables ----------------------------------------------------------

// Rows {name, value} in order; the first row equal to a value wins.
using ValueTable = std::span<const ValueRow>;

ValueTable FeedRateTable();      // in/min, "default" first
ValueTable PlungeRateTable();    // in/min, "default" first
ValueTable SpindleSpeedTable();  // rpm, "default" first
// The standard diameters of the display unit (inches), "undef" first.
ValueTable DiameterTable(bool metric);

// The first row equal to value; -1 when none.
int FindTableRow(ValueTable table, double value);
// The value of the first row within tolerance of value (the "default" row
// counts), else value unchanged.
double SnapToTableValue(ValueTable table, double value, double tolerance);

bool IsNoneValue(double inches);       // a peck step of "none": <= -0.00001
bool IsPositiveLength(double inches);  // >= 0.000099999
bool IsValidToolTip(double inches);    // 0 .. 0.05

// ---- feed and plunge rates -------------------------------------------------

enum class RateKind { Feed, Plunge };

// The machine's maxima that typed values are held to (0: no limit).
struct MachineLimits {
    double feedRate = 0;    // "max_feed_rate", in/min
    double plungeRate = 0;  // "max_plunge_rate", in/min
    double spindleRpm = 0;  // "maxRPM"
};

// mm/s in metric display, else in/min unchanged.
double RateToDisplay(double inchesPerMinute, bool metric);
double FeedRateFromDisplay(double shown, bool metric);
double PlungeRateFromDisplay(double shown, bool metric);
// The text of table row `row`: a rate row "%.1f" mm/s in metric display or
// its name; the "default" row "default", or "(%.1f)" of the operation's own
// default when operation >= 0 and that default is above 0.
std::string RateRowText(RateKind kind, int row, int operation, bool metric);
// The list entries; the "default" row only when not appending.
std::vector<std::string> RateListTexts(RateKind kind, int operation, bool append, bool metric);

struct ShownValue {
    int row;           // the table row shown, or -1
    std::string text;  // the list text
};
ShownValue ShowRate(RateKind kind, int operation, double inchesPerMinute, bool metric);
// Exact row name first, then the number in the display unit, snapped to a
// row within 0.05 in/min, negative to 0, held to the machine maximum; the
// row index or -1.
int ReadRate(RateKind kind, const std::string& text, bool metric, const MachineLimits& limits, double* inchesPerMinute);
// A table cell: " - " for a drill (tool type kToolTypeDrill) on a table row.
std::string FormatFeedRate(int toolType, int operation, double inchesPerMinute, bool metric);
std::string FormatPlungeRate(int operation, double inchesPerMinute, bool metric);

// ---- spindle speeds --------------------------------------------------------

// The rate rows above 0 that the machine reaches (at most its maximum + 1;
// a maximum of 0 keeps every row).
std::vector<std::string> SpindleListTexts(double maxRpm);
// The "default" entry: "default", or "(%.0f)" of the operation's capped
// default when operation >= 0 and it is above 0.
std::string SpindleDefaultText(int operation);
// "%.0f" of the speed held to the maximum (0: no limit).
std::string SpindleSpeedText(double rpm, double maxRpm);
int ReadSpindleSpeed(const std::string& text, double maxRpm, double* rpm);
std::string FormatSpindleSpeed(int operation, double rpm);

// ---- peck steps (inches; table rows in mils) -------------------------------

std::string PeckDefaultText(int operation, bool metric);
std::vector<std::string> PeckListTexts(int operation, bool append, bool metric);
ShownValue ShowPeckStep(int operation, double inches, bool metric);
// A row name gives its mils x 0.001 ("none" -100.0); a number in mm or mils:
// above 0 kept, -0.00001 .. 0 becomes 0, below that -100000.0.
int ReadPeckStep(const std::string& text, bool metric, double* inches);

// ---- tool-tip widths and stencil choices -----------------------------------

// "%.3f" mm or "%.1f" mil of a length given in mils.
std::string MilLengthText(double mils, bool metric);
std::vector<std::string> ToolTipListTexts(bool metric);  // 0.0 .. 12.0 mil by 0.1
std::string ToolTipText(double inches, bool metric);
double ReadToolTip(const std::string& text, bool metric);  // inches
// A V tool (type bit 0x80000) shows its tip; every other tool "-".
std::string FormatToolTip(int toolFlags, double inches, bool metric);
enum class StencilChoice { ToolOffset, ToolTip, Thickness };
std::vector<std::string> StencilChoiceTexts(StencilChoice choice, bool metric);

// ---- lengths ---------------------------------------------------------------

std::string FormatLabeledLength(const std::string& label, double mils, bool metric);
// The length snapped to a standard diameter within 0.00005 in, "%.3f mm" or
// "%5.2f mil"; with unit given the number and the unit ("mm", "mil") apart.
std::string FormatSnappedLength(double mils, bool metric, std::string* unit = nullptr);
// Millimetres (metric) or inches rounded to 1 / scale.
double RoundInDisplayUnits(double inches, double scale, bool metric);
double DepthFromDisplayUnits(double shown, bool metric);  // mm or mils to inches

// ---- DXF units -------------------------------------------------------------

// Inches per drawing unit of the DXF header variable $INSUNITS (0 to 21);
// code 2, feet, reads the US survey foot; 1 for inches, unitless and every
// other code.
double InchesPerDxfUnit(int code);
double DxfUnitScale(int code, double importScale);

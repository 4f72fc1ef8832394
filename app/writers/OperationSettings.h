#pragma once
// The machine profile in files: the five operation sections ("PCBRoute",
// "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil") and "Global"/"RapidHeight"
// of an INI file, the main settings file or a "*.mpf" profile in the data
// folder alike; and the field table by which the settings dialog shows,
// snaps and clamps each operation value.

#include <string>
#include <vector>

// Rows of the field table.
enum ProfileFieldRow {
    kFieldDepth = 0,
    kFieldRapidHeight = 1,
    kFieldSpindle = 2,
    kFieldFeedRate = 3,
    kFieldPlungeRate = 4,
    kFieldPeckStep = 5,
    kFieldStencilThickness = 6,
    kFieldPassDepth = 7,
};

// The ranges of the steps a program is cut in (inches): a drill peck or a
// milling pass shallower than a thousandth of an inch (0.0254 mm) removes
// next to nothing and multiplies the program's lines (0.08 in deep in
// steps of 0.0001 in is 800 plunges a hole), so steps go from 0.001 in;
// a peck is at most 0.5 in, a pass at most the largest depth, 5 in.
constexpr double kLeastStepInch = 0.001;
constexpr double kLargestPeckStepInch = 0.5;

// The global rapid height (inches): 0.05 to 2.75; any other value, and no
// number, takes the default 0.15.
constexpr double kLeastGlobalRapidHeight = 0.05, kLargestGlobalRapidHeight = 2.75;
constexpr double kDefaultGlobalRapidHeight = 0.15;
double GlobalRapidHeightOrDefault(double inches);

struct ProfileField {
    const char* format;
    double minimum;
    double maximum;
    double step;
};

// The row, with the rate maxima ApplyRateLimits set.
const ProfileField& ProfileFieldAt(int row);

// The machine's maximum feed and plunge rates (in/min) become the maxima of
// the rate rows and the limits of loaded rates.
void ApplyRateLimits(double maxFeedRate, double maxPlungeRate);

// Reads "Global"/"RapidHeight" and the five sections into the profile in
// force (WriterGlobals.Profile); resolution in steps per inch.  Every value
// has a range and is corrected into it: a depth, pass depth, positive peck
// step, spindle speed or stencil thickness to its field's range, a rapid
// height to at least its field's minimum (above the surface), a feed or
// plunge rate to 0.1 in/min up to the machine's maximum, the G82 dwell to
// 0 to 5 s (below a millisecond none); a value that is no number takes the
// value in force (the built-in pass depth, no dwell).  A "PeckStep" that is
// not above 0 is no step: it loads as 0 and the operation cuts in one pass
// (pecking needs a step).  Returns what the operator should hear of (a peck
// switch left without a step, a value corrected), also logged and kept in
// the profile's LoadNotes, which every program's header repeats.
std::vector<std::string> LoadOperationSettingsFrom(const char* iniPath, double resolution);
// Writes them; false when the file could not be written.
bool SaveOperationSettingsTo(const char* iniPath, double resolution);

// Machine profile files "<name>.mpf" in the user data folder.  Switching
// reads the file and makes its name current; false (nothing changes) when
// the file does not exist.
bool SwitchMachineProfile(const std::string& name, double resolution);
// Saves the profile in force under a name typed by the operator (made
// file-name safe, extension ".mpf"); the name becomes current only when the
// file was written.
bool SaveMachineProfileAs(const std::string& typedName, double resolution);

// Display and entry of the settings dialog's fields.  convert: the value is
// a length shown in the display unit; metric: the display is millimetres.
std::string ShowProfileLength(int row, bool convert, bool metric, double inches);
// False when the value had to be clamped (a rapid height only below its
// minimum); a text that reads as no number keeps the value given.
bool ReadProfileLength(const std::string& text, int row, bool convert, bool metric, double& inches);
std::string ShowProfileRate(int row, bool metric, double inchPerMin);
bool ReadProfileRate(const std::string& text, int row, bool metric, double& inchPerMin);
std::string ShowProfileThickness(bool metric, double mil);
bool ReadProfileThickness(const std::string& text, bool metric, double& mil);

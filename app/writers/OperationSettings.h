#pragma once
// The machine profile in files: the five operation sections ("PCBRoute",
// "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil") and "Global"/"RapidHeight"
// of an INI file, the main settings file or a "*.mpf" profile in the data
// folder alike; and the field table by which the settings dialog shows,
// snaps and clamps each operation value.

#include <string>
#include <vector>

#include "app/core/SettingValue.h"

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

// Heights and depths stay within the machine's Z travel (inches either
// side of zero, "DeskZ[in]"): a rapid height from kLeastRapidHeightInch (a
// traverse lower than that skims the work) up to the travel, a depth down
// to it.  A rapid height outside that, a depth beyond it and any value that
// is no number take a default (the value in force); a shallower depth, a
// rate or a speed outside its range is brought to the nearer end.
constexpr double kLeastRapidHeightInch = 0.05;
constexpr double kDefaultRapidHeightInch = 0.15;
// The global rapid height goes up to 2.75 inches at most.
constexpr double kLargestGlobalRapidHeight = 2.75;

struct ProfileField {
    const char* format;
    double minimum;
    double maximum;
    double step;
};

// The row, with the rate maxima ApplyRateLimits set.
const ProfileField& ProfileFieldAt(int row);
// The range an entry of the row is taken in: the field's, heights and
// depths within the Z travel in force.
SettingRange ProfileFieldRange(int row);
// The range of the global rapid height: 0.05 to 2.75 inches within the Z
// travel; outside it the default 0.15.
SettingRange GlobalRapidHeightRange();

// The machine's maximum feed and plunge rates (in/min) become the maxima of
// the rate rows and the limits of loaded rates; values in force beyond them
// are brought in (KeepProfileInRanges).
void ApplyRateLimits(double maxFeedRate, double maxPlungeRate);
// The machine's Z travel (inches; no positive number keeps the one in
// force); values in force it no longer holds are replaced, and named in
// the result (KeepProfileInRanges).
std::vector<std::string> SetZTravel(double zTravelIn);

// Checks every value of the profile in force against its range as the
// loading does and replaces those outside; each replacement is noted in the
// profile's LoadNotes (in place of an earlier note of its key) and
// returned.
std::vector<std::string> KeepProfileInRanges();
// The section of an operation ("PCBRoute" ... "PCBStencil"), and the key
// of a field row in it ("Depth", "RapidHeight", ...).
const char* OperationSectionName(int operation);
const char* ProfileRowKey(int row);
// Drops the note of a key: its value was set anew.
void ForgetProfileNote(const std::string& section, const std::string& key);

// Reads "Global"/"RapidHeight" and the five sections into the profile in
// force (WriterGlobals.Profile); resolution in steps per inch.  A value is
// taken as written only when its whole text is one number inside its
// range; any other text ("abc", "12abc", "nan") takes the value in force
// (the built-in pass depth, no dwell, a switch off).  A rapid height
// outside its range takes the value in force, or 0.15 when that is outside
// too; a depth or pass depth deeper than its field or the Z travel allows
// takes the value in force, a shallower one the field's least; a positive
// peck step, spindle speed or stencil thickness is brought to the nearer
// end of its field's range, a feed or
// plunge rate to 0.1 in/min up to the machine's maximum, the G82 dwell to
// 0 to 5 s (below a millisecond none), a peck switch outside its values
// off.  A "PeckStep" that is not above 0 is no step: it loads as 0 and the
// operation cuts in one pass (pecking needs a step).  Returns what the
// operator should hear of (a peck switch left without a step, a value
// replaced, named as written), also logged and kept in the profile's
// LoadNotes, which every program's header repeats and the settings and
// export dialogs show.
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
// An entry is taken in the row's range (ProfileFieldRange): the verdict
// says whether it was taken as typed; a text that is no number keeps the
// value given.
SettingVerdict ReadProfileLength(const std::string& text, int row, bool convert, bool metric, double& inches);
std::string ShowProfileRate(int row, bool metric, double inchPerMin);
SettingVerdict ReadProfileRate(const std::string& text, int row, bool metric, double& inchPerMin);
std::string ShowProfileThickness(bool metric, double mil);
SettingVerdict ReadProfileThickness(const std::string& text, bool metric, double& mil);
// The global rapid height typed in the display unit, taken in its range
// (GlobalRapidHeightRange).
SettingVerdict ReadGlobalRapidHeight(const std::string& text, bool metric, double& inches);
// The G82 dwell typed in seconds: "none", and less than a millisecond, is
// no dwell (0); the range is 0 to 5 s.
SettingRange DwellRange();
SettingVerdict ReadDwell(const std::string& text, double& seconds);

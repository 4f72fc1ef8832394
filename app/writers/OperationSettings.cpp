/*
 * Carries the cutting values of the five operations between INI text, the settings dialog and the
 * profile in WriterGlobals, and checks what comes in against ranges. One walk, WalkProfileNumbers,
 * serves both loading a file and rechecking the values in force, so both follow the same rules and
 * produce the same kind of notes. The ranges depend on shared state: the Z travel in WriterGlobals
 * and the rate maxima held here. A change to either must be followed by KeepProfileInRanges, as
 * ApplyRateLimits and SetZTravel do. The Read functions for dialog entries change just the
 * caller's variable and return a verdict; the profile itself is left alone.
 */
#include "app/writers/OperationSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/Length.h"
#include "app/core/NumberText.h"
#include "app/core/PathParts.h"
#include "app/core/TextRewrites.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Indexed by operation number, like the two tables below, the profile's arrays and the cases of
// PeckFlag; a new or moved operation has to change in all of them together.
constexpr const char* kSections[kOperationCount] = {"PCBRoute", "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil"};
constexpr const char* kPeckKeys[kOperationCount] = {"PeckRoute", "PeckDrill", "PeckCut", "PeckRubout", "PeckStencil"};
// Pass depths in inches, used when a loaded file lacks "PenetrationDepth" or its value needs a
// default. The other lengths fall back on the value in force instead.
constexpr double kBuiltInPenetration[kOperationCount] = {0.003, 0.08, 0.08, 0.003, 0.01};

// Maxima of the two rate rows while the machine names none of its own; ApplyRateLimits returns to
// them when it is given 0.
constexpr double kBuiltInFeedMaximum = 50, kBuiltInPlungeMaximum = 240;

// In the order of ProfileFieldRow: format, minimum, maximum, step. Lengths are in inches, rates in
// in/min. The thickness row mixes units: its range is in mil but its step is in inches, which
// ReadProfileThickness relies on. The table is not const because ApplyRateLimits rewrites the two
// rate maxima.
ProfileField fields[] = {
    {"%5.4f", 0.0001, 5.0, 0.000001},
    {"%5.4f", kLeastRapidHeightInch, 5.0, 0.000001},
    {"%5.0f", 60, 120000, 1},
    {"%4.2f", 0.1, kBuiltInFeedMaximum, 0.1},
    {"%4.2f", 0.1, kBuiltInPlungeMaximum, 0.1},
    {"%.4f", kLeastStepInch, kLargestPeckStepInch, 0.0001},
    {"%.4f", 1.0, 100.0, 0.0001},
    {"%.4f", kLeastStepInch, 5.0, 0.0001},
};
// The machine's maxima; 0 limits nothing.
double maxFeed = 240, maxPlunge = 240;

// The drill keeps its speed in a field of its own, stored under "SpindleRPM".
double& SpindleField(MachineProfile& p, int i) {
    return i == kOperationDrill ? p.DrillSpindleRPM[i] : p.SpindleRPM[i];
}
double SpindleField(const MachineProfile& p, int i) {
    return i == kOperationDrill ? p.DrillSpindleRPM[i] : p.SpindleRPM[i];
}

// The peck switch of an operation as an int, whatever its stored width.
int32_t PeckFlag(const MachineProfile& p, int i) {
    switch (i) {
        case 0:
            return p.PeckRoute;
        case 1:
            return p.PeckDrill;
        case 2:
            return p.PeckCut;
        case 3:
            return p.PeckRubout;
        default:
            return p.PeckStencil;
    }
}

// Cut and rubout are held in a byte. The narrowing loses nothing for values that passed
// PeckSwitchRange, which lets through 0 and 1 for them.
void SetPeckFlag(MachineProfile& p, int i, int32_t value) {
    switch (i) {
        case 0:
            p.PeckRoute = value;
            break;
        case 1:
            p.PeckDrill = value;
            break;
        case 2:
            p.PeckCut = static_cast<uint8_t>(value);
            break;
        case 3:
            p.PeckRubout = static_cast<uint8_t>(value);
            break;
        default:
            p.PeckStencil = value;
            break;
    }
}

// A row number outside the table gives the depth row, so callers get a usable reference for any
// int.
const ProfileField& Row(int row) {
    return fields[row >= 0 && row < static_cast<int>(std::size(fields)) ? row : 0];
}

// INI keys in the order of ProfileFieldRow, which is not the order in which the walk reads them or
// the file is written.
constexpr const char* kRowKeys[] = {"Depth",      "RapidHeight", "SpindleRPM", "FeedRate",
                                    "PlungeRate", "PeckStep",    "Thickness",  "PenetrationDepth"};

// The Z travel in force, inches either side of zero.
double ZTravel() {
    // Read afresh on each call, so a range built after SetZTravel sees the new travel. Zero,
    // negative, infinite and NaN travels give the default.
    const double travel = WriterGlobals.Output.ZTravelIn;
    return std::isfinite(travel) && travel > 0 ? travel : kDefaultZTravelInch;
}

// Both ends count as inside. NaN fails both comparisons, so a NaN height in force makes
// RapidFallback return the default.
bool Inside(double value, const SettingRange& range) {
    return value >= range.minimum && value <= range.maximum;
}

// What replaces a rapid height: the value in force, or the default.
double RapidFallback(double inForce, const SettingRange& range) {
    return Inside(inForce, range) ? inForce : kDefaultRapidHeightInch;
}

// A loaded rate goes up to the machine's maximum (0: no maximum).
SettingRange RateRange(double machineMaximum) {
    // The lower end comes from the feed row for plunge rates too; both rows start at 0.1 in/min.
    return {Row(kFieldFeedRate).minimum, machineMaximum > 0 ? machineMaximum : std::numeric_limits<double>::infinity()};
}

// A peck switch: off, on (the drill also 2, one G83 cycle); anything else
// is off.
SettingRange PeckSwitchRange(int operation) {
    return {0, operation == kOperationDrill ? 2.0 : 1.0, OutsideValue::kDefault, OutsideValue::kDefault, true};
}

// Text for the notes, at most six significant digits without trailing zeros: 0.0500 becomes
// "0.05". Values are stored from the double, not from this text.
std::string Shortest(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One walk over the numbers of the profile in force: from a settings file
// (a key the file lacks takes what the loading rules give it) or, without
// a file, the values in force themselves, each checked against its range.
// Every value that is not taken as it stands is replaced and noted.
class ProfileNumbers {
public:
    explicit ProfileNumbers(const char* file) : file_(file) {}

    bool FromFile() const { return file_ != nullptr; }
    // The text of a key, when the file holds it.
    bool Written(const char* section, const char* key, std::string& text) const {
        // Without a file this is false for every key and `text` stays as it was, which sends Read
        // to its `missing` value.
        return file_ && IniFileFindValue(file_, section, key, text);
    }

    // Sets `value` from the key's text, or from `missing` when there is
    // none; `fallback` replaces a text that is no number and a value the
    // range gives a default for.
    void Read(const char* section, const char* key, double& value, const SettingRange& range, double missing,
              double fallback, const char* unit) {
        // Holds what the note will quote: the file's own text, or the number in force printed when
        // the key is absent.
        std::string written;
        CheckedSetting checked;
        if (Written(section, key, written)) {
            checked = CheckSettingText(written, range, fallback);
        } else {
            written = Shortest(missing);
            // A missing key is no free pass: the value standing in for it is checked as well. This
            // is how a recheck without a file finds values that a smaller Z travel or rate maximum
            // has left outside.
            checked = CheckSetting(missing, range, fallback);
        }
        value = checked.value;
        if (checked.verdict == SettingVerdict::kTaken) return;
        const std::string why = SettingVerdictText(checked.verdict, range, Shortest, unit);
        // NoteKey and ForgetProfileNote depend on this form, with "[section] key=" at the front. A
        // changed prefix would leave outdated notes in LoadNotes.
        Note("[" + std::string(section) + "] " + key + "=" + WrittenSettingText(written) + " " + why + ": " +
             Shortest(checked.value) + (*unit ? std::string(" ") + unit : std::string()) + " used");
    }

    void Note(const std::string& text) {
        DebugPrintf("Machine profile: %s\r\n", text.c_str());
        notes.push_back(text);
    }

    std::vector<std::string> notes;

private:
    // Only the pointer is kept, so the caller's path must outlive the walk.
    const char* file_;
};

// Every number of the profile, in the order of the file: "Global"/
// "RapidHeight", then per section "Depth", "RapidHeight",
// "PenetrationDepth", "SpindleRPM", "FeedRate", "PlungeRate", the peck
// keys, the dwell and the thickness.
void WalkProfileNumbers(ProfileNumbers& numbers, double resolution) {
    MachineProfile& p = WriterGlobals.Profile;
    const bool loading = numbers.FromFile();
    // Steps per inch must be positive, as the height is divided and multiplied by it; otherwise
    // 10000 is used. At that figure 0.15 in is 1500 steps.
    const double stepsPerInch = resolution > 0 ? resolution : 10000;
    const SettingRange global = GlobalRapidHeightRange();
    // Read in inches through a local, because the profile holds this height as a whole number of
    // steps.
    double globalHeight = 0;
    numbers.Read("Global", "RapidHeight", globalHeight, global,
                 loading ? kDefaultRapidHeightInch : p.GlobalRapidHeightSteps / stepsPerInch, kDefaultRapidHeightInch,
                 "in");
    // Steps held round the height: only a changed height is stored again.
    if (loading || std::lround(globalHeight * stepsPerInch) != p.GlobalRapidHeightSteps)
        p.GlobalRapidHeightSteps = static_cast<int32_t>(std::lround(globalHeight * stepsPerInch));
    for (int i = 0; i < kOperationCount; ++i) {
        const char* section = kSections[i];
        const SettingRange rapid = ProfileFieldRange(kFieldRapidHeight);
        // The value in force serves as both `missing` and `fallback`. Both are passed by value, so
        // they keep the old depth while Read overwrites the field.
        numbers.Read(section, "Depth", p.Depth[i], ProfileFieldRange(kFieldDepth), p.Depth[i], p.Depth[i], "in");
        numbers.Read(section, "RapidHeight", p.RapidHeight[i], rapid, p.RapidHeight[i],
                     RapidFallback(p.RapidHeight[i], rapid), "in");
        // A file without this key resets the pass depth to the built-in one rather than keeping
        // that of the profile loaded before.
        numbers.Read(section, "PenetrationDepth", p.PenetrationDepth[i], ProfileFieldRange(kFieldPassDepth),
                     loading ? kBuiltInPenetration[i] : p.PenetrationDepth[i], kBuiltInPenetration[i], "in");
        double& spindle = SpindleField(p, i);
        numbers.Read(section, "SpindleRPM", spindle, ProfileFieldRange(kFieldSpindle), spindle, spindle, "rpm");
        numbers.Read(section, "FeedRate", p.FeedRate[i], RateRange(maxFeed), p.FeedRate[i], p.FeedRate[i], "in/min");
        numbers.Read(section, "PlungeRate", p.PlungeRate[i], RateRange(maxPlunge), p.PlungeRate[i], p.PlungeRate[i],
                     "in/min");
        double peck = 0;
        // A file without the switch turns pecking off, even when the profile before it had pecking
        // on.
        numbers.Read(section, kPeckKeys[i], peck, PeckSwitchRange(i), loading ? 0 : PeckFlag(p, i), 0, "");
        // Stored before the step is looked at, because the note about a missing step below asks
        // PeckFlag for the new switch.
        SetPeckFlag(p, i, static_cast<int32_t>(peck));
        // A step not above 0 is no step: the operation cuts in one pass.  A
        // text that is no number leaves the step in force, even none.
        std::string step;
        const bool hasText = numbers.Written(section, "PeckStep", step);
        // Three outcomes follow: a number not above 0 stores 0, a text that is no number keeps the
        // step in force, and a positive number goes through Read. Zero must stay out of Read,
        // since the range starts at 0.001 and "PeckStep=0" would come back as a real step of 0.001
        // in.
        std::optional<double> written = hasText ? ParseWholeNumber(step) : std::optional<double>(p.PeckStep[i]);
        // NaN compares false with 0 and would otherwise pass as a positive step; it is treated as
        // no number.
        if (written && std::isnan(*written)) written.reset();
        if (written && *written <= 0) {
            p.PeckStep[i] = 0;
            // Noted only when the file wrote such a step and the switch is on; with pecking off a
            // zero step changes nothing for the operator.
            if (hasText && PeckFlag(p, i) != 0)
                numbers.Note("[" + std::string(section) + "] PeckStep=" + WrittenSettingText(step) +
                             " is no peck step: " + section + " runs without pecking");
        } else if (!written) {
            numbers.Note("[" + std::string(section) + "] PeckStep=" + WrittenSettingText(step) +
                         " is no number: " + Shortest(p.PeckStep[i]) + " in used");
        } else {
            numbers.Read(section, "PeckStep", p.PeckStep[i], ProfileFieldRange(kFieldPeckStep), p.PeckStep[i],
                         p.PeckStep[i], "in");
        }
        if (i == kOperationDrill) {
            // A missing key means no dwell, so a dwell from the profile before does not carry over
            // into the new one.
            numbers.Read(section, "G82_DWELL[s]", p.G82Dwell, DwellRange(), loading ? 0 : p.G82Dwell, 0, "s");
            // Below a millisecond is no dwell.
            if (p.G82Dwell < 0.001) p.G82Dwell = 0;
        }
        if (i == kOperationStencil)
            numbers.Read(section, "Thickness", p.StencilThicknessMil, ProfileFieldRange(kFieldStencilThickness),
                         p.StencilThicknessMil, p.StencilThicknessMil, "mil");
    }
}

// A typed entry as a number; NaN, no number, for any other text.
double TypedNumber(const std::string& text) {
    // NaN passes unchanged through the unit conversions of the callers, so they need no separate
    // test for bad text before CheckSetting.
    return ParseWholeNumber(text).value_or(std::nan(""));
}

// The note's key: "[PCBRoute] RapidHeight=".
std::string NoteKey(const std::string& note) {
    // The first '=' ends the key; the quoted text after it may hold more of them.
    const size_t equals = note.find('=');
    return equals == std::string::npos ? note : note.substr(0, equals + 1);
}

void ForgetNotesOf(const std::string& noteKey) {
    std::vector<std::string>& notes = WriterGlobals.Profile.LoadNotes;
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const std::string& n) { return NoteKey(n) == noteKey; }),
                notes.end());
}

// Gives an empty string when the name makes no usable path; both callers take that as failure.
std::string ProfilePath(const std::string& name) {
    char path[kDataPathSize] = {};
    try {
        GetDataPath(path, sizeof path, name.c_str());
    } catch (const EConvertError&) {
        return {};
    }
    return path;
}

}  // namespace

const ProfileField& ProfileFieldAt(int row) {
    return Row(row);
}

// The travel is folded in so that the range never turns upside down. With a travel of 0.03 in the
// rapid height range is 0.03 to 0.03, not 0.05 to 0.03. With a travel of 3 in a depth goes from
// 0.0001 to 3.
SettingRange ProfileFieldRange(int row) {
    const ProfileField& field = Row(row);
    const double travel = ZTravel();
    if (row == kFieldRapidHeight)
        return {std::min(field.minimum, travel), travel, OutsideValue::kDefault, OutsideValue::kDefault};
    // A depth below the least is raised to it; one deeper than the field or
    // the travel reach is not cut deeper than the value in force.
    if (row == kFieldDepth || row == kFieldPassDepth)
        return {field.minimum, std::max(field.minimum, std::min(field.maximum, travel)), OutsideValue::kNearerEnd,
                OutsideValue::kDefault};
    return {field.minimum, field.maximum};
}

SettingRange DwellRange() {
    return {0, 5.0};
}

SettingRange GlobalRapidHeightRange() {
    // A travel of 2 in gives 0.05 to 2; a travel of 4 in gives 0.05 to 2.75.
    const double top = std::min(kLargestGlobalRapidHeight, ZTravel());
    return {std::min(kLeastRapidHeightInch, top), top, OutsideValue::kDefault, OutsideValue::kDefault};
}

// A maximum of 0 means two things: loaded rates have no upper limit, while the dialog rows go back
// to 50 and 240 in/min. The limits are set before the recheck because the walk reads them.
void ApplyRateLimits(double maxFeedRate, double maxPlungeRate) {
    maxFeed = maxFeedRate;
    maxPlunge = maxPlungeRate;
    fields[kFieldFeedRate].maximum = maxFeedRate > 0 ? maxFeedRate : kBuiltInFeedMaximum;
    fields[kFieldPlungeRate].maximum = maxPlungeRate > 0 ? maxPlungeRate : kBuiltInPlungeMaximum;
    KeepProfileInRanges();
}

std::vector<std::string> SetZTravel(double zTravelIn) {
    double& travel = WriterGlobals.Output.ZTravelIn;
    // An unchanged travel returns at once with no recheck. The negated comparison also turns away
    // NaN.
    if (travel == zTravelIn || !(zTravelIn > 0) || !std::isfinite(zTravelIn)) return {};
    travel = zTravelIn;
    return KeepProfileInRanges();
}

// With no file, each value is tested as it stands in the profile. Notes on other keys stay in
// LoadNotes, whereas a load replaces the whole list.
std::vector<std::string> KeepProfileInRanges() {
    ProfileNumbers numbers(nullptr);
    WalkProfileNumbers(numbers, WriterGlobals.Output.MachineResolution);
    std::vector<std::string>& kept = WriterGlobals.Profile.LoadNotes;
    for (const std::string& note : numbers.notes) {
        // The old note goes before the new one is added; the other way round would erase both.
        ForgetNotesOf(NoteKey(note));
        kept.push_back(note);
    }
    return numbers.notes;
}

const char* OperationSectionName(int operation) {
    return kSections[operation >= 0 && operation < kOperationCount ? operation : 0];
}

const char* ProfileRowKey(int row) {
    return kRowKeys[row >= 0 && row < static_cast<int>(std::size(kRowKeys)) ? row : 0];
}

// Works on an exact match of the note's front part, so section and key must be spelled as in the
// file, such as "PCBRoute" and "Depth".
void ForgetProfileNote(const std::string& section, const std::string& key) {
    ForgetNotesOf("[" + section + "] " + key + "=");
}

std::vector<std::string> LoadOperationSettingsFrom(const char* file, double resolution) {
    ProfileNumbers numbers(file);
    WalkProfileNumbers(numbers, resolution);
    WriterGlobals.Profile.LoadNotes = numbers.notes;
    return numbers.notes;
}

// Writes the same keys that WalkProfileNumbers reads; a key added to one belongs in the other. The
// global height is turned from steps to inches, so saving and loading need the same resolution:
// 1500 steps at 10000 give 0.15.
bool SaveOperationSettingsTo(const char* file, double resolution) {
    const MachineProfile& p = WriterGlobals.Profile;
    IniFileWriteBatch batch(file);
    IniFileWriteDouble(file, "Global", "RapidHeight", resolution > 0 ? p.GlobalRapidHeightSteps / resolution : 0.0);
    for (int i = 0; i < kOperationCount; ++i) {
        const char* section = kSections[i];
        IniFileWriteDouble(file, section, "Depth", p.Depth[i]);
        IniFileWriteDouble(file, section, "RapidHeight", p.RapidHeight[i]);
        IniFileWriteDouble(file, section, "PenetrationDepth", p.PenetrationDepth[i]);
        IniFileWriteDouble(file, section, "SpindleRPM", SpindleField(p, i));
        IniFileWriteDouble(file, section, "FeedRate", p.FeedRate[i]);
        IniFileWriteDouble(file, section, "PlungeRate", p.PlungeRate[i]);
        IniFileWriteInt(file, section, kPeckKeys[i], PeckFlag(p, i));
        IniFileWriteDouble(file, section, "PeckStep", p.PeckStep[i]);
        if (i == kOperationDrill) IniFileWriteDouble(file, section, "G82_DWELL[s]", p.G82Dwell);
        if (i == kOperationStencil) IniFileWriteDouble(file, section, "Thickness", p.StencilThicknessMil);
    }
    // The outcome of the whole save is taken here; the single writes above are not tested.
    return batch.Commit();
}

bool SwitchMachineProfile(const std::string& name, double resolution) {
    const std::string path = ProfilePath(name);
    // Tested before loading, because a load that finds no keys would still switch pecking off and
    // reset the pass depths.
    if (path.empty() || !std::filesystem::is_regular_file(path)) return false;
    LoadOperationSettingsFrom(path.c_str(), resolution);
    WriterGlobals.Profile.ProfileName = name.substr(0, kProfileNameLimit);
    return true;
}

bool SaveMachineProfileAs(const std::string& typedName, double resolution) {
    // The margin of 8 leaves room in the fixed buffer for ".mpf" and the closing zero.
    if (typedName.empty() || typedName.size() >= kProfileNameLimit - 8) return false;
    char name[kProfileNameLimit] = {};
    // std::string::copy adds no terminator; the zero-filled buffer supplies it.
    typedName.copy(name, typedName.size());
    try {
        ChangeFileExtInPlace(name, sizeof name, ".mpf");
    } catch (const EConvertError&) {
        return false;
    }
    MakeFileNameSafe(name);
    const std::string path = ProfilePath(name);
    if (path.empty() || !SaveOperationSettingsTo(path.c_str(), resolution) || !std::filesystem::is_regular_file(path))
        return false;
    // The name that becomes current is the changed one, with its extension, not the text as typed.
    WriterGlobals.Profile.ProfileName = name;
    return true;
}

std::string ShowProfileLength(int row, bool convert, bool metric, double inches) {
    const ProfileField& field = Row(row);
    // Values that are not lengths, such as the spindle speed, are shown without conversion or
    // snapping.
    if (!convert) return FormatNumber(field.format, inches);
    // Snapped in the unit on display: 0.05 in is 1.27 mm and shows as "1.2700".
    return FormatNumber(field.format, RoundToStep(metric ? inches * 25.4 : inches, field.step));
}

// `inches` goes in as the value to fall back on and comes out as the result. The order is convert,
// snap, check, because step and range are both in inches: "2.54" in metric becomes 0.1 in.
SettingVerdict ReadProfileLength(const std::string& text, int row, bool convert, bool metric, double& inches) {
    const ProfileField& field = Row(row);
    const SettingRange range = ProfileFieldRange(row);
    double value = TypedNumber(text);
    if (convert && metric) value *= Length::kInchPerMm;
    // NaN and infinity skip the rounding and go to CheckSetting as they are, which decides what
    // replaces them.
    if (std::isfinite(value)) value = RoundToStep(value, field.step);
    const CheckedSetting checked =
        CheckSetting(value, range, row == kFieldRapidHeight ? RapidFallback(inches, range) : inches);
    inches = checked.value;
    return checked.verdict;
}

// Metric rates are millimetres per second: 60 in/min shows as "25.40".
std::string ShowProfileRate(int row, bool metric, double inchPerMin) {
    return FormatNumber(Row(row).format, metric ? inchPerMin * 25.4 / 60 : inchPerMin);
}

SettingVerdict ReadProfileRate(const std::string& text, int row, bool metric, double& inchPerMin) {
    const ProfileField& field = Row(row);
    double value = TypedNumber(text);
    // From mm/s back to in/min, then snapped to 0.1: "10" gives 23.622 and is kept as 23.6.
    if (metric) value = value * Length::kInchPerMm * 60;
    if (std::isfinite(value)) value = RoundToStep(value, field.step);
    // The limit is the row's maximum, not RateRange, so a typed rate has an upper end even when
    // the machine sets none.
    const CheckedSetting checked = CheckSetting(value, ProfileFieldRange(row), inchPerMin);
    inchPerMin = checked.value;
    return checked.verdict;
}

std::string ShowProfileThickness(bool metric, double mil) {
    // Stored in mil but shown in millimetres or inches: 5 mil is "0.1270" or "0.0050".
    return FormatNumber(Row(kFieldStencilThickness).format, metric ? mil * 0.0254 : mil * 0.001);
}

SettingVerdict ReadProfileThickness(const std::string& text, bool metric, double& mil) {
    const ProfileField& field = Row(kFieldStencilThickness);
    double inches = TypedNumber(text);
    if (metric) inches *= Length::kInchPerMm;
    // Snapped in inches, then turned into mil for the range of 1 to 100. In metric "0.1" is
    // 0.003937 in, snaps to 0.0039 and is stored as 3.9 mil.
    const double value = std::isfinite(inches) ? RoundToStep(inches, field.step) * 1000 : inches;
    const CheckedSetting checked = CheckSetting(value, ProfileFieldRange(kFieldStencilThickness), mil);
    mil = checked.value;
    return checked.verdict;
}

SettingVerdict ReadGlobalRapidHeight(const std::string& text, bool metric, double& inches) {
    const SettingRange range = GlobalRapidHeightRange();
    // Not snapped to a step, unlike the row entries; the result is in inches while the profile
    // holds steps.
    const double value = TypedNumber(text) * (metric ? Length::kInchPerMm : 1.0);
    const CheckedSetting checked = CheckSetting(value, range, RapidFallback(inches, range));
    inches = checked.value;
    return checked.verdict;
}

SettingVerdict ReadDwell(const std::string& text, double& seconds) {
    if (EqualsNoCase(TrimAscii(text), "none")) {
        seconds = 0;
        return SettingVerdict::kTaken;
    }
    const CheckedSetting checked = CheckSetting(TypedNumber(text), DwellRange(), seconds);
    // An entry such as "0.0005" lies inside the range, so the verdict is that of a taken value
    // although 0 is stored.
    seconds = checked.value < 0.001 ? 0 : checked.value;
    return checked.verdict;
}

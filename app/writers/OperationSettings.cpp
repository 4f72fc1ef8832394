#include "app/writers/OperationSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/TextRewrites.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kInchPerMm = 0.03937007874015748;
constexpr const char* kSections[kOperationCount] = {"PCBRoute", "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil"};
constexpr const char* kPeckKeys[kOperationCount] = {"PeckRoute", "PeckDrill", "PeckCut", "PeckRubout", "PeckStencil"};
constexpr double kBuiltInPenetration[kOperationCount] = {0.003, 0.08, 0.08, 0.003, 0.01};

constexpr double kBuiltInFeedMaximum = 50, kBuiltInPlungeMaximum = 240;

ProfileField fields[] = {
    {"%5.4f", 0.0001, 5.0, 0.000001},
    {"%5.4f", 0.0001, 5.0, 0.000001},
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

const ProfileField& Row(int row) {
    return fields[row >= 0 && row < static_cast<int>(std::size(fields)) ? row : 0];
}

// Brings a value into [minimum, maximum]: a value that is no number takes
// the fallback (itself brought in); false when the value had to change.
bool ClampToRange(double& value, double minimum, double maximum, double fallback) {
    if (!std::isfinite(value)) {
        value = std::isfinite(fallback) ? std::clamp(fallback, minimum, maximum) : minimum;
        return false;
    }
    if (value < minimum || value > maximum) {
        value = std::clamp(value, minimum, maximum);
        return false;
    }
    return true;
}

// The range a row's entry is brought into: a rapid height only from below
// (it must lie above the surface; how high the machine reaches is its
// travel's matter).
double RowMaximum(int row) {
    return row == kFieldRapidHeight ? std::numeric_limits<double>::infinity() : Row(row).maximum;
}

// Clamps an entry to its row's range (the fallback for no number); false
// when it had to.
bool Clamp(double& value, int row, double fallback) {
    return ClampToRange(value, Row(row).minimum, RowMaximum(row), fallback);
}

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

double GlobalRapidHeightOrDefault(double inches) {
    return inches >= kLeastGlobalRapidHeight && inches <= kLargestGlobalRapidHeight ? inches
                                                                                    : kDefaultGlobalRapidHeight;
}

const ProfileField& ProfileFieldAt(int row) {
    return Row(row);
}

void ApplyRateLimits(double maxFeedRate, double maxPlungeRate) {
    maxFeed = maxFeedRate;
    maxPlunge = maxPlungeRate;
    fields[kFieldFeedRate].maximum = maxFeedRate > 0 ? maxFeedRate : kBuiltInFeedMaximum;
    fields[kFieldPlungeRate].maximum = maxPlungeRate > 0 ? maxPlungeRate : kBuiltInPlungeMaximum;
}

std::vector<std::string> LoadOperationSettingsFrom(const char* file, double resolution) {
    std::vector<std::string> notes;
    MachineProfile& p = WriterGlobals.Profile;
    // A value the loading corrected: a note the operator reads in every
    // program's header.
    auto noteCorrection = [&notes](const char* section, const char* key, double read, double minimum, double maximum,
                                   double used, const char* unit) {
        char text[240];
        if (std::isfinite(maximum))
            std::snprintf(text, sizeof text, "[%s] %s=%g is outside %g to %g %s: %g %s used", section, key, read,
                          minimum, maximum, unit, used, unit);
        else
            std::snprintf(text, sizeof text, "[%s] %s=%g is not at least %g %s: %g %s used", section, key, read,
                          minimum, unit, used, unit);
        DebugPrintf("Machine profile: %s\r\n", text);
        notes.push_back(text);
    };
    // A value outside its range, or no number: the nearer end of the range
    // (the fallback for no number).
    auto inRange = [&noteCorrection](const char* section, const char* key, double& value, double minimum,
                                     double maximum, double fallback, const char* unit) {
        const double read = value;
        if (!ClampToRange(value, minimum, maximum, fallback))
            noteCorrection(section, key, read, minimum, maximum, value, unit);
    };
    auto rowRange = [&inRange](const char* section, const char* key, double& value, int row, double fallback,
                               const char* unit) {
        inRange(section, key, value, Row(row).minimum, RowMaximum(row), fallback, unit);
    };
    // Loaded rates are bounded by the machine's maxima, not the fields'.
    auto rateRange = [&inRange](const char* section, const char* key, double& value, double maximum, double fallback) {
        const double upper = maximum > 0 ? maximum : std::numeric_limits<double>::infinity();
        inRange(section, key, value, Row(kFieldFeedRate).minimum, upper, fallback, "in/min");
    };
    double global = IniFileReadDouble(file, "Global", "RapidHeight", kDefaultGlobalRapidHeight);
    const double globalHeight = GlobalRapidHeightOrDefault(global);
    if (globalHeight != global)
        noteCorrection("Global", "RapidHeight", global, kLeastGlobalRapidHeight, kLargestGlobalRapidHeight,
                       globalHeight, "in");
    global = globalHeight;
    p.GlobalRapidHeightSteps = static_cast<int32_t>(std::lround(global * resolution));
    for (int i = 0; i < kOperationCount; ++i) {
        const char* section = kSections[i];
        const MachineProfile before = p;
        p.Depth[i] = IniFileReadDouble(file, section, "Depth", p.Depth[i]);
        rowRange(section, "Depth", p.Depth[i], kFieldDepth, before.Depth[i], "in");
        p.RapidHeight[i] = IniFileReadDouble(file, section, "RapidHeight", p.RapidHeight[i]);
        rowRange(section, "RapidHeight", p.RapidHeight[i], kFieldRapidHeight, before.RapidHeight[i], "in");
        p.PenetrationDepth[i] = IniFileReadDouble(file, section, "PenetrationDepth", kBuiltInPenetration[i]);
        rowRange(section, "PenetrationDepth", p.PenetrationDepth[i], kFieldPassDepth, kBuiltInPenetration[i], "in");
        SpindleField(p, i) = IniFileReadDouble(file, section, "SpindleRPM", SpindleField(p, i));
        rowRange(section, "SpindleRPM", SpindleField(p, i), kFieldSpindle, SpindleField(before, i), "rpm");
        p.FeedRate[i] = IniFileReadDouble(file, section, "FeedRate", p.FeedRate[i]);
        rateRange(section, "FeedRate", p.FeedRate[i], maxFeed, before.FeedRate[i]);
        p.PlungeRate[i] = IniFileReadDouble(file, section, "PlungeRate", p.PlungeRate[i]);
        rateRange(section, "PlungeRate", p.PlungeRate[i], maxPlunge, before.PlungeRate[i]);
        SetPeckFlag(p, i, IniFileReadInt(file, section, kPeckKeys[i], 0));
        const double step = IniFileReadDouble(file, section, "PeckStep", p.PeckStep[i]);
        if (step > 0 && std::isfinite(step)) {
            p.PeckStep[i] = step;
            rowRange(section, "PeckStep", p.PeckStep[i], kFieldPeckStep, step, "in");
        } else {
            // No step: an operation pecks only with one, so this one cuts
            // in one pass whatever its switch says.
            p.PeckStep[i] = 0;
            if (PeckFlag(p, i) != 0) {
                char text[160];
                std::snprintf(text, sizeof text, "[%s] PeckStep=%g is no peck step: %s runs without pecking", section,
                              step, section);
                DebugPrintf("Machine profile: %s\r\n", text);
                notes.push_back(text);
            }
        }
        if (i == kOperationDrill) {
            double dwell = IniFileReadDouble(file, section, "G82_DWELL[s]", 0.0);
            // Below a millisecond is no dwell.
            if (dwell < 0.001) dwell = 0;
            inRange(section, "G82_DWELL[s]", dwell, 0, 5.0, 0, "s");
            p.G82Dwell = dwell;
        }
        if (i == kOperationStencil) {
            p.StencilThicknessMil = IniFileReadDouble(file, section, "Thickness", p.StencilThicknessMil);
            rowRange(section, "Thickness", p.StencilThicknessMil, kFieldStencilThickness, before.StencilThicknessMil,
                     "mil");
        }
    }
    p.LoadNotes = notes;
    return notes;
}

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
    return batch.Commit();
}

bool SwitchMachineProfile(const std::string& name, double resolution) {
    const std::string path = ProfilePath(name);
    if (path.empty() || !std::filesystem::is_regular_file(path)) return false;
    LoadOperationSettingsFrom(path.c_str(), resolution);
    WriterGlobals.Profile.ProfileName = name.substr(0, kProfileNameLimit);
    return true;
}

bool SaveMachineProfileAs(const std::string& typedName, double resolution) {
    if (typedName.empty() || typedName.size() >= kProfileNameLimit - 8) return false;
    char name[kProfileNameLimit] = {};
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
    WriterGlobals.Profile.ProfileName = name;
    return true;
}

std::string ShowProfileLength(int row, bool convert, bool metric, double inches) {
    const ProfileField& field = Row(row);
    if (!convert) return FormatNumber(field.format, inches);
    return FormatNumber(field.format, RoundToStep(metric ? inches * 25.4 : inches, field.step));
}

bool ReadProfileLength(const std::string& text, int row, bool convert, bool metric, double& inches) {
    const ProfileField& field = Row(row);
    double value = ParseLeadingDouble(text);
    if (convert && metric) value *= kInchPerMm;
    value = RoundToStep(value, field.step);
    const bool inRange = Clamp(value, row, inches);
    inches = value;
    return inRange;
}

std::string ShowProfileRate(int row, bool metric, double inchPerMin) {
    return FormatNumber(Row(row).format, metric ? inchPerMin * 25.4 / 60 : inchPerMin);
}

bool ReadProfileRate(const std::string& text, int row, bool metric, double& inchPerMin) {
    const ProfileField& field = Row(row);
    double value = ParseLeadingDouble(text);
    if (metric) value = value * kInchPerMm * 60;
    value = RoundToStep(value, field.step);
    const bool inRange = Clamp(value, row, inchPerMin);
    inchPerMin = value;
    return inRange;
}

std::string ShowProfileThickness(bool metric, double mil) {
    return FormatNumber(Row(kFieldStencilThickness).format, metric ? mil * 0.0254 : mil * 0.001);
}

bool ReadProfileThickness(const std::string& text, bool metric, double& mil) {
    const ProfileField& field = Row(kFieldStencilThickness);
    double inches = ParseLeadingDouble(text);
    if (metric) inches *= kInchPerMm;
    double value = RoundToStep(inches, field.step) * 1000;
    const bool inRange = Clamp(value, kFieldStencilThickness, mil);
    mil = value;
    return inRange;
}

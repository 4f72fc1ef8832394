#include "app/writers/OperationSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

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
constexpr double kDefaultGlobalRapidHeight = 0.15;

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

// Clamps to the row's range; false when it had to.
bool Clamp(double& value, const ProfileField& field) {
    if (value < field.minimum) {
        value = field.minimum;
        return false;
    }
    if (value > field.maximum) {
        value = field.maximum;
        return false;
    }
    return true;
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
    auto note = [&notes](const char* text) {
        DebugPrintf("Machine profile: %s\r\n", text);
        notes.push_back(text);
    };
    // A length outside its field's range: the nearer end, and a note.
    auto inRange = [&note](const char* section, const char* key, double& value, int row) {
        const double read = value;
        if (Clamp(value, Row(row))) return;
        char text[200];
        std::snprintf(text, sizeof text, "[%s] %s=%g is outside %g to %g in: %g in used", section, key, read,
                      Row(row).minimum, Row(row).maximum, value);
        note(text);
    };
    double global = IniFileReadDouble(file, "Global", "RapidHeight", kDefaultGlobalRapidHeight);
    if (!(global >= 0.05 && global <= 2.75)) global = kDefaultGlobalRapidHeight;
    p.GlobalRapidHeightSteps = static_cast<int32_t>(std::lround(global * resolution));
    for (int i = 0; i < kOperationCount; ++i) {
        const char* section = kSections[i];
        p.Depth[i] = IniFileReadDouble(file, section, "Depth", p.Depth[i]);
        if (std::isfinite(p.Depth[i])) inRange(section, "Depth", p.Depth[i], kFieldDepth);
        p.RapidHeight[i] = IniFileReadDouble(file, section, "RapidHeight", p.RapidHeight[i]);
        p.PenetrationDepth[i] = IniFileReadDouble(file, section, "PenetrationDepth", kBuiltInPenetration[i]);
        if (!std::isfinite(p.PenetrationDepth[i])) p.PenetrationDepth[i] = kBuiltInPenetration[i];
        inRange(section, "PenetrationDepth", p.PenetrationDepth[i], kFieldPassDepth);
        SpindleField(p, i) = IniFileReadDouble(file, section, "SpindleRPM", SpindleField(p, i));
        p.FeedRate[i] = LimitToMachineMaximum(IniFileReadDouble(file, section, "FeedRate", p.FeedRate[i]), maxFeed);
        p.PlungeRate[i] =
            LimitToMachineMaximum(IniFileReadDouble(file, section, "PlungeRate", p.PlungeRate[i]), maxPlunge);
        SetPeckFlag(p, i, IniFileReadInt(file, section, kPeckKeys[i], 0));
        const double step = IniFileReadDouble(file, section, "PeckStep", p.PeckStep[i]);
        if (step > 0 && std::isfinite(step)) {
            p.PeckStep[i] = step;
            inRange(section, "PeckStep", p.PeckStep[i], kFieldPeckStep);
        } else {
            // No step: an operation pecks only with one, so this one cuts
            // in one pass whatever its switch says.
            p.PeckStep[i] = 0;
            if (PeckFlag(p, i) != 0) {
                char text[160];
                std::snprintf(text, sizeof text, "[%s] PeckStep=%g is no peck step: %s runs without pecking", section,
                              step, section);
                note(text);
            }
        }
        if (i == kOperationDrill) {
            const double dwell = IniFileReadDouble(file, section, "G82_DWELL[s]", 0.0);
            p.G82Dwell = dwell < 0.001 ? 0.0 : std::min(dwell, 5.0);
        }
        if (i == kOperationStencil)
            p.StencilThicknessMil = IniFileReadDouble(file, section, "Thickness", p.StencilThicknessMil);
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
    const bool inRange = row == kFieldRapidHeight || Clamp(value, field);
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
    const bool inRange = Clamp(value, field);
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
    const bool inRange = Clamp(value, field);
    mil = value;
    return inRange;
}

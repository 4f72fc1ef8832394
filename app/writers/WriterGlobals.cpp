/*
 * Keeps the writers' shared memory, returns it to its start values, converts inch values to the
 * output unit, and loads and saves the format switches. Loading and saving walk one key table, so
 * a switch added there takes part in both, while the step number is handled beside it.
 */
#include "app/writers/WriterGlobals.h"

#include "app/core/IniSettings.h"

GCodeWriterGlobals WriterGlobals;

void GCodeWriterState::Reset() {
    *this = GCodeWriterState{};
}

void GCodeWriterState::ForgetPosition() {
    LastX = LastY = LastZ = LastFeed = UnknownCoordinate;
    LastRetract = LastPeck = LastDwell = UnknownCoordinate;
    LastMotion = -1;
}

void ResetWriterGlobals() {
    // This also clears the WorkArea and SurfaceCorrection pointers and takes a new start profile,
    // so a caller that needs them sets them again.
    WriterGlobals = GCodeWriterGlobals{};
}

int FeedDecimals() {
    return WriterGlobals.Output.MetricOutput == 1 ? 1 : 3;
}

// Only a setting of 1 converts: 2 inches then become 50.8.
double OutputUnits(double inches) {
    return WriterGlobals.Output.MetricOutput == 1 ? inches * 25.4 : inches;
}

namespace {

struct FormatSwitch {
    const char* key;
    bool GCodeFormat::*value;
};

constexpr FormatSwitch kFormatSwitches[] = {
    {"Modal_X", &GCodeFormat::ModalX}, {"Modal_Y", &GCodeFormat::ModalY}, {"Modal_Z", &GCodeFormat::ModalZ},
    {"Modal_F", &GCodeFormat::ModalF}, {"Modal_G", &GCodeFormat::ModalG}, {"IncludeN", &GCodeFormat::IncludeN},
};
constexpr const char* kStepKey = "StepN";

}  // namespace

void ReadGCodeFormatSettings(const char* iniPath) {
    GCodeFormat& format = WriterGlobals.Format;
    for (const FormatSwitch& entry : kFormatSwitches)
        format.*entry.value = IniFileReadInt(iniPath, kGCodeSettingsSection, entry.key, format.*entry.value) != 0;
    format.StepN = IniFileReadInt(iniPath, kGCodeSettingsSection, kStepKey, format.StepN);
}

void WriteGCodeFormatSettings(const char* iniPath) {
    const GCodeFormat& format = WriterGlobals.Format;
    for (const FormatSwitch& entry : kFormatSwitches)
        IniFileWriteInt(iniPath, kGCodeSettingsSection, entry.key, format.*entry.value ? 1 : 0);
    IniFileWriteInt(iniPath, kGCodeSettingsSection, kStepKey, format.StepN);
}

#include "app/writers/MachineProfile.h"

#include "app/writers/OperationSettings.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

// route, drill, cut, rub-out, stencil
constexpr double kDefaultTable[7][kOperationCount] = {
    {0.1, 0.1, 0.1, 0.1, 0.1},            // depth
    {0.15, 0.15, 0.15, 0.15, 0.15},       // rapid height
    {60000, 60000, 60000, 60000, 30000},  // spindle speed
    {15, 15, 7.5, 15, 7.5},               // feed rate
    {40, 40, 20, 40, 20},                 // plunge rate
    {60000, 60000, 60000, 60000, 60000},  // drill spindle speed
    {0.003, 0.08, 0.08, 0.003, 0.01},     // penetration depth
};

void CopyDefaultTable(MachineProfile& profile) {
    double* rows[7] = {profile.Depth,      profile.RapidHeight,     profile.SpindleRPM,      profile.FeedRate,
                       profile.PlungeRate, profile.DrillSpindleRPM, profile.PenetrationDepth};
    for (int row = 0; row < 7; ++row)
        for (int operation = 0; operation < kOperationCount; ++operation)
            rows[row][operation] = kDefaultTable[row][operation];
}

void ResetPeck(MachineProfile& profile) {
    profile.PeckRoute = profile.PeckDrill = profile.PeckStencil = 0;
    profile.PeckCut = profile.PeckRubout = 0;
    for (double& step : profile.PeckStep) step = kDefaultPeckStep;
}

}  // namespace

MachineProfile StartMachineProfile() {
    MachineProfile profile{};
    CopyDefaultTable(profile);
    profile.DrillSpindleRPM[kOperationStencil] = 6000;
    ResetPeck(profile);
    profile.G82Dwell = 0;
    profile.CurrentOperation = -1;
    profile.CurrentPassDepth = 0;
    profile.GlobalRapidHeightSteps = 1500;  // 0.15 inch at 10,000 steps per inch
    profile.StencilThicknessMil = 4.0;
    return profile;
}

const std::string& ResetMachineProfile() {
    MachineProfile& profile = WriterGlobals.Profile;
    CopyDefaultTable(profile);
    ResetPeck(profile);
    profile.G82Dwell = 0;
    profile.ProfileName = std::string("Default.mpf").substr(0, kProfileNameLimit);
    // Nothing of a loaded file is left to tell of, unless the defaults do
    // not fit this machine.
    profile.LoadNotes.clear();
    KeepProfileInRanges();
    return profile.ProfileName;
}

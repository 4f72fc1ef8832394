/*
 * Answers the writers' questions about depths, heights, feeds and speeds from the one profile in
 * WriterGlobals. Each lookup by operation first turns its index into a table entry, then applies
 * the drill and peck exceptions where they hold. Results therefore depend on the profile's current
 * operation and, while pecking, on its current pass depth, so both must be set before the values
 * are read. Only SelectPassDepth changes the profile.
 */
#include "app/writers/OperationProfile.h"

#include <algorithm>

#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

const MachineProfile& Profile() {
    return WriterGlobals.Profile;
}

// The entry an index reads, and whether the operation's own rules apply
// (they do not for an index outside 0..4, which reads entry 0).
struct Entry {
    int index;
    bool ruled;
};

// With CurrentOperation 2, index -1 gives {2, true}; with CurrentOperation -1 it gives {0, false},
// as does index 7. The result can therefore always index a profile row.
Entry Resolve(int index) {
    if (index < 0) index = Profile().CurrentOperation;
    if (index < 0 || index >= kOperationCount) return {0, false};
    return {index, true};
}

// While peck milling is on, the row passed in is ignored, so operation depth and penetration depth
// both come out as the current pass depth.
double WithPassDepth(const double* values, int index) {
    Entry entry = Resolve(index);
    if (entry.ruled && entry.index != kOperationDrill && IsPeckMillingOn(entry.index))
        return Profile().CurrentPassDepth;
    return values[entry.index];
}

int PeckSwitch(int operation) {
    const MachineProfile& profile = Profile();
    switch (operation) {
        case kOperationRoute:
            return profile.PeckRoute;
        case kOperationDrill:
            return profile.PeckDrill;
        case kOperationCut:
            return profile.PeckCut;
        case kOperationRubout:
            return profile.PeckRubout;
        case kOperationStencil:
            return profile.PeckStencil;
        default:
            return 0;
    }
}

}  // namespace

double GetOperationDepth(int index) {
    return WithPassDepth(Profile().Depth, index);
}

double GetPenetrationDepth(int index) {
    return WithPassDepth(Profile().PenetrationDepth, index);
}

// Reads the stored value past the peck substitution; through GetPenetrationDepth, SelectPassDepth
// could get back the old pass depth and never change it.
double GetPenetrationDepthSetting(int index) {
    return Profile().PenetrationDepth[Resolve(index).index];
}

void SelectPassDepth(int operation) {
    WriterGlobals.Profile.CurrentPassDepth = GetPenetrationDepthSetting(operation);
}

double GetRapidHeight(int index) {
    return Profile().RapidHeight[Resolve(index).index];
}

// With the default table the drill gets the cut's 7.5, not its own 15.
double GetFeedRate(int index) {
    Entry entry = Resolve(index);
    if (entry.ruled && entry.index == kOperationDrill) return Profile().FeedRate[kOperationCut];
    return Profile().FeedRate[entry.index];
}

double GetPlungeRate(int index) {
    return Profile().PlungeRate[Resolve(index).index];
}

double GetSpindleRpm(int index) {
    Entry entry = Resolve(index);
    if (entry.ruled && entry.index == kOperationDrill) return Profile().DrillSpindleRPM[kOperationDrill];
    return Profile().SpindleRPM[entry.index];
}

double GetSpindleRpmCapped(int index) {
    return std::min(GetSpindleRpm(index), WriterGlobals.Output.MaxSpindleRpm);
}

double GetDrillSpindleRpm(int index) {
    return Profile().DrillSpindleRPM[Resolve(index).index];
}

double GetPeckStep(int index) {
    Entry entry = Resolve(index);
    if (!entry.ruled || PeckSwitch(entry.index) == 0) return 0;
    return Profile().PeckStep[entry.index];
}

double GetG82Dwell() {
    return Profile().G82Dwell;
}

double FeedRateOrDefault(double feed) {
    return feed > 0 ? feed : GetFeedRate(-1);
}

double FeedRateOrDefaultFor(int index, double feed) {
    return feed > 0 ? feed : GetFeedRate(index);
}

double PlungeRateOrDefault(double rate) {
    return rate > 0 ? rate : GetPlungeRate(-1);
}

// The cap applies only to the fallback; a caller's speed above 0 is returned as it is.
double SpindleRpmOrDefault(double speed) {
    return speed > 0 ? speed : GetSpindleRpmCapped(-1);
}

double DrillSpindleRpmOrDefault(double speed) {
    return speed > 0 ? speed : GetDrillSpindleRpm(-1);
}

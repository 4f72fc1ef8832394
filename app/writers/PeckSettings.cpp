/*
 * Answers, from the profile in force, whether an operation cuts in several passes and with what
 * step, and works out how many passes a depth takes. The enabled tests share PeckValue, so a
 * switch without a usable step counts as off.
 */
#include "app/writers/PeckSettings.h"

#include <cmath>

#include "app/writers/WriterGlobals.h"

namespace {

const MachineProfile& Profile() {
    return WriterGlobals.Profile;
}

// The switch's own value when it is set and the step usable, else 0.
int PeckValue(int switchValue, int operation) {
    // Returns the switch itself rather than a flag, so the drill and stencil callers can pass its
    // mode on.
    return switchValue != 0 && Profile().PeckStep[operation] >= kMinimumPeckStep ? switchValue : 0;
}

}  // namespace

int IsRoutePeckEnabled() {
    return PeckValue(Profile().PeckRoute, kOperationRoute) != 0 ? 1 : 0;
}
int IsDrillPeckEnabled() {
    return PeckValue(Profile().PeckDrill, kOperationDrill);
}
int IsCutPeckEnabled() {
    return PeckValue(Profile().PeckCut, kOperationCut) != 0 ? 1 : 0;
}
int IsRuboutPeckEnabled() {
    return PeckValue(Profile().PeckRubout, kOperationRubout) != 0 ? 1 : 0;
}
int IsStencilPeckEnabled() {
    return PeckValue(Profile().PeckStencil, kOperationStencil);
}

double GetRoutePeckStep() {
    return Profile().PeckStep[kOperationRoute];
}
double GetDrillPeckStep() {
    return Profile().PeckStep[kOperationDrill];
}
double GetCutPeckStep() {
    return Profile().PeckStep[kOperationCut];
}
double GetRuboutPeckStep() {
    return Profile().PeckStep[kOperationRubout];
}
double GetStencilPeckStep() {
    return Profile().PeckStep[kOperationStencil];
}

bool IsPeckMillingOn(int operation) {
    switch (operation) {
        case kOperationRoute:
            return IsRoutePeckEnabled() != 0;
        case kOperationCut:
            return IsCutPeckEnabled() != 0;
        case kOperationRubout:
            return IsRuboutPeckEnabled() != 0;
        case kOperationStencil:
            return IsStencilPeckEnabled() != 0;
        default:
            return false;
    }
}

int PeckPassCount(double depth, double step) {
    // The negated comparisons also catch NaN.
    if (!(step >= kMinimumToolPeckStep) || !std::isfinite(step) || !(depth > 0) || !std::isfinite(depth)) return 1;
    // A remainder under a quarter step adds no pass: 0.044 in steps of 0.02 gives 2, while 0.05
    // gives 3.
    double passes = std::floor(depth / step + 0.75);
    if (passes < 1) return 1;
    // Capped while still a double, since converting one too large for int is undefined.
    if (passes > kMaximumPeckPasses) return kMaximumPeckPasses;
    return static_cast<int>(passes);
}

/*
 * Pins down how inches become machine steps, and checks that two separate computations of the
 * machine's limits agree. The conversion is held against a table and a second formula. The limits
 * are computed once from the layer's settings and once by the simulator from an equivalent desk,
 * then compared axis by axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/machine/MachineLayerSettings.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/MachineTravel.h"
#include "app/machine/SimulatedController.h"

namespace mivra::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(MachineSteps, NearestStepHalvesUpNaNToZeroBeyondRangeToItsEnd) {
    struct Case {
        double inches;
        double dpi;
        int32_t steps;
    };
    // Ties go towards plus infinity, not away from zero: 0.00005 in is 0.5 steps and gives
    // floor(1.0) = 1, while -0.00005 in gives floor(0.0) = 0. The last two rows are finite inputs
    // whose product, 1e12, does not fit in int32_t.
    const Case cases[] = {
        {1.0, 10000, 10000},           {-1.035, 10000, -10350},        {0.00005, 10000, 1},   {-0.00005, 10000, 0},
        {0.000049, 10000, 0},          {-0.000051, 10000, -1},         {kNaN, 10000, 0},      {1.0, kNaN, 0},
        {kInfinity, 10000, INT32_MAX}, {-kInfinity, 10000, INT32_MIN}, {1e6, 1e6, INT32_MAX}, {-1e6, 1e6, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InchesToMachineSteps(c.inches, c.dpi), c.steps) << c.inches << " in at " << c.dpi;
        // Independent model: the nearest whole step, halves up, in a long double.
        if (std::isfinite(c.inches) && std::isfinite(c.dpi) && std::fabs(c.inches * c.dpi) < 2e9) {
            // The bound of 2e9 lies below INT32_MAX, so the cast to int32_t is defined; NaN,
            // infinite and saturating rows rest on the table alone.
            const long double model = std::floor(static_cast<long double>(c.inches * c.dpi) + 0.5L);
            EXPECT_EQ(InchesToMachineSteps(c.inches, c.dpi), static_cast<int32_t>(model)) << c.inches;
        }
    }
}

// The simulator's soft limits are the run's travel for the same desk, Z
// included; a desk value that is not a number limits at zero, not at a
// value the conversion made up.
TEST(MachineSteps, SimulatorSoftLimitsAreTheRunsTravel) {
    MachineLayerSettings settings;
    settings.homeOffsetXIn = 1.035;
    settings.homeOffsetYIn = 0.1;
    settings.deskWidthIn = 12.0;
    settings.deskMarginLeftIn = 0.4;
    settings.deskMarginRightIn = 0.3;
    settings.deskHeightIn = 10.0;
    settings.deskMarginBottomIn = 0.05;
    settings.deskMarginTopIn = 0.05;
    settings.deskDepthIn = 0.94;
    settings.resolutionDpi = 10000;
    const MachineTravel travel = TravelOfSettings(settings);

    SimulatedController sim;
    SimulatorDesk desk;
    desk.homeOffsetXIn = settings.homeOffsetXIn;
    desk.homeOffsetYIn = settings.homeOffsetYIn;
    // The desk takes its size with the margins already off, here 11.3 by 9.9 in, while the
    // settings carry the margins separately.
    desk.usableWidthIn = 12.0 - 0.4 - 0.3;
    desk.usableHeightIn = 10.0 - 0.05 - 0.05;
    desk.deskDepthIn = settings.deskDepthIn;
    desk.resolutionDpi = settings.resolutionDpi;
    sim.SetDesk(desk);
    sim.SimSetSoftLimits();
    int32_t limits[6];
    sim.SoftLimits(limits);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(limits[2 * axis], travel.min[axis]) << axis;
        EXPECT_EQ(limits[2 * axis + 1], travel.max[axis]) << axis;
    }
    // Fixed numbers, 0.94 in * 10000, so that the two computations cannot pass by sharing the same
    // wrong depth.
    EXPECT_EQ(limits[4], -9400);
    EXPECT_EQ(limits[5], 9400);

    // SetDesk and SimSetSoftLimits are both repeated before the limits are read again. The NaN
    // offset must give a lower X limit of 0, and the infinite width must saturate the upper one.
    desk.homeOffsetXIn = kNaN;
    desk.usableWidthIn = kInfinity;
    sim.SetDesk(desk);
    sim.SimSetSoftLimits();
    sim.SoftLimits(limits);
    EXPECT_EQ(limits[0], 0);
    EXPECT_EQ(limits[1], INT32_MAX);
}

}  // namespace
}  // namespace mivra::test

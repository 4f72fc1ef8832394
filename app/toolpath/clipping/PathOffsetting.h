#pragma once
// The raw offset outlines of the offsetter's stored paths, path by path: the
// vertex joins (square, miter, round) and the ends of open paths.  One
// PathOffsetter per thread; all of a run share one JoinSteps, so a path's
// outline is the same whichever offsetter makes it.

#include <cstddef>
#include <vector>

#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {

// The settings of one offset run: the distance and the round joins' step.
struct JoinSteps {
    double delta = 0;
    double steps = 0;  // round-join steps per quarter turn
    double stepSine = 0;
    double stepCosine = 0;
    double stepsPerRadian = 0;
    double miterThreshold = 0;
};

// The steps for offsetting by delta (not 0) with the offsetter's miter ratio
// and arc deviation (coordinate units; <= 0 means 0.25).
JoinSteps JoinStepsFor(double delta, double miterRatio, double arcDeviation);

class PathOffsetter {
public:
    explicit PathOffsetter(const JoinSteps& steps) : s_(steps) {}

    // Appends the offset outlines of one stored path (none for a closed
    // path under three points or an open one when shrinking).
    void Offset(const PolyNode& node, Paths& out);
    // Computed points that lay beyond the 32-bit range (clamped into it).
    size_t ClampedPoints() const { return clampedPoints_; }

private:
    void OffsetVertex(int32_t j, int32_t& k, JoinKind joinKind);
    void SquareJoin(int32_t j, int32_t k);
    void MiterJoin(int32_t j, int32_t k, double r);
    void RoundJoin(int32_t j, int32_t k);
    void AddOffsetPoint(int32_t j, double nx, double ny);

    const JoinSteps& s_;
    const Path* source_ = nullptr;
    Path output_;
    std::vector<DoublePoint> normals_;
    double turnSine_ = 0;
    size_t clampedPoints_ = 0;
};

}  // namespace MvVCalcBIB

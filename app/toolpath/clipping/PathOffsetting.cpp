/*
 * Builds offset outlines by shifting each source vertex along the unit normals of the two edges
 * that meet there. JoinStepsFor turns the settings into join constants first; Offset then fills
 * normals_ for one path and walks its vertices, sending each through OffsetVertex, which picks a
 * join. The joins write to output_ through AddOffsetPoint, and finished outlines are appended to
 * the caller's list. SquareJoin and RoundJoin read turnSine_, so it must be set before either is
 * called. Loops left at concave corners stay in the outlines and need a later union.
 */
#include "app/toolpath/clipping/PathOffsetting.h"

#include <cmath>
#include <numbers>

namespace MvVCalcBIB {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoOverPi = static_cast<double>(2.0L / std::numbers::pi_v<long double>);
// Arc steps per half turn at most.  Real settings stay far below (a radius of
// 2^32 units at deviation 0.25 needs 3e5); a tiny deviation would otherwise
// ask for billions of points.
constexpr double kMaxStepsPerTurn = 65536.0;

// The normal is the edge direction turned to (dy, -dx): an edge from (0,0) to (10,0) gives (0,-1).
// Equal points return early because the length would be zero.
DoublePoint UnitNormal(const IntPoint& a, const IntPoint& b) {
    if (a == b) return {};
    const double dx = static_cast<double>(int64_t{b.X} - a.X);
    const double dy = static_cast<double>(int64_t{b.Y} - a.Y);
    const double f = 1.0 / std::sqrt(dx * dx + dy * dy);
    return {dy * f, -dx * f};
}

DoublePoint Negated(const DoublePoint& p) {
    return {-p.X, -p.Y};
}

}  // namespace

JoinSteps JoinStepsFor(double delta, double miterRatio, double arcDeviation) {
    JoinSteps s;
    s.delta = delta;
    // MiterJoin's r is 2cos² of half the turn, so r >= 2/ratio² keeps the tip within ratio times
    // delta. Ratio 3 gives 0.222; ratios of 2 or less count as 2.
    s.miterThreshold = miterRatio > 2 ? 2 / (miterRatio * miterRatio) : 0.5;
    const double absDelta = std::fabs(delta);
    double y = 0.25;
    if (arcDeviation > 0) y = 0.25 * absDelta >= arcDeviation ? arcDeviation : 0.25 * absDelta;
    // Round joins take four times the steps that the deviation alone would allow.
    double steps = kPi / std::acos(1 - y / absDelta);
    // Keeps each step at least half a unit long on the arc. For delta 10 and deviation 0.25,
    // acos(0.975) gives about 14 steps per quarter turn, below this cap of 31.4.
    if (absDelta * kPi < steps) steps = absDelta * kPi;
    // The negated test also sends a NaN step count to the cap.
    if (!(steps <= kMaxStepsPerTurn)) steps = kMaxStepsPerTurn;
    const double theta = (kPi / 2) / steps;
    s.steps = steps;
    s.stepSine = std::sin(theta);
    s.stepCosine = std::cos(theta);
    s.stepsPerRadian = steps * kTwoOverPi;
    // With a negative delta the joined corners turn the other way, so the rotation must too.
    if (delta < 0) s.stepSine = -s.stepSine;
    return s;
}

void PathOffsetter::Offset(const PolyNode& node, Paths& out) {
    source_ = &node.contour;
    const auto n = static_cast<int32_t>(source_->size());
    if (n == 0 || (s_.delta <= 0 && (n < 3 || node.endKind != EndPolygon))) return;
    output_.clear();

    if (n == 1) {
        if (node.joinKind == JoinRound) {
            double x = 1, yv = 0;
            // Four quarter turns make the full circle; a fractional 4 * 14.02 yields 56 points.
            for (double i = 1; i <= 4 * s_.steps; ++i) {
                AddOffsetPoint(0, x, yv);
                const double x2 = x;
                x = x * s_.stepCosine - s_.stepSine * yv;
                yv = x2 * s_.stepSine + yv * s_.stepCosine;
            }
        } else {
            // Visits (-1,-1), (1,-1), (1,1), (-1,1): a square of side twice delta around the
            // point.
            double x = -1, yv = -1;
            for (int i = 0; i < 4; ++i) {
                AddOffsetPoint(0, x, yv);
                if (x < 0) {
                    x = 1;
                } else if (yv < 0) {
                    yv = 1;
                } else {
                    x = -1;
                }
            }
        }
        out.push_back(output_);
        return;
    }

    normals_.resize(n);
    for (int32_t j = 0; j < n - 1; ++j) normals_[j] = UnitNormal((*source_)[j], (*source_)[j + 1]);
    const bool closed = node.endKind == EndPolygon || node.endKind == EndRing;
    // Entry j belongs to the edge leaving vertex j. An open path has no closing edge, so its last
    // vertex repeats the previous normal.
    normals_[n - 1] = closed ? UnitNormal((*source_)[n - 1], (*source_)[0]) : normals_[n - 2];

    if (node.endKind == EndPolygon) {
        int32_t k = n - 1;
        for (int32_t j = 0; j < n; ++j) OffsetVertex(j, k, node.joinKind);
        out.push_back(output_);
    } else if (node.endKind == EndRing) {
        int32_t k = n - 1;
        for (int32_t j = 0; j < n; ++j) OffsetVertex(j, k, node.joinKind);
        out.push_back(output_);
        output_.clear();
        // The other side, walked backwards with the normals turned around.
        const DoublePoint last = normals_[n - 1];
        // Runs downwards so that each entry is read before it is overwritten; entry j then belongs
        // to the edge from j back to j - 1.
        for (int32_t j = n - 1; j > 0; --j) normals_[j] = Negated(normals_[j - 1]);
        normals_[0] = Negated(last);
        k = 0;
        for (int32_t j = n - 1; j >= 0; --j) OffsetVertex(j, k, node.joinKind);
        out.push_back(output_);
    } else {
        const bool butt = node.endKind == EndButt;
        const bool square = node.endKind == EndSquare;
        int32_t k = 0;
        for (int32_t j = 1; j < n - 1; ++j) OffsetVertex(j, k, node.joinKind);
        const int32_t far = n - 1;
        if (butt) {
            AddOffsetPoint(far, normals_[far].X, normals_[far].Y);
            AddOffsetPoint(far, -normals_[far].X, -normals_[far].Y);
        } else {
            // An end cap is a join with a half turn: opposite normals and sine 0 make atan2 return
            // pi.
            turnSine_ = 0;
            normals_[far] = Negated(normals_[far]);
            if (square) {
                SquareJoin(far, n - 2);
            } else {
                RoundJoin(far, n - 2);
            }
        }
        for (int32_t j = n - 1; j > 0; --j) normals_[j] = Negated(normals_[j - 1]);
        // Entry 1 already holds the negated first edge, so this restores that edge's forward
        // normal, the one the start cap must finish on.
        normals_[0] = Negated(normals_[1]);
        k = n - 1;
        for (int32_t j = n - 2; j > 0; --j) OffsetVertex(j, k, node.joinKind);
        if (butt) {
            AddOffsetPoint(0, -normals_[0].X, -normals_[0].Y);
            AddOffsetPoint(0, normals_[0].X, normals_[0].Y);
        } else {
            turnSine_ = 0;
            if (square) {
                SquareJoin(0, 1);
            } else {
                RoundJoin(0, 1);
            }
        }
        out.push_back(output_);
    }
}

void PathOffsetter::AddOffsetPoint(int32_t j, double nx, double ny) {
    const IntPoint& p = (*source_)[j];
    const double x = p.X + nx * s_.delta;
    const double y = p.Y + ny * s_.delta;
    constexpr double kLow = -2147483648.5, kHigh = 2147483647.5;
    if (!(x > kLow && x < kHigh && y > kLow && y < kHigh)) ++clampedPoints_;
    output_.emplace_back(Round32(x), Round32(y));
}

// k is the vertex whose normal counts as incoming. It moves to j except when the vertex is
// skipped, so a slow bend is measured from the last vertex that produced points.
void PathOffsetter::OffsetVertex(int32_t j, int32_t& k, JoinKind joinKind) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    double s = nk.X * nj.Y - nj.X * nk.Y;
    if (s > -0.00005 && s < 0.00005) {
        const double c = nj.X * nk.X + nk.Y * nj.Y;
        if (c > 0) return;  // straight on: no point, and k stays
        s = 0;              // the path doubles back: a full join at the tip
    } else if (s > 1) {
        s = 1;
    } else if (s < -1) {
        s = -1;
    }
    turnSine_ = s;

    if (s * s_.delta < 0) {
        // At delta 10, a concave turn of 3 degrees gives -0.52 and one point; 10 degrees gives
        // -1.74 and the three-point loop.
        if (s * s_.delta > -1 && nj.X * nk.X + nk.Y * nj.Y > 0) {
            // A concave corner so slight that its loop would be under one
            // unit wide: rounded, the loop becomes a spike to the source
            // vertex that the union cannot remove, and the outline would
            // reach into the shape.  One point on the incoming offset line
            // stands for it; the next vertex starts from this one's edge.
            AddOffsetPoint(j, nk.X, nk.Y);
        } else {
            // Concave for this direction: the loop left here vanishes in the union.
            AddOffsetPoint(j, nk.X, nk.Y);
            output_.push_back((*source_)[j]);
            AddOffsetPoint(j, nj.X, nj.Y);
        }
    } else {
        switch (joinKind) {
            case JoinSquare:
                SquareJoin(j, k);
                break;
            case JoinRound:
                RoundJoin(j, k);
                break;
            case JoinMiter: {
                const double r = 1 + (nj.X * nk.X + nj.Y * nk.Y);
                if (r >= s_.miterThreshold) {
                    MiterJoin(j, k, r);
                } else {
                    SquareJoin(j, k);
                }
                break;
            }
        }
    }
    k = j;
}

void PathOffsetter::SquareJoin(int32_t j, int32_t k) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    // A quarter of the turn angle puts the flat edge exactly delta from the vertex. For a right
    // angle t is 0.414, and normals (0,-1) and (1,0) give (0.414,-1) and (1,-0.414).
    const double t = std::tan(std::atan2(turnSine_, nk.X * nj.X + nk.Y * nj.Y) * 0.25);
    AddOffsetPoint(j, nk.X - nk.Y * t, nk.Y + nk.X * t);
    AddOffsetPoint(j, nj.X + nj.Y * t, nj.Y - nj.X * t);
}

void PathOffsetter::MiterJoin(int32_t j, int32_t k, double r) {
    // Dividing the summed normals by r puts the point on both offset lines; a right angle has r =
    // 1 and gives (1,-1) from (0,-1) and (1,0).
    const double q = 1 / r;
    AddOffsetPoint(j, (normals_[j].X + normals_[k].X) * q, (normals_[j].Y + normals_[k].Y) * q);
}

void PathOffsetter::RoundJoin(int32_t j, int32_t k) {
    const DoublePoint nj = normals_[j];
    const DoublePoint nk = normals_[k];
    const double a = std::atan2(turnSine_, nk.X * nj.X + nk.Y * nj.Y);
    const int64_t steps = Round64(std::fabs(a) * s_.stepsPerRadian);
    double x = nk.X, y = nk.Y;
    for (int64_t i = 0; i < steps; ++i) {
        AddOffsetPoint(j, x, y);
        const double x2 = x;
        x = x * s_.stepCosine - s_.stepSine * y;
        y = x2 * s_.stepSine + y * s_.stepCosine;
    }
    // Ending on the exact outgoing normal absorbs the rounded step count and any rotation drift.
    AddOffsetPoint(j, nj.X, nj.Y);
}

}  // namespace MvVCalcBIB

#pragma once
// One DXF spline while dxflib delivers it: the announced counts, the control
// points and knots received so far.  Once complete it is evaluated into a
// polyline of straight vertices, 5 points per control point.  The file's
// knots and weights are used when they are consistent (control points +
// degree + 1 non-decreasing knots, positive weights); otherwise the curve
// is the non-rational B-spline on the clamped uniform knot vector.

#include <cstdint>
#include <vector>

#include "app/importers/DxfDrawing.h"

class CDXF_Spline {
public:
    CDXF_Spline(int degree, int knotCount, int controlCount, int flags);

    void AddControlPoint(double x, double y, double z, double weight);
    void AddKnot(double knot);
    bool Complete() const;
    // The curve's points (5 per control point received).
    std::vector<DxfPoint> Points() const;
    // Adds the curve to the model as an open polyline.
    void Evaluate(DXF_CClass& model) const;

    bool closed() const { return closed_; }

private:
    bool FileKnotsUsable() const;

    int degree_, knotCount_, controlCount_;
    bool closed_;
    std::vector<DxfPoint> points_;
    std::vector<double> weights_;
    std::vector<double> knots_;
};

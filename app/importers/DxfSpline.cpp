/*
 * Collects the control points, weights and knots of one spline and turns them into a chain of
 * points for the model. The constructor fixes limits from the announced counts, the Add methods
 * fill the lists up to those limits, and Complete tells whether the lists match the counts. Points
 * then chooses between the received knots and weights, if FileKnotsUsable accepts them, and a
 * uniform knot vector it builds itself. Both ways take their blending values from Basis, which
 * returns just the k values that can be non-zero and the index of the first control point they
 * apply to.
 */
#include "app/importers/DxfSpline.h"

#include <algorithm>
#include <cmath>

namespace {

int Clamp(int value, int high) { return std::clamp(value, 0, high); }

// The basis functions of order k at t over the knots x, n control points:
// only the k functions of the knot span holding t are not zero, so they
// are computed there (Cox-de Boor on the span).  The result holds the n
// functions.  At the vector's end the last function is 1.  Returns the
// index of the first of the k functions in N.
int Basis(const std::vector<double>& x, int n, int k, double t, std::vector<double>& N) {
    const int p = k - 1;
    N.assign(static_cast<size_t>(k), 0.0);
    // The curve is defined from x[p] to x[n]. At the upper end no span begins, so a clamped end,
    // whose last knots are all equal, gives the last control point directly; any other end is
    // approached from just below.
    if (t >= x[static_cast<size_t>(n)]) {
        if (x[static_cast<size_t>(n)] == x[static_cast<size_t>(n + p)]) {
            N[static_cast<size_t>(p)] = 1;
            return n - k;
        }
        t = std::nextafter(x[static_cast<size_t>(n)], -HUGE_VAL);  // the limit from below
    }
    // Finds s with x[s] <= t < x[s + 1], stepping over repeated knots. With n = 4, k = 3 and knots
    // 0 0 0 1 2 2 2, t = 0.5 gives s = 2 and first index 0, while t = 1.5 gives s = 3 and first
    // index 1.
    int s = static_cast<int>(std::upper_bound(x.begin() + p, x.begin() + n + 1, t) - x.begin()) - 1;
    s = std::clamp(s, p, n - 1);
    std::vector<double> left(static_cast<size_t>(k), 0.0), right(static_cast<size_t>(k), 0.0);
    N[0] = 1;
    // Each pass raises the degree by one in place, with `saved` carrying the share that belongs to
    // the next function. For t = 0.5 in the knots above, N goes from 1 to 0.5, 0.5 and then to
    // 0.25, 0.625, 0.125, which again add up to 1.
    for (int j = 1; j <= p; ++j) {
        left[static_cast<size_t>(j)] = t - x[static_cast<size_t>(s + 1 - j)];
        right[static_cast<size_t>(j)] = x[static_cast<size_t>(s + j)] - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            const double span = right[static_cast<size_t>(r) + 1] + left[static_cast<size_t>(j - r)];
            // A span of zero length contributes nothing instead of causing a division by zero.
            const double temp = span != 0 ? N[static_cast<size_t>(r)] / span : 0;
            N[static_cast<size_t>(r)] = saved + right[static_cast<size_t>(r) + 1] * temp;
            saved = left[static_cast<size_t>(j - r)] * temp;
        }
        N[static_cast<size_t>(j)] = saved;
    }
    return s - p;
}

}  // namespace

CDXF_Spline::CDXF_Spline(int degree, int knotCount, int controlCount, int flags)
    : degree_(Clamp(degree, kDxfMaxSplineDegree)),
      knotCount_(Clamp(knotCount, kDxfMaxSplinePoints)),
      controlCount_(Clamp(controlCount, kDxfMaxSplinePoints)),
      closed_((flags & 1) != 0) {
    // The announced counts are only claims, so at most 4096 entries are reserved ahead; longer
    // lists grow as data arrives.
    points_.reserve(static_cast<size_t>(std::min(controlCount_ + degree_, 4096)));
    knots_.reserve(static_cast<size_t>(std::min(knotCount_, 4096)));
}

void CDXF_Spline::AddControlPoint(double x, double y, double z, double weight) {
    // Up to degree_ points beyond the announced count are accepted, and later ones are dropped.
    // Point and weight are stored together, so one index serves both lists.
    if (static_cast<int>(points_.size()) >= controlCount_ + degree_) return;
    points_.push_back({x, y, z});
    weights_.push_back(weight);
}

void CDXF_Spline::AddKnot(double knot) {
    if (static_cast<int>(knots_.size()) < knotCount_) knots_.push_back(knot);
}

// The match is exact and against the clamped counts, so a point beyond the announced ones makes
// this false again.
bool CDXF_Spline::Complete() const {
    return static_cast<int>(points_.size()) == controlCount_ && static_cast<int>(knots_.size()) == knotCount_;
}

bool CDXF_Spline::FileKnotsUsable() const {
    const size_t n = std::min(points_.size(), static_cast<size_t>(controlCount_));
    // A cubic with 4 points needs exactly 4 + 3 + 1 = 8 knots.
    if (n < static_cast<size_t>(degree_) + 1 || knots_.size() != n + static_cast<size_t>(degree_) + 1) return false;
    // The comparison is negated so that a NaN knot is refused as well.
    for (size_t i = 0; i + 1 < knots_.size(); ++i)
        if (!(knots_[i] <= knots_[i + 1]) || !std::isfinite(knots_[i])) return false;
    // An empty valid span would put every sample at the same parameter.
    if (!(knots_[static_cast<size_t>(degree_)] < knots_[n])) return false;
    for (size_t i = 0; i < n; ++i)
        if (!(weights_[i] > 0) || !std::isfinite(weights_[i])) return false;
    return true;
}

std::vector<DxfPoint> CDXF_Spline::Points() const {
    // A closed spline's repeated points do not change the curve: only the
    // announced ones are evaluated.
    const int n = static_cast<int>(std::min(points_.size(), static_cast<size_t>(controlCount_)));
    std::vector<DxfPoint> out;
    if (n == 0) return out;
    const int k = degree_ + 1;
    // n is at least 1 here, so m - 1 is at least 4 and can serve as a divisor below.
    const int m = 5 * n;
    out.reserve(static_cast<size_t>(m));
    if (FileKnotsUsable()) {
        // The file's curve, rational when its weights differ, over the
        // knots' valid span.
        const double t0 = knots_[static_cast<size_t>(degree_)], t1 = knots_[static_cast<size_t>(n)];
        std::vector<double> x(knots_.begin(), knots_.begin() + n + k);
        std::vector<double> N;
        for (int j = 0; j < m; ++j) {
            // The last sample is set to t1 itself, so rounding cannot make the curve stop short of
            // its end.
            const double t = j == m - 1 ? t1 : t0 + (t1 - t0) * j / (m - 1);
            const int first = Basis(x, n, k, t, N);
            double sum = 0, px = 0, py = 0, pz = 0;
            for (int i = first; i < first + k; ++i) {
                const double w = N[static_cast<size_t>(i - first)] * weights_[static_cast<size_t>(i)];
                sum += w;
                px += w * points_[static_cast<size_t>(i)].x;
                py += w * points_[static_cast<size_t>(i)].y;
                pz += w * points_[static_cast<size_t>(i)].z;
            }
            // Dividing by the summed weights is the rational step; when all weights are equal they
            // cancel out and the plain B-spline remains.
            if (sum != 0) px /= sum, py /= sum, pz /= sum;
            out.push_back({px, py, pz});
        }
        return out;
    }
    if (n < k) {
        // Too few points for the order: every point is the last one.
        out.assign(static_cast<size_t>(m), points_[static_cast<size_t>(n) - 1]);
        return out;
    }
    std::vector<double> x(static_cast<size_t>(n + k));
    // Builds k zeros, then steps of 1 up to n - k + 1, repeated k times at the end. For n = 5 and
    // k = 3 that is 0 0 0 1 2 3 3 3, with xmax = 3.
    for (int i = 1; i < n + k; ++i) x[static_cast<size_t>(i)] = x[static_cast<size_t>(i) - 1] + (i >= k && i <= n ? 1 : 0);
    const double xmax = n - k + 1;
    double t = 0;
    std::vector<double> N;
    for (int j = 0; j < m; ++j) {
        // t is a running sum and may miss xmax by rounding. Snapping it brings the final sample to
        // the branch of Basis that returns the last control point.
        if (xmax - t < 5e-6) t = xmax;
        const int first = Basis(x, n, k, t, N);
        double sum = 0;
        for (double v : N) sum += v;
        double px = 0, py = 0, pz = 0;
        if (sum != 0)
            for (int i = first; i < first + k; ++i) {
                const double w = N[static_cast<size_t>(i - first)] / sum;
                px += w * points_[static_cast<size_t>(i)].x;
                py += w * points_[static_cast<size_t>(i)].y;
                pz += w * points_[static_cast<size_t>(i)].z;
            }
        out.push_back({px, py, pz});
        t += xmax / (m - 1);
    }
    return out;
}

// The polyline is begun as open even if closed_ is set. The number of points is passed first, so
// they are computed before BeginPolyline.
void CDXF_Spline::Evaluate(DXF_CClass& model) const {
    const std::vector<DxfPoint> points = Points();
    model.BeginPolyline(static_cast<int64_t>(points.size()), false);
    for (const DxfPoint& p : points) model.PolylineVertex(p, 0);
    model.ClosePendingPolyline();
}

#pragma once
// An independent area oracle for boolean operations: the plane is cut into
// horizontal slabs at every vertex and every edge crossing, so that inside a
// slab no edges cross; the filled trapezoids of each slab are summed.
// Quadratic, for small test inputs only.  Exact up to double rounding: it
// does not round crossings to integers as the engine does.

#include <algorithm>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace mivra::test {

inline double ExactResultArea(const MvVCalcBIB::Paths& subject, const MvVCalcBIB::Paths& clip,
                              MvVCalcBIB::ClipOperation op, MvVCalcBIB::FillRule fill) {
    struct Edge {
        double x1, y1, x2, y2;  // y1 < y2
        int sign;               // +1 where the path runs toward larger Y
        bool isClip;
        double XAt(double y) const { return x1 + (x2 - x1) * (y - y1) / (y2 - y1); }
    };
    std::vector<Edge> edges;
    std::vector<double> ys;
    auto addPaths = [&](const MvVCalcBIB::Paths& paths, bool isClip) {
        for (const auto& path : paths) {
            for (size_t i = 0; i < path.size(); ++i) {
                const auto& a = path[i];
                const auto& b = path[(i + 1) % path.size()];
                ys.push_back(a.Y);
                if (a.Y == b.Y) continue;
                if (a.Y < b.Y) {
                    edges.push_back({double(a.X), double(a.Y), double(b.X), double(b.Y), +1, isClip});
                } else {
                    edges.push_back({double(b.X), double(b.Y), double(a.X), double(a.Y), -1, isClip});
                }
            }
        }
    };
    addPaths(subject, false);
    addPaths(clip, true);
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const Edge& e = edges[i];
            const Edge& f = edges[j];
            const double lo = std::max(e.y1, f.y1), hi = std::min(e.y2, f.y2);
            if (lo >= hi) continue;
            const double d0 = e.XAt(lo) - f.XAt(lo), d1 = e.XAt(hi) - f.XAt(hi);
            if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) ys.push_back(lo + (hi - lo) * d0 / (d0 - d1));
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    auto filled = [fill](int w) {
        switch (fill) {
            case MvVCalcBIB::FillEvenOdd:
                return (w & 1) != 0;
            case MvVCalcBIB::FillNonZero:
                return w != 0;
            case MvVCalcBIB::FillPositive:
                return w > 0;
            default:
                return w < 0;
        }
    };
    double area = 0;
    for (size_t s = 0; s + 1 < ys.size(); ++s) {
        const double y0 = ys[s], y1 = ys[s + 1], ym = (y0 + y1) / 2;
        std::vector<const Edge*> span;
        for (const Edge& e : edges) {
            if (e.y1 <= ym && e.y2 >= ym) span.push_back(&e);
        }
        std::sort(span.begin(), span.end(), [ym](const Edge* a, const Edge* b) { return a->XAt(ym) < b->XAt(ym); });
        int ws = 0, wc = 0;  // winding to the right of the current edge is minus the sum on its left
        for (size_t k = 0; k + 1 < span.size(); ++k) {
            (span[k]->isClip ? wc : ws) -= span[k]->sign;
            const bool s1 = filled(ws), c1 = filled(wc);
            bool in = false;
            switch (op) {
                case MvVCalcBIB::ClipIntersection:
                    in = s1 && c1;
                    break;
                case MvVCalcBIB::ClipUnion:
                    in = s1 || c1;
                    break;
                case MvVCalcBIB::ClipDifference:
                    in = s1 && !c1;
                    break;
                case MvVCalcBIB::ClipXor:
                    in = s1 != c1;
                    break;
            }
            if (!in) continue;
            const double w0 = span[k + 1]->XAt(y0) - span[k]->XAt(y0);
            const double w1 = span[k + 1]->XAt(y1) - span[k]->XAt(y1);
            area += (w0 + w1) / 2 * (y1 - y0);
        }
    }
    return area;
}

}  // namespace mivra::test

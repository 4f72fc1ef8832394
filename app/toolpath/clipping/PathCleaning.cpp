// Thinning of closed paths at a distance, simplification into simple
// polygons, and path reversal.

#include <vector>

#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {
namespace {

double SquaredDistance(const IntPoint& a, const IntPoint& b) {
    const double dx = static_cast<double>(int64_t{a.X} - b.X);
    const double dy = static_cast<double>(int64_t{a.Y} - b.Y);
    return dx * dx + dy * dy;
}

}  // namespace

void CleanPolygon(const Path& in, Path& out, double distance) {
    const size_t n = in.size();
    if (n == 0) {
        Path().swap(out);
        return;
    }
    std::vector<OutPt> ring(n);
    for (size_t i = 0; i < n; ++i) {
        ring[i].point = in[i];
        ring[i].index = 0;  // kept mark
        ring[i].next = &ring[(i + 1) % n];
        ring[i].prev = &ring[(i + n - 1) % n];
    }

    // A vertex goes when its neighbours lie closer than the distance and it
    // is either close to its predecessor or the path turns at it by less than
    // a right angle; its record key moves to the predecessor.
    const double limit = distance * distance;
    const double nearLimit = static_cast<double>(0.2L * limit);
    size_t count = n;
    OutPt* c = &ring[0];
    while (c->index == 0 && c->next != c->prev) {
        OutPt* p = c->prev;
        OutPt* nx = c->next;
        const double pn = SquaredDistance(p->point, nx->point);
        const double pc = SquaredDistance(p->point, c->point);
        const double cn = SquaredDistance(c->point, nx->point);
        if (pn >= limit || (pc >= nearLimit && pc + cn >= pn)) {
            c->index = 1;
            c = nx;
        } else {
            p->next = nx;
            nx->prev = p;
            p->index = 0;
            if (static_cast<uint32_t>(c->point.Tag2) > static_cast<uint32_t>(p->point.Tag2)) {
                p->point.Tag2 = c->point.Tag2;
            }
            --count;
            c = p;
        }
    }
    if (count < 3) count = 0;
    out.resize(count);
    for (size_t i = 0; i < count; ++i, c = c->next) out[i] = c->point;
}

void CleanPolygonInPlace(Path& path, double distance) {
    if (distance >= 1.0) CleanPolygon(path, path, distance);
}

void CleanPolygonsInPlace(Paths& paths, double distance) {
    if (!(distance >= 1.0)) return;
    Paths kept;
    kept.reserve(paths.size());
    for (const Path& path : paths) {
        Path cleaned;
        CleanPolygon(path, cleaned, distance);
        if (cleaned.size() > 1) kept.push_back(std::move(cleaned));
    }
    paths = std::move(kept);
}

void CleanPolygons(const Paths& in, Paths& out, double distance) {
    if (&in == &out) {
        CleanPolygonsInPlace(out, distance);
        return;
    }
    Paths().swap(out);
    out.reserve(in.size());
    if (!(distance >= 1.0)) {
        out = in;
        return;
    }
    for (const Path& path : in) {
        Path cleaned;
        CleanPolygon(path, cleaned, distance);
        if (cleaned.size() > 1) out.push_back(std::move(cleaned));
    }
}

void SimplifyPolygon(const Path& in, Paths& out, FillRule fillRule) {
    MvVCalc engine;
    engine.StrictlySimple = true;
    engine.AddPath(in, RoleSubject, true);  // copies the input, so `in` may live inside `out`
    engine.Execute(ClipUnion, out, fillRule, fillRule);
}

}  // namespace MvVCalcBIB

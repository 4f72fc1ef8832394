#pragma once
// Clipper 6.4.2, the reference engine of the tests and of bench_clipping:
// conversion of our paths to its paths, and area sums of both.

#include <polyclipping/clipper.hpp>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace mivra::test {

inline ClipperLib::Paths ToReference(const MvVCalcBIB::Paths& paths) {
    ClipperLib::Paths out;
    out.reserve(paths.size());
    for (const MvVCalcBIB::Path& path : paths) {
        ClipperLib::Path p;
        p.reserve(path.size());
        for (const MvVCalcBIB::IntPoint& pt : path) p.emplace_back(pt.X, pt.Y);
        out.push_back(std::move(p));
    }
    return out;
}

inline double TotalArea(const MvVCalcBIB::Paths& paths) {
    double sum = 0;
    for (const MvVCalcBIB::Path& p : paths) sum += MvVCalcBIB::PathArea(p);
    return sum;
}

inline double TotalArea(const ClipperLib::Paths& paths) {
    double sum = 0;
    for (const ClipperLib::Path& p : paths) sum += ClipperLib::Area(p);
    return sum;
}

}  // namespace mivra::test

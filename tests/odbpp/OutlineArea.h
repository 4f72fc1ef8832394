#pragma once
// The area the symbol outlines cover, in square inches.

#include "app/odbpp/SymbolOutlines.h"

namespace mivra::test {

inline double AreaOf(const Paths& polygons) {
    double area = 0;
    for (const Path& polygon : polygons) area += OutlineDoubledArea(polygon) / 2 * 1e-12;
    return area;
}

}  // namespace mivra::test

#pragma once
// Test helpers of the LPD step: a vector layer set up for a tool, with or
// without the elements of a Gerber text read with the tool as growth.

#include <cstdio>
#include <memory>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace mivra::test {

struct LpdFixture {
    std::unique_ptr<Gerber> gerber;
    std::unique_ptr<Tarray> registry = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer;

    // A layer without elements for a tool of toolWidth dots.
    explicit LpdFixture(double toolWidth, bool positive = true, bool invert = false) {
        GerberLayerInfo info{0, 0, 0, 0, 1000, 1};
        layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        layer->SetJobContext(positive, 1, invert, registry.get(), toolWidth);
    }
    // The elements of a Gerber text at 1000 dpi, read with toolWidth as growth.
    LpdFixture(const std::string& text, double toolWidth) {
        std::string copy = text;
        std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
        gerber = std::make_unique<Gerber>(file, 1000.0, toolWidth, false, false, false, 0, false);
        std::fclose(file);
        layer = NewGerberToolLayer(*gerber, toolWidth, registry.get());
    }
};

inline double AreaOf(const MvVCalcBIB::Paths& paths) {
    double area = 0;
    for (const auto& p : paths) area += MvVCalcBIB::PathArea(p);
    return area / (25400.0 * 25400.0);
}

}  // namespace mivra::test

// Paste layer polygons through the tool-path computation.

#include "app/stencil/PasteLayer.h"

#include <exception>
#include <memory>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"

namespace StencilReport {

bool ReadPasteLayer(const std::string& path, MvVCalcBIB::Paths& polygons, std::string& error) {
    polygons.clear();
    std::unique_ptr<CNCGerber> reader;
    try {
        reader = std::make_unique<CNCGerber>(path, true, false);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (!reader->Parse(kPasteDotsPerInch, 0, false, false, 0, false) || !reader->Layer() || reader->Layer()->failed) {
        error = "cannot read " + path + (reader->failureText.empty() ? "" : ": " + reader->failureText);
        return false;
    }
    std::unique_ptr<Tarray> registry = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = NewGerberToolLayer(*reader->Layer(), 0, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    polygons = layer->PolyVector.PolyPaths;
    return true;
}

}  // namespace StencilReport

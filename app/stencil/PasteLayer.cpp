// Paste layer polygons through the tool-path computation.

#include "app/stencil/PasteLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberObject.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/LpdStep.h"

namespace StencilReport {

namespace {

std::string Counted(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string FlashesAndDraws(int64_t flashes, int64_t draws) {
    if (draws == 0) return Counted(flashes, "flash", "flashes");
    if (flashes == 0) return Counted(draws, "draw", "draws");
    return Counted(flashes, "flash", "flashes") + " and " + Counted(draws, "draw", "draws");
}

// The aperture adds nothing to the layer's apertures: a primitive of a code
// the format does not define, a shape without extent, a standard shape of
// no size (which the raster still marks with a dot).
bool DrawsNothing(Aperture& aperture) {
    const ApertureShapeType shape = aperture.shapeType;
    if (shape == ApertureShapeType::kUnknown || !(aperture.GetRadius() > 0)) return true;
    if (StandardHoleIndex(shape) < 0) return false;
    const bool twoSizes = shape == ApertureShapeType::kRectangle || shape == ApertureShapeType::kObround;
    return !(aperture.Parameter(0) > 0) || (twoSizes && aperture.ParameterCount() >= 2 && !(aperture.Parameter(1) > 0));
}

// What the layer asks for but draws nothing of, named by D code: flashes
// and draws of a D code the file never defines, and objects whose aperture,
// or a primitive of whose macro, draws nothing (a shape of no size, a
// primitive with fewer values than it draws with, a primitive code the
// format does not define).
void NameWhatIsNotEvaluated(Gerber& gerber, std::vector<std::string>& warnings) {
    for (const auto& [code, uses] : gerber.missingApertureUses)
        warnings.push_back("D" + std::to_string(code) + " is used but never defined: " +
                           FlashesAndDraws(uses.flashes, uses.strokes) + " of it not evaluated");
    struct Unevaluated {
        int64_t flashes = 0, draws = 0, partly = 0;
        bool unknownPrimitive = false;
    };
    std::map<int, Unevaluated> unevaluated;
    for (GerberObject* object = gerber.objectHead; object;) {
        if (object->regionState != kOutsideRegion || !object->aperture) {
            object = object->next;
            continue;
        }
        // A flash of a macro instance is the run of its primitives' objects.
        GerberObject* last = object;
        while (object->kind == kObjectFlash && last->next && last->next->kind == kObjectFlash &&
               last->aperture->nextPrimitive && last->next->aperture == last->aperture->nextPrimitive)
            last = last->next;
        int drawing = 0, parts = 0;
        bool unknown = false;
        for (GerberObject* part = object;; part = part->next) {
            ++parts;
            drawing += !DrawsNothing(*part->aperture);
            unknown = unknown || part->aperture->shapeType == ApertureShapeType::kUnknown;
            if (part == last) break;
        }
        if (drawing < parts) {
            Unevaluated& entry = unevaluated[std::abs(object->aperture->dCode)];
            if (drawing > 0)
                ++entry.partly;
            else if (object->kind == kObjectFlash)
                ++entry.flashes;
            else
                ++entry.draws;
            entry.unknownPrimitive = entry.unknownPrimitive || unknown;
        }
        object = last->next;
    }
    for (const auto& [code, entry] : unevaluated) {
        const std::string why = entry.unknownPrimitive ? "a macro primitive of a code the format does not define"
                                                       : "no size, or fewer values than it draws with";
        if (entry.flashes + entry.draws > 0)
            warnings.push_back("D" + std::to_string(code) + " draws nothing (" + why +
                               "): " + FlashesAndDraws(entry.flashes, entry.draws) + " of it not evaluated");
        if (entry.partly > 0)
            warnings.push_back("D" + std::to_string(code) + " draws a part of its macro only (" + why +
                               "): " + Counted(entry.partly, "flash", "flashes") + " of it evaluated without the rest");
    }
}

}  // namespace

bool ReadPasteLayer(const std::string& path, MvVCalcBIB::Paths& polygons, std::string& error,
                    std::vector<std::string>* warnings) {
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
    Gerber& gerber = *reader->Layer();
    if (warnings) {
        *warnings = gerber.warnings;
        NameWhatIsNotEvaluated(gerber, *warnings);
    }
    // The tool-path computation leaves out shapes its integer units cannot
    // hold: such a layer is refused rather than evaluated without them.
    const double reach =
        std::max({std::fabs(gerber.minX), std::fabs(gerber.maxX), std::fabs(gerber.minY), std::fabs(gerber.maxY)});
    if (!(reach < LpdStep::kMaxCoordinateDots)) {
        char text[200];
        std::snprintf(text, sizeof text, "%s draws %.1f mm from its origin, beyond the %.0f mm the evaluation holds",
                      path.c_str(), reach * 25.4 / kPasteDotsPerInch,
                      LpdStep::kMaxCoordinateDots * 25.4 / kPasteDotsPerInch);
        error = text;
        return false;
    }
    polygons = UniteDarkArea(*reader->Layer()).polygons;
    return true;
}

}  // namespace StencilReport

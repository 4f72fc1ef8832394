/*
 * Turns one graphic object and its aperture into a flat record of sizes in dots. The object's own
 * fields go into a zeroed record, the aperture's parameters are scaled by shape type, and the
 * layer's single-dot, fixed-size and growth settings then adjust width and height. Line and
 * outline primitives are filled in after that, and mirroring comes last. Each call reads and
 * rewrites the layer's last clear flag, so records must be built in object order for toggled
 * exposures to come out right.
 */
#include "app/gerber/GerberShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureLine.h"
#include "app/gerber/ApertureOutline.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/LayerMirror.h"

namespace {

constexpr double kRadiansPerDegree = (1.0 / 180.0) * 3.141592653589793;

// Exposure of a macro primitive as an exposure-off flag: 2 toggles the
// layer's last clear flag, 1 is on, anything else off.
uint8_t ExposureOff(double exposure, uint8_t lastClear) {
    int32_t e = TruncToInt(exposure);
    // After a record that left the flag at 1 a toggle gives 0 and the primitive draws; after a 0
    // it gives 1 and the primitive erases.
    if (e == 2) return lastClear ? 0 : 1;
    return e == 1 ? 0 : 1;
}

// The hole values of a standard aperture: how many follow its sizes (a
// round hole's diameter, or a rectangular hole's width and height).
void SetHoleValues(GerberShape* record, int count, double first, double second) {
    // Callers pass the parameter count less the shape's own values, so zero or less means no hole
    // and the zeroed fields stay.
    if (count <= 0) return;
    record->innerCount = count;
    record->inner1 = first;
    if (count > 1) record->inner2 = second;
}

}  // namespace

void BuildGerberShape(Gerber& layer, const GerberObject& object, GerberShape* record) {
    // Shapes write only the fields they use, so the rest must start at 0. This also wipes
    // outlinePoints without freeing it, so the record passed in must not own a block.
    std::memset(record, 0, sizeof *record);
    record->a = object.a;
    record->b = object.b;
    record->c = object.c;
    record->d = object.d;
    record->radius = object.radius;
    record->kind = object.kind;
    record->interpolation = object.interpolation;
    record->regionState = object.regionState;
    record->clear = object.clear;
    record->dark = object.dark;
    const Aperture* aperture = object.aperture;
    if (!aperture) {
        record->primitiveCode = -1;
        record->shapeType = ApertureShapeType::kNoAperture;
    } else {
        record->primitiveCode = aperture->primitiveCode;
        record->shapeType = aperture->shapeType;
        record->dCode = aperture->dCode;
        const double s = aperture->dotsPerUnit;
        const int count = aperture->ParameterCount();
        auto p = [aperture](int k) { return aperture->Parameter(k); };
        switch (aperture->shapeType) {
            case ApertureShapeType::kCircle:
                record->width = record->height = p(0) * s;
                // The diameter takes one parameter, so a count of 2 leaves one hole value and a
                // count of 3 leaves two. Both are read in any case; SetHoleValues stores only what
                // the count covers.
                SetHoleValues(record, count - 1, p(1) * s, p(2) * s);
                break;
            case ApertureShapeType::kObround:
                record->width = p(0) * s;
                record->height = p(1) * s;
                SetHoleValues(record, count - 2, p(2) * s, p(3) * s);
                break;
            case ApertureShapeType::kMacroCircle:
                record->width = record->height = p(1) * s;
                record->offsetX = p(2) * s;
                // Y offsets change sign here and in the other macro shapes: 0.5 at 1000 dots per
                // unit becomes -500.
                record->offsetY = -p(3) * s;
                record->exposureOff = ExposureOff(p(0), layer.lastClear);
                break;
            case ApertureShapeType::kThermal:
                record->width = record->height = p(2) * s;
                record->offsetX = p(0) * s;
                record->offsetY = -p(1) * s;
                record->radius = p(2) * s;
                record->inner1 = p(3) * s;
                // Half the difference of the outer and inner diameters: 100 and 80 dots give a
                // ring 10 wide.
                record->inner2 = (p(2) * s - p(3) * s) / 2;
                record->cornerX[0] = p(4) * s;
                record->vertices = 4;
                record->rotation = p(5);
                break;
            case ApertureShapeType::kPolygon:
                record->width = record->height = p(0) * s;
                record->radius = p(0) * s;
                record->vertices = std::clamp(TruncToInt(p(1)), 3, 100);
                record->rotation = count > 2 ? p(2) * kRadiansPerDegree : 0.0;
                // The rotation holds the third place, so a polygon with a hole must give it, even
                // as 0.
                SetHoleValues(record, count - 3, p(3) * s, p(4) * s);
                break;
            case ApertureShapeType::kRectangle:
                // Width and height, then the hole as for the other
                // standard shapes.
                record->width = p(0) * s;
                // A lone parameter makes a square; count - 2 is then -1 and no hole is set.
                record->height = (count == 1 ? p(0) : p(1)) * s;
                SetHoleValues(record, count - 2, p(2) * s, p(3) * s);
                break;
            case ApertureShapeType::kMacroPolygon:
                record->width = record->height = p(4) * s;
                record->offsetX = p(2) * s;
                record->offsetY = -p(3) * s;
                record->exposureOff = ExposureOff(p(0), layer.lastClear);
                record->radius = p(4) * s;
                record->vertices = std::clamp(TruncToInt(p(1)), 3, 100);
                record->rotation = count > 5 ? p(5) * kRadiansPerDegree : 0.0;
                break;
            case ApertureShapeType::kMoire:
                record->width = record->height = p(2) * s;
                record->offsetX = p(0) * s;
                record->offsetY = -p(1) * s;
                record->radius = p(2) * s;
                record->inner1 = p(3) * s;
                record->inner2 = p(4) * s;
                record->vertices = TruncToInt(p(5));
                record->cornerX[0] = p(6) * s;
                record->cornerY[0] = p(7) * s;
                record->rotation = p(8);
                break;
            // These types have no parameter layout of their own here, so the count alone picks
            // one; with none or more than four, width and height stay 0.
            case ApertureShapeType::kNoAperture:
            case ApertureShapeType::kUnknown:
            case ApertureShapeType::kOutline:
            case ApertureShapeType::kLine:
                // Outlines, line primitives and unknown codes.
                if (count == 1) {
                    record->width = record->height = p(0) * s;
                } else if (count == 2 || count == 3) {
                    record->width = p(0) * s;
                    record->height = p(1) * s;
                } else if (count == 4) {
                    record->width = record->height = p(1) * s;
                    record->offsetX = p(2) * s;
                    record->offsetY = -p(3) * s;
                }
                if (count == 3) {
                    record->innerCount = 1;
                    record->inner1 = p(2) * s;
                }
                break;
        }
        // Overrides the sizes set by the switch for any shape type; offsets, holes and radius stay
        // as they are.
        if (layer.singleDot) record->width = record->height = 0.00025 * s + layer.growth;
    }
    if (layer.fixedSize) {
        record->width = record->height = layer.growth;
    } else if (record->width != 0.0 && record->height != 0.0) {
        // Growth applies only when both sizes are nonzero, so a record without an aperture does
        // not gain a size: 10 x 20 grown by 2 becomes 12 x 22, while 0 x 0 stays.
        record->width += layer.growth;
        record->height += layer.growth;
    }
    if (aperture &&
        (aperture->shapeType == ApertureShapeType::kLine || aperture->shapeType == ApertureShapeType::kOutline)) {
        // The flag still holds the exposure of the record before, as it is rewritten only further
        // down.
        record->exposureOff = ExposureOff(aperture->Parameter(0), layer.lastClear);
        if (aperture->shapeType == ApertureShapeType::kLine) {
            if (auto* line = dynamic_cast<const ap_base_Line*>(aperture)) line->FillShape(record);
        } else {
            if (auto* outline = dynamic_cast<const apOutline*>(aperture)) outline->FillShape(record);
        }
    }
    // Primitives with an exposure toggle against the exposure of the record
    // before; other records pass on their polarity.
    const bool hasExposure = aperture && (aperture->shapeType == ApertureShapeType::kMacroCircle ||
                                          aperture->shapeType == ApertureShapeType::kMacroPolygon ||
                                          aperture->shapeType == ApertureShapeType::kLine ||
                                          aperture->shapeType == ApertureShapeType::kOutline);
    // The next toggle starts from this value: exposures 1, 2, 2 in a row give the flags 0, 1, 0.
    layer.lastClear = hasExposure ? record->exposureOff : record->clear;
    // Built as in an unmirrored layer, then mirrored as the layer is.
    LayerMirror{layer.mirrorXCopy != 0, layer.mirrorYCopy != 0}.Apply(*record);
}

#include "app/gerber/LoadTransform.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureOrbround.h"
#include "app/gerber/AperturePolygon.h"
#include "app/gerber/ApertureRectangle.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/Gerber.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// (x, y) turned counter-clockwise by the angle in degrees.
void Turn(double& x, double& y, double degrees) {
    if (degrees == 0) return;
    const double c = std::cos(degrees * kRadiansPerDegree);
    const double s = std::sin(degrees * kRadiansPerDegree);
    const double turned = x * c - y * s;
    y = x * s + y * c;
    x = turned;
}

// 0 to 3 for an angle of whole quarter turns, -1 for any other.
int QuarterTurns(double degrees) {
    const double quarters = degrees / 90;
    if (!(std::fabs(quarters) < 1e12)) return -1;
    const double whole = std::round(quarters);
    if (std::fabs(quarters - whole) > 1e-9) return -1;
    return static_cast<int>((static_cast<long long>(whole) % 4 + 4) % 4);
}

// The orientation, in degrees, of a shape whose own axis at `degrees` is an
// axis of its symmetry (a regular polygon's first vertex): mirrored, then
// turned.
double PolygonOrientation(double degrees, const LoadTransform& load) {
    const double mirrored = load.mirrorX   ? 180 + (load.mirrorY ? degrees : -degrees)
                            : load.mirrorY ? -degrees
                                           : degrees;
    return mirrored + load.rotationDegrees;
}

// The orientation of a shape symmetric about two perpendicular axes of its
// own (a rectangle, a thermal, a moire): mirroring reverses it.
double CrossOrientation(double degrees, const LoadTransform& load) {
    return (load.Reverses() ? -degrees : degrees) + load.rotationDegrees;
}

struct Primitive {
    int code;
    std::vector<double> values;
};

// What the layer gave the aperture a copy is made from.
void Adopt(Aperture& made, const Aperture& from, int dCode) {
    made.definitionText = from.definitionText;
    made.definitionLine = from.definitionLine;
    made.growth = from.growth;
    made.dotsPerUnit = from.dotsPerUnit;
    made.macroName = from.macroName;
    made.dCode = dCode;
}

// A chain of macro primitives as a macro instance is: the first carries
// the D code, the others -1.
Aperture* MakeChain(Gerber& layer, const Aperture& from, const std::vector<Primitive>& parts) {
    Aperture* first = nullptr;
    Aperture* previous = nullptr;
    for (const Primitive& part : parts) {
        if (!layer.ApertureRoomLeft()) return nullptr;
        Aperture* made = layer.NewMacroPrimitive(part.code);
        made->primitiveCode = part.code;
        made->SetParameters(part.values.data(), static_cast<int>(part.values.size()));
        Adopt(*made, from, previous ? -1 : std::abs(from.dCode));
        (previous ? previous->nextPrimitive : first) = made;
        previous = made;
    }
    return first;
}

template <class T>
Aperture* MakeStandard(Gerber& layer, const Aperture& from, const std::vector<double>& values) {
    if (!layer.ApertureRoomLeft()) return nullptr;
    T* made = layer.NewAperture<T>();
    made->SetParameters(values.data(), static_cast<int>(values.size()));
    Adopt(*made, from, from.dCode);
    return made;
}

// One macro primitive transformed, as this reader draws its parameters: a
// circle's and an outline's points, a line's ends and a centre line's
// centre turn with the primitive's rotation about the macro's origin; a
// polygon, a moire and a thermal turn about their own centre.  A primitive
// with fewer values than it draws with stays as it is.
Primitive TransformPrimitive(const Aperture& primitive, const LoadTransform& load) {
    const std::vector<double>& v = primitive.parameters;
    const int code = primitive.primitiveCode;
    auto at = [&](size_t k) { return k < v.size() ? v[k] : 0.0; };
    const double s = load.scale;
    switch (code) {
        case 1: {
            if (v.size() < 4) break;
            double x = at(2), y = at(3);
            load.Apply(x, y);
            return {1, {at(0), s * at(1), x, y}};
        }
        case 2:
        case 20: {
            if (v.size() < 6) break;
            double xs = at(2), ys = at(3), xe = at(4), ye = at(5);
            Turn(xs, ys, at(6));
            Turn(xe, ye, at(6));
            load.Apply(xs, ys);
            load.Apply(xe, ye);
            return {20, {at(0), s * at(1), xs, ys, xe, ye, 0}};
        }
        case 21:
        case 22: {
            if (v.size() < 6) break;
            const double w = at(1), h = at(2);
            double cx = at(3) + (code == 22 ? w / 2 : 0), cy = at(4) + (code == 22 ? h / 2 : 0);
            Turn(cx, cy, at(5));
            load.Apply(cx, cy);
            const double orientation = CrossOrientation(at(5), load);
            Turn(cx, cy, -orientation);
            return {21, {at(0), s * w, s * h, cx, cy, orientation}};
        }
        case 4: {
            const int vertices = TruncToInt(at(1));
            if (vertices < 0 || v.size() < 2 * static_cast<size_t>(vertices) + 4) break;
            std::vector<double> values = {at(0), at(1)};
            for (int i = 0; i <= vertices; ++i) {
                double x = at(2 + 2 * static_cast<size_t>(i)), y = at(3 + 2 * static_cast<size_t>(i));
                Turn(x, y, at(2 * static_cast<size_t>(vertices) + 4));
                load.Apply(x, y);
                values.push_back(x);
                values.push_back(y);
            }
            values.push_back(0);
            return {4, std::move(values)};
        }
        case 5: {
            if (v.size() < 5) break;
            double x = at(2), y = at(3);
            load.Apply(x, y);
            return {5, {at(0), at(1), x, y, s * at(4), PolygonOrientation(at(5), load)}};
        }
        case 6: {
            if (v.size() < 8) break;
            double x = at(0), y = at(1);
            load.Apply(x, y);
            return {
                6, {x, y, s * at(2), s * at(3), s * at(4), at(5), s * at(6), s * at(7), CrossOrientation(at(8), load)}};
        }
        case 7: {
            if (v.size() < 5) break;
            double x = at(0), y = at(1);
            load.Apply(x, y);
            return {7, {x, y, s * at(2), s * at(3), s * at(4), CrossOrientation(at(5), load)}};
        }
        default:
            break;
    }
    return {code, v};
}

// The values of a standard shape transformed, as a shape of its kind
// holds them (its sizes, then its hole: one value round, two a
// rectangle); false when its kind cannot hold the turned shape.
bool TransformStandard(const Aperture& aperture, const LoadTransform& load, std::vector<double>& values) {
    const ApertureShapeType shape = aperture.shapeType;
    const int holeIndex = StandardHoleIndex(shape);
    if (holeIndex < 0) return false;
    const size_t hole = static_cast<size_t>(holeIndex);
    values = aperture.parameters;
    const int quarters = QuarterTurns(load.rotationDegrees);
    auto swapIfTurned = [&](size_t a, size_t b) {
        if (values.size() > b && quarters % 2 == 1) std::swap(values[a], values[b]);
    };
    // A rectangle turns by quarter turns only; an obround too unless its
    // sides are equal (a circle).
    const bool round = shape == ApertureShapeType::kObround && values.size() >= 2 && values[0] == values[1];
    if (shape == ApertureShapeType::kRectangle || shape == ApertureShapeType::kObround) {
        if (quarters < 0 && !round) return false;
        swapIfTurned(0, 1);
    }
    if (shape == ApertureShapeType::kPolygon) {
        if (values.size() < 3) values.resize(3, 0.0);
        values[2] = PolygonOrientation(values[2], load);
    }
    // A rectangular hole turns with the shape.
    if (values.size() > hole + 1 && quarters < 0) return false;
    swapIfTurned(hole, hole + 1);
    for (size_t k = 0; k < values.size(); ++k)
        if (!(shape == ApertureShapeType::kPolygon && (k == 1 || k == 2))) values[k] *= load.scale;
    return true;
}

// A standard shape turned by an angle its kind does not hold, as the
// primitives that draw it: the shape, then its hole drawn clear.
std::vector<Primitive> StandardAsPrimitives(const Aperture& aperture, const LoadTransform& load) {
    const ApertureShapeType shape = aperture.shapeType;
    const int holeIndex = StandardHoleIndex(shape);
    if (holeIndex < 0) return {};
    const size_t hole = static_cast<size_t>(holeIndex);
    auto at = [&](size_t k) { return k < aperture.parameters.size() ? aperture.parameters[k] : 0.0; };
    const double s = load.scale;
    const double turn = load.rotationDegrees;
    std::vector<Primitive> parts;
    if (shape == ApertureShapeType::kCircle) {
        parts.push_back({1, {1, s * at(0), 0, 0}});
    } else if (shape == ApertureShapeType::kRectangle) {
        // One size is a square's.
        parts.push_back({21, {1, s * at(0), s * (aperture.parameters.size() == 1 ? at(0) : at(1)), 0, 0, turn}});
    } else if (shape == ApertureShapeType::kObround) {
        // The straight part between two round ends on the long axis.
        const bool wide = at(0) >= at(1);
        const double length = s * std::fabs(at(0) - at(1)), thickness = s * std::fmin(at(0), at(1));
        double x = wide ? length / 2 : 0, y = wide ? 0 : length / 2;
        Turn(x, y, turn);
        parts.push_back({21, {1, wide ? length : thickness, wide ? thickness : length, 0, 0, turn}});
        parts.push_back({1, {1, thickness, x, y}});
        parts.push_back({1, {1, thickness, -x, -y}});
    } else {
        parts.push_back({5, {1, at(1), 0, 0, s * at(0), PolygonOrientation(at(2), load)}});
    }
    if (aperture.parameters.size() == hole + 1) parts.push_back({1, {0, s * at(hole), 0, 0}});
    if (aperture.parameters.size() > hole + 1) parts.push_back({21, {0, s * at(hole), s * at(hole + 1), 0, 0, turn}});
    return parts;
}

Aperture* Transform(Gerber& layer, const Aperture& aperture, const LoadTransform& load) {
    if (aperture.primitiveCode != 0) {
        std::vector<Primitive> parts;
        for (const Aperture* primitive = &aperture; primitive; primitive = primitive->nextPrimitive)
            parts.push_back(TransformPrimitive(*primitive, load));
        return MakeChain(layer, aperture, parts);
    }
    std::vector<double> values;
    if (TransformStandard(aperture, load, values)) {
        const ApertureShapeType shape = aperture.shapeType;
        if (shape == ApertureShapeType::kCircle) return MakeStandard<apCircle>(layer, aperture, values);
        if (shape == ApertureShapeType::kRectangle) return MakeStandard<apRectangle>(layer, aperture, values);
        if (shape == ApertureShapeType::kObround) return MakeStandard<apOrbround>(layer, aperture, values);
        return MakeStandard<apRegularPolygon>(layer, aperture, values);
    }
    const std::vector<Primitive> parts = StandardAsPrimitives(aperture, load);
    return parts.empty() ? nullptr : MakeChain(layer, aperture, parts);
}

}  // namespace

bool LoadTransform::Identity() const {
    return !mirrorX && !mirrorY && scale == 1.0 && (rotationDegrees == 0.0 || std::fmod(rotationDegrees, 360.0) == 0.0);
}

void LoadTransform::Apply(double& x, double& y) const {
    if (mirrorX) x = -x;
    if (mirrorY) y = -y;
    x *= scale;
    y *= scale;
    Turn(x, y, rotationDegrees);
}

Aperture* ApertureUnderLoad(Gerber& layer, LoadedApertures& made, Aperture* aperture, const LoadTransform& load,
                            bool stroke) {
    if (!aperture || load.Identity()) return aperture;
    const auto key = std::make_tuple(static_cast<const Aperture*>(aperture), load.mirrorX, load.mirrorY, load.scale,
                                     load.rotationDegrees);
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, Transform(layer, *aperture, load)).first;
    // A stroke sweeps a standard shape only.
    return stroke && found->second && found->second->primitiveCode != 0 ? nullptr : found->second;
}

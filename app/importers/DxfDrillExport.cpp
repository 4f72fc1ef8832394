// A DXF drawing's chosen circles as an Excellon drill file (one tool per
// diameter) and its engraving layers as a vector program: "U" pen-up marks
// and coordinate lines, in inches from the drawing's lower-left corner.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/ProgramClock.h"
#include "app/importers/DxfDrawing.h"
#include "app/importers/DxfNesting.h"
#include "app/writers/ExcellonWriter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// snprintf returns the length the full line would have had, so the count is capped at the 127
// characters the buffer can hold; a negative result adds nothing.
void AddLine(std::string& text, const char* format, double a, double b) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, format, a, b);
    if (n > 0) text.append(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

// Steps of a path of the given length in inches: one per 0.002 inch, 10 to 1000.
int Steps(double lengthInch) {
    // A path of 0.105 inch gets 52 steps, one of 0.004 inch is raised from 2 to 10, and one of 3
    // inches is cut from 1500 to 1000. A length that is not finite takes 10, since converting it
    // to int would be undefined.
    const double n = std::floor(lengthInch / 0.002);
    return static_cast<int>(std::clamp(std::isfinite(n) ? n : 10.0, 10.0, 1000.0));
}

bool Write(const std::string& path, const std::string& text) {
    // The size is passed on as an int, so a text too long for one is refused before the cast can
    // change its value.
    if (text.size() >= static_cast<size_t>(INT32_MAX)) return false;
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}

}  // namespace

bool DXF_CClass::ExportExcellon(const std::string& path, const DxfHoleTable& holes, int side) {
    std::set<int64_t> diameters;
    // The table is keyed by layer and radius; the set folds equal radii on different layers into
    // one, so they share a tool.
    for (const auto& [key, selection] : holes) diameters.insert(key.radius);
    const double factor = UnitFactor();
    // The extents are read as they stand: Measure must have run before, unless the drawing's own
    // origin is kept.
    const double originX = useOrigin ? 0 : extents.minX, originY = useOrigin ? 0 : extents.minY;
    // Tool numbers from 1 unpadded, diameters and hits in inches to 0.0001.
    constexpr ExcellonTextForm kDrillForm{"\r\n", false, false, 4, {4}};
    std::string text;
    ExcellonLines lines(text, kDrillForm);
    lines.Header({"INCH,LZ", "VER,1", "FMAT,2"});
    std::vector<int64_t> tools;
    for (const auto& [key, record] : holesByRadius) {
        if (!diameters.count(key)) continue;
        // A key's place in this list plus one is its tool number, and the map hands the keys over
        // in ascending order, so the smallest radius gets tool 1. The side is not looked at here:
        // exports of one table for side 1 and side 2 number their tools alike.
        tools.push_back(key);
        lines.DefineTool(static_cast<int>(tools.size()), 2 * record.radius * factor);
    }
    if (!tools.empty()) lines.EndHeader();
    for (size_t t = 0; t < tools.size(); ++t) {
        lines.SelectTool(static_cast<int>(t + 1));
        for (const DxfEntity& entity : entities)
            for (const DxfPrimitive& p : entity.primitives) {
                if (p.kind != DxfKind::Circle || DxfRadiusKey(p.radius) != tools[t]) continue;
                // The tool stands for a radius on whatever layer, so the layer is checked here: a
                // circle of the same size on a layer that was not chosen is passed over.
                const auto found = holes.find(DxfHoleKey{p.layer, tools[t]});
                if (found == holes.end()) continue;
                // A hole with mask 3 passes for side 1 and for side 2; one with mask 1 is left out
                // for side 2.
                if (side != 0 && !(found->second.sideMask & side)) continue;
                // Copies from block insertions keep the block's coordinates and carry their
                // position in the placement, so the raw centre would put them all on one spot.
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                lines.Hole((c.x - originX) * factor, (c.y - originY) * factor);
            }
    }
    lines.End();
    return Write(path, text);
}

bool DXF_CClass::ExportVectorProgram(const std::string& path, const DxfLayerTable& layers, const DxfHoleTable& drill,
                                     const DxfHoleTable& countersink, bool millProgram) {
    const uint32_t start = GetTicks2ms();
    DxfOutlineOptions options;
    options.sampleArcs = false;
    options.bothWays = false;
    std::vector<int> members;
    size_t outlinePoints = 0;
    std::vector<DxfOutline> outlines =
        DxfEntityOutlines(entities, millProgram, layers, drill, countersink, options, members, outlinePoints);
    DxfNestOutlines(outlines, false);

    const double factor = UnitFactor();
    const double originX = useOrigin ? 0 : extents.minX, originY = useOrigin ? 0 : extents.minY;
    std::string text;
    long written = 0;
    bool stroke = true;
    // Writes the pen-up mark ahead of a point whenever a new stroke is due, then clears the flag
    // so that the points after it are joined by lines.
    auto point = [&](double x, double y) {
        if (stroke) text += "U\r\n";
        stroke = false;
        AddLine(text, "X%.5fY%.5f\r\n", (x - originX) * factor, (y - originY) * factor);
    };
    for (int index : DxfWritingOrder(outlines, members)) {
        const DxfEntity& entity = entities[static_cast<size_t>(index)];
        stroke = true;
        for (const DxfPrimitive& p : entity.primitives) {
            // A primitive on a layer that was not chosen leaves a gap: the next point starts with
            // the pen up instead of being joined across it.
            if (!DxfOnLayer(p, layers)) {
                stroke = true;
                continue;
            }
            if (p.kind == DxfKind::Vertex) {
                const DxfPoint q = TransformPoint(p.p, entity.placement);
                point(q.x, q.y);
                ++written;
            } else if (p.kind == DxfKind::Arc) {
                const DxfPoint s = StartOf(p, entity.placement), e = EndOf(p, entity.placement);
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                point(s.x, s.y);
                const double r = std::hypot(c.x - s.x, c.y - s.y);
                // These angles are mirrored: the point for angle a is (c.x - r cos a, c.y + r sin
                // a), so a growing angle runs clockwise. The loop below must use the same signs.
                const double a0 = -std::atan2(c.y - s.y, c.x - s.x), a1 = -std::atan2(c.y - e.y, c.x - e.x);
                double sweep = a1 - a0;
                // Brings the sweep to the arc's direction, negative for counter-clockwise. From
                // (1,0) to (0,1) about the origin, a0 is -pi and a1 is pi/2; the difference of 3/2
                // pi becomes -pi/2, the quarter turn.
                if (p.ccw && sweep > 0) sweep -= 2 * kPi;
                if (!p.ccw && sweep < 0) sweep += 2 * kPi;
                const int n = Steps(std::fabs(sweep) * r * factor);
                for (int k = 0; k <= n; ++k) {
                    const double a = a0 + k * sweep / n;
                    point(c.x - r * std::cos(a), c.y + r * std::sin(a));
                }
                ++written;
            } else if (!DxfIsHole(p, drill, countersink)) {
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                stroke = true;
                const int n = Steps(2 * kPi * p.radius * factor);
                point(c.x + p.radius, c.y);
                for (int k = 0; k <= n; ++k) {
                    // Runs clockwise from the rightmost point, at -pi, round to the same point at
                    // pi, which closes the circle. The radius needs no placement, as that merely
                    // turns and moves.
                    const double a = -kPi + k * 2 * kPi / n;
                    point(c.x - p.radius * std::cos(a), c.y + p.radius * std::sin(a));
                }
                ++written;
            }
        }
    }
    // When no primitive was written the file is not touched and the result is false.
    const bool ok = written > 0 && Write(path, text);
    DebugPrintf("DXF->export_PNC %s %ims (%ivertex, %ibytes)\r\n", path.c_str(),
                static_cast<int>((GetTicks2ms() - start) * 2), static_cast<int>(outlinePoints),
                static_cast<int>(text.size()));
    return ok;
}

// A DXF drawing's chosen layers as one RS-274X Gerber file in inches: paths
// stroked with a 0.001-inch round aperture; for mill programs, closed
// contours become regions whose polarity alternates with their nesting
// depth, on a negative image unless the positive variant is asked for.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/ProgramClock.h"
#include "app/importers/DxfDrawing.h"
#include "app/importers/DxfNesting.h"

namespace {

// A position in the file's integer units, 10^-digits inch. Queue compares such points exactly, so
// two points that round to the same integers count as one.
struct IntPoint {
    long long x = 0, y = 0;
    bool operator==(const IntPoint&) const = default;
};

class GerberText {
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n > 0) text.append(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
    }
    void Draw(const IntPoint& p) { Add("X%lldY%lldD01*\r\n", p.x, p.y); }

    // Draw points through a three-point window that drops points on or
    // very near the line through their neighbours.
    void Queue(const IntPoint& p) {
        // A repeated point would give a segment of length zero and push a useful neighbour out of
        // the window.
        if (!window_.empty() && window_.back() == p) return;
        window_.push_back(p);
        if (window_.size() < 3) return;
        const IntPoint p0 = window_[0], p1 = window_[1], p2 = window_[2];
        const double d1x = static_cast<double>(p1.x - p0.x), d1y = static_cast<double>(p1.y - p0.y);
        const double d2x = static_cast<double>(p2.x - p1.x), d2y = static_cast<double>(p2.y - p1.y);
        const double l1 = d1x * d1x + d1y * d1y, l2 = d2x * d2x + d2y * d2y;
        bool keep = false;
        // Equal steps put the middle point exactly halfway, so it can go; so can one whose two
        // squared segment lengths add up to 64 or less.
        if (!(d1x == d2x && d1y == d2y) && l1 + l2 > 64) {
            const double bx = static_cast<double>(p2.x - p0.x), by = static_cast<double>(p2.y - p0.y);
            const double base = bx * bx + by * by;
            double e2;
            if (base <= 1e-32) {
                // The path came back to its start, so there is no line to measure from; the
                // squared distance out to the middle point is taken instead.
                e2 = l1;
            } else {
                const double cross = d1x * by - d1y * bx;
                e2 = cross * cross / base;
            }
            // e2 is the squared distance of p1 from the line p0-p2. With a segment of 100 units or
            // more, 0.01 unit is enough to keep p1; otherwise it takes more than half a unit. For
            // (0,0), (10,1), (21,2) e2 is 1/445, about 0.002, and the middle point is dropped.
            keep = e2 > 0.0001 && (l1 >= 10000 || l2 >= 10000 || e2 > 0.25);
        }
        if (keep) {
            Draw(p0);
            window_ = {p1, p2};
        } else {
            window_ = {p0, p2};
        }
    }
    // Up to two points wait in the window, so this must run before anything else is written that
    // has to follow them: an arc, a move or the end of a region.
    void Flush() {
        for (const IntPoint& p : window_) Draw(p);
        window_.clear();
    }

    std::string text;

private:
    std::vector<IntPoint> window_;
};

}  // namespace

bool DXF_CClass::ExportGerber(const std::string& path, const DxfLayerTable& layers, const DxfHoleTable& drill,
                              const DxfHoleTable& countersink, bool millProgram, bool positive, bool info) {
    const uint32_t start = GetTicks2ms();
    const bool openToo = millProgram || info;
    DxfOutlineOptions options;
    options.arcScale = previewScale;
    std::vector<int> members;
    size_t outlinePoints = 0;
    std::vector<DxfOutline> outlines =
        DxfEntityOutlines(entities, openToo, layers, drill, countersink, options, members, outlinePoints);
    const int deepest = DxfNestOutlines(outlines, true);

    const double factor = UnitFactor();
    int digits = 8;
    double scale = 0;
    for (;; --digits) {
        scale = std::pow(10.0, digits) * factor;
        const double largest = std::max({std::fabs(extents.minX), std::fabs(extents.maxX), std::fabs(extents.minY),
                                          std::fabs(extents.maxY)});
        // Drops decimals until the largest coordinate fits below 21474836.47, but never under 3.
        // With inches and an extent of 10, 8 digits give 1e9 and 7 give 1e8; 6 give 1e7, which
        // fits. Coordinates count as they lie in the drawing, before the origin is taken off.
        if (digits == 3 || !(largest * scale >= 21474836.47)) break;
    }
    const double originX = useOrigin ? 0 : extents.minX, originY = useOrigin ? 0 : extents.minY;
    auto toInt = [](double v) {
        const double r = std::floor(v + 0.5);
        // The clamp keeps huge values inside the range where the conversion to an integer is
        // defined.
        return static_cast<long long>(std::clamp(r, -9.0e15, 9.0e15));
    };
    auto at = [&](const DxfPoint& p) { return IntPoint{toInt((p.x - originX) * scale), toInt((p.y - originY) * scale)}; };

    GerberText out;
    out.Add("G04 %s RS274X GERBER FILE*\r\n", "Mivra");
    out.Add("%%FSLAX%i%iY%i%i*%%\r\n", digits, digits, digits, digits);
    out.Add("%%MOIN*%%\r\n");
    out.Add("%%ADD11C,0.0010*%%\r\n");
    if (millProgram && !positive) out.Add("%%IPNEG*%%\r\n");
    out.Add("G54D11*\r\n");
    out.Add("G%i*\r\n", 75);
    int mode = 75;
    long written = 0;

    // A clear region erases just what stands before it in the file, so the order of the entities
    // is part of the result.
    for (int index : DxfWritingOrder(outlines, members)) {
        const DxfEntity& entity = entities[static_cast<size_t>(index)];
        const bool regions = millProgram && entity.closed;
        bool regionOpen = false, brk = true;
        // Called when a primitive is about to be written, so an entity whose primitives are all
        // skipped leaves no empty G36/G37 pair. Even depths are dark and odd ones clear; without
        // nesting no polarity is written.
        auto openRegion = [&] {
            if (!regions || regionOpen) return;
            if (deepest > 0) out.Add(outlines[static_cast<size_t>(index)].depth % 2 ? "%%LPC*%%\r\n" : "%%LPD*%%\r\n");
            out.Add("G36*\r\n");
            regionOpen = true;
        };
        auto linear = [&] {
            // Written without an end mark: the coordinates that follow complete the command.
            if (mode != 1) out.Add("G0%i", 1);
            mode = 1;
        };
        for (const DxfPrimitive& p : entity.primitives) {
            if (!DxfOnLayer(p, layers)) {
                out.Flush();
                brk = true;
                continue;
            }
            if (p.kind == DxfKind::Vertex) {
                openRegion();
                linear();
                const IntPoint q = at(TransformPoint(p.p, entity.placement));
                if (brk) out.Add("X%lldY%lldD02*\r\n", q.x, q.y);
                brk = false;
                // The start point is queued as well as moved to, so an entity of a single vertex
                // still gets a draw command at its place.
                out.Queue(q);
                ++written;
            } else if (p.kind == DxfKind::Arc) {
                // Points still waiting belong to straight segments and must go out before the mode
                // changes to an arc.
                out.Flush();
                openRegion();
                linear();
                const DxfPoint s = StartOf(p, entity.placement), e = EndOf(p, entity.placement);
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                const IntPoint qs = at(s), qe = at(e);
                if (brk) out.Add("X%lldY%lldD02*\r\n", qs.x, qs.y);
                brk = false;
                // Joins the path to the arc's start with a straight line, of length zero when it
                // is already there.
                out.Draw(qs);
                mode = p.ccw ? 3 : 2;
                out.Add("G0%i", mode);
                out.Add("X%lldY%lld", qe.x, qe.y);
                out.Add("I%lldJ%lldD01*\r\n", toInt((c.x - s.x) * scale), toInt((c.y - s.y) * scale));
                ++written;
            } else if (!DxfIsHole(p, drill, countersink)) {
                out.Flush();
                openRegion();
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                const IntPoint q = at({c.x + p.radius, c.y, c.z});
                out.Add("G0%i", 1);
                out.Add("X%lldY%lldD02*\r\n", q.x, q.y);
                out.Add("G0%i", 2);
                out.Add("X%lldY%lld", q.x, q.y);
                out.Add("I%lldJ%iD01*\r\n", toInt(-p.radius * scale), 0);
                mode = 2;
                brk = true;
                ++written;
            }
        }
        // Empties the window inside the region, before G37, and keeps this entity's points from
        // being joined with the next one's.
        out.Flush();
        if (regionOpen) out.Add("G37*\r\n");
    }
    out.Add("M00*\r\n");
    bool ok = false;
    if (written > 0 && out.text.size() < static_cast<size_t>(INT32_MAX))
        ok = WriteWholeFile(path.c_str(), out.text.data(), static_cast<int>(out.text.size()));
    DebugPrintf("DXF->export_gerber %s %ims (%ivertex, %ibytes)\r\n", path.c_str(),
                static_cast<int>((GetTicks2ms() - start) * 2), static_cast<int>(outlinePoints),
                static_cast<int>(out.text.size()));
    return ok;
}

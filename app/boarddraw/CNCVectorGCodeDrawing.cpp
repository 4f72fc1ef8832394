// The path of a layer's loaded G-code program on the board canvas: record
// points (inches) placed as the writers place them, then mapped with the
// layer's view transform.

#include "app/core/ColorMap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"
#include "app/machine/ArcPoints.h"
#include "app/machine/TGCode.h"

namespace {

struct ScreenPoint {
    double x, y;
};

}  // namespace

void CNCVector::DrawGCodeRecords() {
    const TGCode* program = LoadedProgram;
    if (!program || !program->Records()) return;
    // Record points to canvas pixels: inches to dots, turned about the
    // layer's centre, then the view transform (which adds the position).
    auto screen = [&](double xInch, double yInch) {
        double x = xInch * Resolution, y = yInch * Resolution;
        if (Rotated) TurnPoint(&x, &y, RotCentre2X - PositionX, RotCentre2Y - PositionY);
        return ScreenPoint{ElementScreenX(x), ElementScreenY(y)};
    };
    const ColorWord traverse = ColorMap[kColorTraverse].color;
    const ColorWord feed = ColorMap[kColorFeed].color;
    CanvasSetPenWidth(0);
    bool started = false;
    auto lineTo = [&](const ScreenPoint& p, ColorWord color) {
        CanvasSetPenColor(color);
        if (started)
            CanvasAddPoint(ScreenTrunc(p.x), ScreenTrunc(p.y));
        else
            CanvasStartPolyline(ScreenTrunc(p.x), ScreenTrunc(p.y));
        started = true;
    };
    auto moveTo = [&](const ScreenPoint& p) {
        CanvasStartPolyline(ScreenTrunc(p.x), ScreenTrunc(p.y));
        started = true;
    };

    // Where the last move ended (inches): arcs outside the XY plane start
    // their third axis there.
    double atX = 0, atY = 0, atZ = 0;
    CanonRecordList& records = *program->Records();
    records.Lock();
    for (int i = 0; i < records.Count(); ++i) {
        CanonRecord r;
        if (!records.GetAt(i, &r)) break;
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID: {
                atX = r.D0, atY = r.D1, atZ = r.D2;
                const bool inside =
                    r.D0 >= program->minX && r.D0 <= program->maxX && r.D1 >= program->minY && r.D1 <= program->maxY;
                if (BoardView.CncModeActive && inside)
                    lineTo(screen(r.D0, r.D1), traverse);
                else
                    moveTo(screen(r.D0, r.D1));
                break;
            }
            case CANON_STRAIGHT_FEED:
                atX = r.D0, atY = r.D1, atZ = r.D2;
                lineTo(screen(r.D0, r.D1), feed);
                break;
            case CANON_ARC_FEED_LINE:
                atX = r.D2, atY = r.D3, atZ = r.D4;
                moveTo(screen(r.D0, r.D1));
                lineTo(screen(r.D2, r.D3), feed);
                break;
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ: {
                // Seen from above: the arc's points, half a dot apart at most.
                double first, second, third;
                XyzToArcPlane(r.Code, atX, atY, atZ, &first, &second, &third);
                for (const ArcPoint& p : ArcPoints(r, third, Resolution > 0 ? 0.5 / Resolution : 0.001))
                    lineTo(screen(p.x, p.y), feed);
                ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &atX, &atY, &atZ);
                break;
            }
            case CANON_ARC_FEED: {
                atX = r.D2, atY = r.D3, atZ = r.D6;
                const ScreenPoint s = screen(r.D0, r.D1), e = screen(r.D2, r.D3), c = screen(r.D4, r.D5);
                CanvasSetPenColor(feed);
                // A flipped view turns the arc the other way on the screen;
                // the direction and both ends fix the arc, large or not.
                const bool counterClockwise = (Mirrored ? -r.I1 : r.I1) >= 1;
                if (counterClockwise)
                    CanvasArc(true, s.x, s.y, e.x, e.y, c.x, c.y);
                else
                    CanvasArc(false, e.x, e.y, s.x, s.y, c.x, c.y);
                started = true;
                break;
            }
            default:
                break;
        }
    }
    records.Unlock();
    EndCanvasDrawing();
}

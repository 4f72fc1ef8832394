#include <cmath>
#include <numbers>
#include <string>

#include "app/geometry/CNCVector.h"
#include "app/machine/ArcPoints.h"
#include "app/machine/TGCode.h"
#include "app/toolpath/MachineCommandTexts.h"
#include "app/writers/GcodeLine.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/LoadedGCode.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// One line of a command and a number ("G4 P%4.2f ", "M3 S%4.0f ").
void WriteCommandLine(const char* command, double value, int decimals) {
    GcodeLine line;
    std::string text = command;
    AppendFixed(text, value, decimals, 4);
    line.Text(text);
    line.Text(" ");
    line.EndOverBlank();
    line.Write();
}

void WriteCommandLine(const char* command) {
    GcodeLine line;
    line.Text(command);
    line.EndOverBlank();
    line.Write();
}

// The sweep of an arc from its chord and radius (large arcs the long way
// round), and the two layer angles about its chord's normal.
void ArcAngles(double sx, double sy, double ex, double ey, double r, bool large, double* angle1, double* angle2) {
    if (sx == ex && sy == ey) {
        *angle1 = 0;
        *angle2 = kTwoPi;
        return;
    }
    const double chord2 = (sx - ex) * (sx - ex) + (sy - ey) * (sy - ey);
    const double cosPhi = 1 - chord2 / (2 * r * r);
    double phi = cosPhi > 0.9999999999999 ? 0 : cosPhi >= -0.999999999999 ? std::acos(cosPhi) : std::numbers::pi;
    if (large) phi = kTwoPi - phi;
    double a = std::atan2(sy - ey, sx - ex) - std::numbers::pi / 2;
    if (a < 0) a += kTwoPi;
    double a2 = a + phi / 2, a1 = a - phi / 2;
    if (a2 < 0) a2 += kTwoPi;
    if (a1 < 0) a1 += kTwoPi;
    if (a1 >= a2) a2 += kTwoPi;
    *angle1 = a1;
    *angle2 = a2;
}

}  // namespace

void PlaceLoadedPoint(const CNCVector& layer, double xInch, double yInch, double* x, double* y) {
    *x = xInch * layer.Resolution + layer.PositionX;
    *y = yInch * layer.Resolution + layer.PositionY;
    layer.RotatePoint(x, y);
}

void WriteToolChangeBlock(int32_t tool, double speed) {
    GCodeWriterState& state = WriterGlobals.State;
    GcodeLine line;
    bool toolAdded = false;
    if (tool != state.LastTool) {
        std::string text = SpindleStopCommandText();
        text += 'T';
        AppendInteger(text, static_cast<int64_t>(tool) + WriterGlobals.Output.ToolNumberOffset);
        text += ToolChangeCommandText();
        text += ' ';
        line.Text(text);
        state.LastTool = tool;
        state.ForgetPosition();
        state.LastSpindleSpeed = -1.0;
        state.LastFeed = -1.0;
        toolAdded = true;
    }
    std::string speedWord = "S";
    AppendFixed(speedWord, speed, 0, 1);
    speedWord += ' ';
    line.Text(speedWord);
    state.LastSpindleSpeed = speed;
    if (!toolAdded) return;
    line.EndOverBlank();
    line.Write();
    const std::string& start = SpindleStartCommandText();
    if (start.empty()) return;
    GcodeLine startLine;
    startLine.Text(start);
    startLine.EndKeepingBlank();
    startLine.Write();
}

bool CNCVector::WriteLoadedGCode(bool bottomSide) {
    const TGCode* program = LoadedProgram;
    if (!program || !program->Records()) return false;
    // The placement enters the points themselves, as with drill hits, and
    // is counted once on either side.  The bottom side turns over about the
    // line the layer's placement gives (BottomOffsetY), as every other
    // bottom-side program does.
    BottomSide = bottomSide;
    OutputShiftX = 0;
    OutputShiftY = 0;

    double feed = GetFeedRate(-1);
    double spindle = 0;
    bool cut = false;
    // Where the last move ended (the program's inches): arcs outside the XY
    // plane start their third axis there.
    double atX = 0, atY = 0, atZ = 0;
    CanonRecordList& records = *program->Records();
    records.Lock();
    for (int i = 0; i < records.Count(); ++i) {
        CanonRecord r;
        if (!records.GetAt(i, &r)) break;
        double x, y;
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
                atX = r.D0, atY = r.D1, atZ = r.D2;
                // A park or change position outside the program's cut is
                // not the board's business.
                if (r.D0 < program->minX || r.D0 > program->maxX || r.D1 < program->minY || r.D1 > program->maxY) break;
                PlaceLoadedPoint(*this, r.D0, r.D1, &x, &y);
                WriteRapidMove(x, y, r.D2);
                break;
            case CANON_STRAIGHT_FEED:
                atX = r.D0, atY = r.D1, atZ = r.D2;
                PlaceLoadedPoint(*this, r.D0, r.D1, &x, &y);
                WriteFeedMove(x, y, r.D2, feed);
                cut = true;
                break;
            case CANON_ARC_FEED_LINE:
                atX = r.D2, atY = r.D3, atZ = r.D4;
                PlaceLoadedPoint(*this, r.D2, r.D3, &x, &y);
                WriteFeedMove(x, y, r.D4, feed);
                cut = true;
                break;
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ: {
                // Straight feeds within 0.0001 inch of the arc: the output's
                // arcs lie in the XY plane.
                double first, second, third;
                XyzToArcPlane(r.Code, atX, atY, atZ, &first, &second, &third);
                for (const ArcPoint& p : ArcPoints(r, third, 0.0001)) {
                    PlaceLoadedPoint(*this, p.x, p.y, &x, &y);
                    WriteFeedMove(x, y, p.z, feed);
                }
                ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &atX, &atY, &atZ);
                cut = true;
                break;
            }
            case CANON_ARC_FEED: {
                atX = r.D2, atY = r.D3, atZ = r.D6;
                double sx, sy, ex, ey, cx, cy;
                PlaceLoadedPoint(*this, r.D0, r.D1, &sx, &sy);
                PlaceLoadedPoint(*this, r.D2, r.D3, &ex, &ey);
                PlaceLoadedPoint(*this, r.D4, r.D5, &cx, &cy);
                cut = true;
                const double radius = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2;
                if (radius < 1) {
                    WriteFeedMove(ex, ey, r.D6, feed);
                    break;
                }
                double angle1, angle2;
                ArcAngles(sx, sy, ex, ey, radius, r.I0 != 0, &angle1, &angle2);
                // The top side's output flips Y, and with it the turn.
                const bool counterClockwise = bottomSide ? r.I1 >= 1 : r.I1 < 1;
                WriteArcMove(false, counterClockwise, sx, sy, ex, ey, cx, cy, angle1, angle2, feed, r.I0 == 0);
                break;
            }
            case CANON_DWELL:
                WriteCommandLine("G4 P", r.D0, 2);
                break;
            case CANON_SPINDLE_CW:
            case CANON_SPINDLE_CCW:
                // The record holds a counter-clockwise speed negated; the
                // word is the magnitude, as every controller wants it.
                spindle = std::fabs(r.D0);
                WriteCommandLine(r.Code == CANON_SPINDLE_CW ? "M3 S" : "M4 S", spindle, 0);
                WriterGlobals.State.LastSpindleSpeed = spindle;
                break;
            case CANON_SPINDLE_STOP:
                WriteCommandLine("M5 ");
                break;
            case CANON_CHANGE_TOOL:
            case CANON_SELECT_TOOL:
                WriteToolChangeBlock(r.I0, spindle);
                break;
            case CANON_FLOOD_OFF:
            case CANON_MIST_OFF:
                WriteCommandLine("M9 ");
                break;
            case CANON_FLOOD_ON:
                WriteCommandLine("M8 ");
                break;
            case CANON_MIST_ON:
                WriteCommandLine("M7 ");
                break;
            case CANON_SET_FEED_RATE:
                feed = r.D0 * 60;
                break;
            case CANON_SET_SPINDLE_SPEED:
                spindle = r.D0;
                break;
            default:
                break;
        }
    }
    records.Unlock();
    return cut;
}

// The G-code move primitives of a layer: rapid, laser rapid, feed and arc
// moves from layer dots, with the output transform, the modal omission of
// unchanged words and the line numbering of GcodeLine.

#include <cmath>

#include "app/geometry/CNCVector.h"
#include "app/writers/GcodeLine.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr double kTwoPi = 2 * M_PI;
// Distance in dots beyond which an arc gets a lead-in or lead-out move.
constexpr double kArcJoinDots = 0.01;
// Chords of an arc written as lines stay within this of the arc (inches).
constexpr double kChordToleranceInch = 0.0001;
constexpr int kMaximumChords = 10000;

GCodeWriterState& State() {
    return WriterGlobals.State;
}
const GCodeFormat& Format() {
    return WriterGlobals.Format;
}

// UnknownCoordinate is a marker compared exactly. An axis that holds it gets no word and leaves
// its remembered position as it was.
bool Known(double value) {
    return value != UnknownCoordinate;
}

// The scale factors count only in scale mode 1; in other modes they are ignored, whatever they
// hold.
double ScaledX(const CNCVector& layer, double x) {
    return layer.ScaleMode == 1 ? x * layer.ScaleX : x;
}
double ScaledY(const CNCVector& layer, double y) {
    return layer.ScaleMode == 1 ? y * layer.ScaleY : y;
}

double OutputX(const CNCVector& layer, double x) {
    return OutputXInch(layer, x);
}
double OutputY(const CNCVector& layer, double y) {
    return OutputYInch(layer, y);
}

// X and Y words by the modal rules; each written value is remembered.
void AddModalXY(GcodeLine& line, const CNCVector& layer, double x, double y) {
    // LastX and LastY hold layer dots from before the output transform. The modal test is
    // therefore exact equality on the input, and WriteArcMove can measure its distance to the tool
    // straight from them.
    GCodeWriterState& state = State();
    if (Known(x) && (!Format().ModalX || x != state.LastX)) {
        line.Word('X', OutputUnits(OutputX(layer, x)), 5);
        state.LastX = x;
    }
    if (Known(y) && (!Format().ModalY || y != state.LastY)) {
        line.Word('Y', OutputUnits(OutputY(layer, y)), 5);
        state.LastY = y;
    }
}

// Whether a Z word went in.
bool AddModalZ(GcodeLine& line, double z) {
    // Unlike x and y, z goes to OutputUnits without a division by Resolution, so it has to arrive
    // in inches, not dots.
    GCodeWriterState& state = State();
    if (!Known(z) || (Format().ModalZ && z == state.LastZ)) return false;
    line.Word('Z', OutputUnits(z), 5);
    state.LastZ = z;
    return true;
}

void AddModalFeed(GcodeLine& line, double feed) {
    GCodeWriterState& state = State();
    if (Format().ModalF && feed == state.LastFeed) return;
    line.Word('F', OutputUnits(feed), FeedDecimals());
    state.LastFeed = feed;
}

// An I, J or R value from layer dots: inches, rounded half away from zero
// to a tenth of a machine step, in output units.
double ArcValue(const CNCVector& layer, double dots) {
    // With a MachineResolution of 1000 the grid is 10000 steps to the inch: 1234.56 dots at 1000
    // dots per inch are 1.23456, and 12345.6 + 0.5 floors to 12346, giving 1.2346. Rounding the
    // absolute value and restoring the sign keeps opposite offsets symmetrical.
    double value = dots / layer.Resolution;
    double grid = 10 * WriterGlobals.Output.MachineResolution;
    double rounded = std::floor(std::fabs(value) * grid + 0.5) / grid;
    if (rounded == 0) return 0;  // never "-0.000000"
    return OutputUnits(value < 0 ? -rounded : rounded);
}

void AddCentreOffsets(GcodeLine& line, const CNCVector& layer, double dx, double dy) {
    dx = ScaledX(layer, dx);
    dy = ScaledY(layer, dy);
    line.Word('I', ArcValue(layer, dx), 6);
    // Only the scale and the Y flip matter to an offset, because the shifts and origins cancel in
    // a difference. On the top side machine Y falls as layer Y rises, hence the negated J.
    line.Word('J', ArcValue(layer, layer.BottomSide ? dy : -dy), 6);
}

// Layers scaled differently in X and Y turn circles into ellipses, which no
// arc word can describe.
bool ArcNeedsChords(const CNCVector& layer) {
    return layer.ScaleMode == 1 && layer.ScaleX != layer.ScaleY;
}

// The arc from angle a1 to a2 (a2 > a1, layer angles) about the centre as
// feed moves along chords, turning the way the G2/G3 word would on the
// machine.
void WriteArcAsChords(CNCVector& layer, bool fullCircle, bool counterClockwise, double centreX, double centreY,
                      double r, double a1, double a2, double endX, double endY, double feed) {
    // The top side's Y flip and a negative scale product each mirror the
    // layer's sense of rotation on the machine.
    bool mirrored = !layer.BottomSide;
    if (layer.ScaleX * layer.ScaleY < 0) mirrored = !mirrored;
    // Two mirrorings cancel, so only an odd number reverses the turn. On the top side with
    // positive scales, a counterclockwise machine arc runs through falling layer angles.
    bool layerAnglesRise = counterClockwise != mirrored;
    double sweep = fullCircle ? kTwoPi : a2 - a1;
    // Going the other way round reaches the same end point: a partial sweep of a quarter turn
    // becomes minus three quarters.
    if (!layerAnglesRise) sweep -= kTwoPi;
    // The larger scale gives the longest radius on the machine, where a chord strays furthest from
    // the arc. Both values here are in dots.
    double reach = r * std::fmax(std::fabs(layer.ScaleX), std::fabs(layer.ScaleY));
    double tolerance = kChordToleranceInch * layer.Resolution;
    int chords = 1;
    if (reach > tolerance) {
        // A chord spanning an angle s strays r * (1 - cos(s / 2)) from its arc, solved here for s.
        // With a reach of 1000 dots and a tolerance of 0.1 the step is about 0.0283 radians, so a
        // half turn takes 112 chords. The test above keeps the acos argument between 0 and 1.
        double step = 2 * std::acos(1 - tolerance / reach);
        double wanted = std::ceil(std::fabs(sweep) / step);
        // The limits are applied while the count is still a double, so the conversion to int
        // cannot overflow.
        chords = wanted > kMaximumChords ? kMaximumChords : wanted < 1 ? 1 : static_cast<int>(wanted);
    }
    // Only the inner points come from the stepped angle; the last chord is written separately to
    // the exact end, free of accumulated rounding.
    for (int i = 1; i < chords; ++i) {
        double angle = a1 + sweep * i / chords;
        layer.WriteFeedMove(centreX + r * std::cos(angle), centreY + r * std::sin(angle), UnknownCoordinate, feed);
    }
    if (fullCircle) {
        double startX = centreX + r * std::cos(a1);
        double startY = centreY + r * std::sin(a1);
        layer.WriteFeedMove(startX, startY, UnknownCoordinate, feed);
    } else {
        layer.WriteFeedMove(endX, endY, UnknownCoordinate, feed);
    }
}

}  // namespace

double OutputXInch(const CNCVector& layer, double x) {
    return (layer.OutputShiftX + ScaledX(layer, x) + layer.OriginX + WriterGlobals.Output.GlobalShiftX) /
           layer.Resolution;
}

double OutputYInch(const CNCVector& layer, double y) {
    double dots = layer.OutputShiftY + ScaledY(layer, y) + layer.OriginY;
    // The top side measures Y down from LayerHeight: at 1000 dots per inch and no shifts, 500 dots
    // on a 3 inch layer give 2.5. GlobalShiftY lowers the result on both sides, which is why its
    // sign differs between the two formulas.
    if (!layer.BottomSide) return layer.LayerHeight - (dots + WriterGlobals.Output.GlobalShiftY) / layer.Resolution;
    return (dots - WriterGlobals.Output.GlobalShiftY) / layer.Resolution + layer.BottomOffsetY;
}

// The exact inverse of OutputXInch; a change to one has to be made in the other. In scale mode 1
// the scale must not be zero, as it divides here.
double LayerXFromOutput(const CNCVector& layer, double inchX) {
    double scale = layer.ScaleMode == 1 ? layer.ScaleX : 1;
    return (inchX * layer.Resolution - layer.OutputShiftX - layer.OriginX - WriterGlobals.Output.GlobalShiftX) / scale;
}

double LayerYFromOutput(const CNCVector& layer, double inchY) {
    double scale = layer.ScaleMode == 1 ? layer.ScaleY : 1;
    double shift = WriterGlobals.Output.GlobalShiftY;
    if (!layer.BottomSide)
        return ((layer.LayerHeight - inchY) * layer.Resolution - layer.OutputShiftY - layer.OriginY - shift) / scale;
    return ((inchY - layer.BottomOffsetY) * layer.Resolution - layer.OutputShiftY - layer.OriginY + shift) / scale;
}

void OutputBoxInch(const CNCVector& layer, double minX, double minY, double maxX, double maxY, double out[4]) {
    double xs[4] = {minX, maxX, minX, maxX};
    double ys[4] = {minY, maxY, maxY, minY};
    double lowX = 1e300, lowY = 1e300, highX = -1e300, highY = -1e300;
    for (int i = 0; i < 4; ++i) {
        // The four pairs are the four corners of the box. All of them are turned, since after a
        // rotation any corner may be the extreme one.
        layer.RotatePoint(&xs[i], &ys[i]);
        lowX = std::fmin(lowX, xs[i]);
        lowY = std::fmin(lowY, ys[i]);
        highX = std::fmax(highX, xs[i]);
        highY = std::fmax(highY, ys[i]);
    }
    double ax = OutputXInch(layer, lowX), ay = OutputYInch(layer, lowY);
    double bx = OutputXInch(layer, highX), by = OutputYInch(layer, highY);
    // The ends are sorted again because the top side's Y flip or a negative scale exchanges low
    // and high.
    out[0] = std::fmin(ax, bx);
    out[1] = std::fmin(ay, by);
    out[2] = std::fmax(ax, bx);
    out[3] = std::fmax(ay, by);
}

void CNCVector::WriteRapidMove(double x, double y, double z) {
    if (WriterGlobals.Output.LaserRapids) {
        WriteRapidMoveAlt(x, y, z);
        return;
    }
    GCodeWriterState& state = State();
    // Z gets a block of its own ahead of X and Y, so the tool changes height before it travels
    // instead of moving diagonally. Storing LastZ here lets the modal rule drop the word from the
    // second block.
    if (Known(z) && (!Format().ModalZ || z != state.LastZ)) {
        GcodeLine zLine;
        zLine.Motion(0);
        zLine.Word('Z', OutputUnits(z), 5);
        zLine.EndKeepingBlank();
        zLine.Write();
        state.LastMotion = 0;
        state.LastZ = z;
    }
    GcodeLine line;
    if (!Format().ModalG || state.LastMotion != 0) {
        line.Motion(0);
        state.LastMotion = 0;
    }
    AddModalXY(line, *this, x, y);
    AddModalZ(line, z);
    if (!line.HasWords()) return;
    line.EndOverBlank();
    line.Write();
}

// Here the travel comes first and the height second, the reverse of WriteRapidMove. G0 is written
// on both blocks whatever the modal setting, and a known Z is written even when unchanged.
void CNCVector::WriteRapidMoveAlt(double x, double y, double z) {
    GCodeWriterState& state = State();
    GcodeLine travel;
    travel.Motion(0);
    state.LastMotion = 0;
    // The length with G0 alone shows afterwards whether a coordinate was added; a bare G0 is not
    // written.
    int bare = travel.Length();
    AddModalXY(travel, *this, x, y);
    if (travel.Length() > bare) {
        travel.EndKeepingBlank();
        travel.Write();
    }
    GcodeLine height;
    height.Motion(0);
    state.LastMotion = 0;
    if (Known(z)) {
        height.Word('Z', OutputUnits(z), 5);
        state.LastZ = z;
        height.EndKeepingBlank();
        height.Write();
    }
}

void CNCVector::WriteFeedMove(double x, double y, double z, double feed) {
    GCodeWriterState& state = State();
    int32_t previousMotion = state.LastMotion;
    GcodeLine line;
    if (!Format().ModalG || state.LastMotion != 1) {
        line.Motion(1);
        state.LastMotion = 1;
    }
    int bare = line.Length();
    AddModalXY(line, *this, x, y);
    AddModalZ(line, z);
    AddModalFeed(line, feed);
    // Nothing but a possible G1 went in, so the line is dropped and the remembered motion put
    // back. Without that, a later feed move after a G0 would omit a G1 the program never received.
    // A changed feed alone is enough to keep the line.
    if (line.Length() == bare) {
        state.LastMotion = previousMotion;
        return;
    }
    line.EndOverBlank();
    line.Write();
}

void CNCVector::WriteArcMove(bool fullCircle, bool counterClockwise, double startX, double startY, double endX,
                             double endY, double centreX, double centreY, double angle1, double angle2, double feed,
                             bool shortArc) {
    GCodeWriterState& state = State();
    double r1 = std::hypot(startX - centreX, startY - centreY);
    double r2 = std::hypot(endX - centreX, endY - centreY);
    // The two ends may lie at slightly different distances from the centre. Their mean becomes the
    // radius, and both ends are moved onto that circle below so that the arc's words agree with
    // each other.
    double r = (r1 + r2) / 2;
    // Compared before the ends are recomputed, because cosines of angles a full turn apart may
    // differ in the last digits.
    bool samePoint = startX == endX && startY == endY;

    double a1 = std::atan2(startY - centreY, startX - centreX);
    double a2 = std::atan2(endY - centreY, endX - centreX);
    if (a1 < 0) a1 += kTwoPi;
    if (a2 < 0) a2 += kTwoPi;
    // This puts a2 above a1 by at most one turn: a start at 350 degrees and an end at 10 give 350
    // and 370, a sweep of 20.
    if (a2 <= a1) a2 += kTwoPi;
    startX = centreX + r * std::cos(a1);
    startY = centreY + r * std::sin(a1);
    endX = centreX + r * std::cos(a2);
    endY = centreY + r * std::sin(a2);
    double dx = centreX - startX;
    double dy = centreY - startY;

    double depth = -GetOperationDepth(-1);
    double joinFeed = FeedRateOrDefault(feed);
    // An arc starts wherever the tool stands, so a tool more than 0.01 dots off on either axis is
    // first fed to the computed start.
    if (std::fabs(state.LastX - startX) > kArcJoinDots || std::fabs(state.LastY - startY) > kArcJoinDots)
        WriteFeedMove(startX, startY, depth, joinFeed);

    bool full = fullCircle || samePoint || (startX == endX && startY == endY);
    if (ArcNeedsChords(*this)) {
        WriteArcAsChords(*this, full, counterClockwise, centreX, centreY, r, a1, a2, endX, endY, feed);
    } else {
        // The turn comes from the caller's angles, brought into 0 to 2 pi, and serves only to
        // recognise an exact half turn.
        double turn = std::fmod(angle2 - angle1, kTwoPi);
        if (turn < 0) turn += kTwoPi;
        GcodeLine line;
        if (full) {
            line.Motion(3);
            state.LastMotion = 3;
            // The end words repeat the tool's remembered position instead of the computed start,
            // which may differ by up to the join distance. The block thus ends exactly where it
            // began, as a full circle must.
            line.Word('X', OutputUnits(OutputX(*this, state.LastX)), 5);
            line.Word('Y', OutputUnits(OutputY(*this, state.LastY)), 5);
            AddCentreOffsets(line, *this, dx, dy);
        } else if (turn == M_PI) {
            int motion = counterClockwise ? 3 : 2;
            line.Motion(motion);
            state.LastMotion = motion;
            line.Word('X', OutputUnits(OutputX(*this, endX)), 5);
            line.Word('Y', OutputUnits(OutputY(*this, endY)), 5);
            state.LastX = endX;
            state.LastY = endY;
            AddCentreOffsets(line, *this, (startX + endX) / 2 - startX, (startY + endY) / 2 - startY);
        } else {
            int motion = counterClockwise ? 3 : 2;
            line.Motion(motion);
            state.LastMotion = motion;
            AddModalXY(line, *this, endX, endY);
            if (WriterGlobals.Output.ArcIJ) {
                AddCentreOffsets(line, *this, dx, dy);
            } else {
                // A uniformly scaled layer scales the radius with the end points.
                double radius = ScaleMode == 1 ? r * std::fabs(ScaleX) : r;
                // By G-code convention a negative R selects the arc longer than a half turn.
                line.Word('R', ArcValue(*this, shortArc ? radius : -radius), 6);
            }
        }
        AddModalFeed(line, feed);
        line.EndOverBlank();
        line.Write();
    }

    // After a partial arc the remembered position already equals the end. This move therefore
    // follows only a full circle whose given end lies away from the point where the tool stopped.
    if (std::fabs(state.LastX - endX) > kArcJoinDots || std::fabs(state.LastY - endY) > kArcJoinDots)
        WriteFeedMove(endX, endY, depth, joinFeed);
}

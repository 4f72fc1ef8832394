// Gerber output of a layer without Gerber elements: the strokes of its
// vector-text program, or its enabled contours, as draws of a round
// aperture as wide as the tool.  Arc elements are written as chords within
// the writer's chord tolerance, so the file shows the whole path.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/writers/GerberWriter.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kMaximumChords = 10000;
constexpr int32_t kCutToolCode = 9;

// The number of chords that keep within `tolerance` of an arc of radius r
// turning through `sweep` (all in one unit).
int ChordCount(double r, double sweep, double tolerance) {
    if (!(r > tolerance)) return 1;
    const double step = 2 * std::acos(1 - tolerance / r);
    return std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / step)), 1, kMaximumChords);
}

// One element sequence: the first stroke starts with a move, every stroke
// is a draw to its end; strokes follow on from where the last one ended.
class StrokeRun {
public:
    explicit StrokeRun(GerberWriter& writer) : writer_(writer) {}

    void Stroke(BoardPoint from, BoardPoint to) {
        if (!started_) {
            writer_.GerberWriteCoordinate(from);
            first_ = from;
            started_ = true;
        }
        writer_.GerberWriteDraw(to);
    }
    void Close() {
        if (started_) writer_.GerberWriteDraw(first_);
    }

private:
    GerberWriter& writer_;
    bool started_ = false;
    BoardPoint first_{0, 0};
};

}  // namespace

int GerberWriter::WriteContoursAsGerber() {
    Tarray* list = layer_.ContourList;
    if (!list) return 0;
    int written = 0;
    list->Lock();
    ContourRecord contour{};
    for (int i = 0; i < list->Count(); ++i) {
        // Only a cut layer's contours carry the enabled flag.
        if (!list->GetAt(i, &contour) || (layer_.Mode == 2 && !contour.state.on)) continue;
        const double width = contour.state.toolCode == kCutToolCode ? layer_.CutToolWidth : layer_.PathToolWidth;
        written += WriteContourAsGerber(contour, width);
    }
    list->Unlock();
    return written;
}

int GerberWriter::WriteContourAsGerber(const ContourRecord& contour, double widthDots) {
    GerberSetFlashAndPolarity(false, false);
    GerberSelectAperture(widthDots);
    StrokeRun run(*this);
    int written = 0;
    int offset = 0;
    StreamElement element;
    while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
        if (element.length == kLineElementBytes) {
            const LineRecord line = ReadLineElement(element.body);
            run.Stroke(LayerToBoard(line.x1, line.y1), LayerToBoard(line.x2, line.y2));
        } else if (element.length == kArcElementBytes) {
            // Layer angles (y down) run from the start by the signed sweep:
            // counter-clockwise arcs turn them up.
            const ArcRecord arc = ReadArcElement(element.body);
            double sweep = std::fmod(arc.startAngle - arc.endAngle, kTwoPi);
            if (sweep <= 0) sweep += kTwoPi;
            if (!arc.counterClockwise) sweep -= kTwoPi;
            if (arc.fullCircle) sweep = arc.counterClockwise ? kTwoPi : -kTwoPi;
            if (arc.straight) sweep = 0;
            const double start = std::atan2(arc.startY - arc.centreY, arc.startX - arc.centreX);
            const double r = std::hypot(arc.startX - arc.centreX, arc.startY - arc.centreY);
            const int n = arc.straight ? 1 : ChordCount(r, sweep, ChordToleranceDots());
            BoardPoint from = LayerToBoard(arc.startX, arc.startY);
            for (int k = 1; k <= n; ++k) {
                const double a = start + sweep * k / n;
                const BoardPoint to = k == n && !arc.fullCircle
                                          ? LayerToBoard(arc.endX, arc.endY)
                                          : LayerToBoard(arc.centreX + r * std::cos(a), arc.centreY + r * std::sin(a));
                run.Stroke(from, to);
                from = to;
            }
            ++counts_.arcs;
        } else {
            break;
        }
        ++written;
    }
    if (contour.closed && written > 1) run.Close();
    counts_.elements += written;
    return written;
}

int GerberWriter::WritePncAsGerber() {
    const TPNCClass* program = layer_.PncProgram.get();
    if (!program || !program->Paths()) return 0;
    textFlip_ = program->Mirror != 0 && cncMode_ && layer_.LayerSide == 1;
    textFlipLine_ = (program->LowestY + program->HighestY) * layer_.Resolution;
    Tarray* list = program->Paths();
    int written = 0;
    list->Lock();
    PncPathRecord path{};
    for (int i = 0; i < list->Count(); ++i)
        if (list->GetAt(i, &path)) written += WritePncPathAsGerber(path);
    list->Unlock();
    return written;
}

int GerberWriter::WritePncPathAsGerber(const PncPathRecord& path) {
    // Stroke points: inches to dots, reflected, turned about the text's
    // centre, on the board.
    auto board = [&](double x, double y) {
        x *= layer_.Resolution;
        y *= layer_.Resolution;
        if (textFlip_) y = textFlipLine_ - y;
        layer_.RotatePoint(&x, &y);
        return ToBoard(x, y);
    };
    GerberSetFlashAndPolarity(false, false);
    GerberSelectAperture(layer_.PathToolWidth);
    StrokeRun run(*this);
    int written = 0;
    PncElement e;
    for (int32_t offset = 0, index = 0; NextPncElement(path, &offset, &index, &e);) {
        if (e.kind == kPncLine) {
            run.Stroke(board(e.line.x1, e.line.y1), board(e.line.x2, e.line.y2));
        } else {
            // The stroke's element angle runs from its start angle to its end angle.
            const PncArc& a = e.arc;
            double sweep = a.endAngle - a.startAngle;
            if (a.fullCircle || !(std::fabs(sweep) <= kTwoPi)) sweep = sweep < 0 ? -kTwoPi : kTwoPi;
            const double r = std::fabs(a.radius);
            const int n = ChordCount(r * layer_.Resolution, sweep, ChordToleranceDots());
            BoardPoint from = board(a.x1, a.y1);
            for (int k = 1; k <= n; ++k) {
                const double angle = a.startAngle + sweep * k / n;
                const BoardPoint to = k == n && !a.fullCircle
                                          ? board(a.x2, a.y2)
                                          : board(a.centreX + r * std::cos(angle), a.centreY - r * std::sin(angle));
                run.Stroke(from, to);
                from = to;
            }
            ++counts_.arcs;
        }
        ++written;
    }
    if (path.closed && written > 0) run.Close();
    counts_.elements += written;
    return written;
}

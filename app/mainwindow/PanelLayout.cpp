/*
 * Works out a panel as plain geometry. PlanWithSteps lays the grid, frame points and extent for
 * one given pair of steps; PlanPanel tries it with different step signs and returns the plan for
 * the pair it settles on. The extent, not the grid, is what gets compared with the desk, because
 * marks and holes can reach past the cells. A returned plan may still not fit, so PanelFitsDesk
 * has to be asked separately.
 */
#include "app/mainwindow/PanelLayout.h"

#include <QString>
#include <algorithm>

namespace {

// The six frame points: left and right at the middle, then the four corners.
PanelFramePoints FramePointsRound(const PanelBox& frame, double marginA, double marginB) {
    const double left = frame.x0 - marginA, right = frame.x1 + marginA;
    const double bottom = frame.y0 - marginB, top = frame.y1 + marginB;
    const double middle = (bottom + top) * 0.5;
    return {{{left, middle}, {right, middle}, {left, bottom}, {left, top}, {right, bottom}, {right, top}}};
}

// The points are centres, so half the mark or hole size is added on every side.
void WidenByPoints(PanelBox& box, const PanelFramePoints& points, double half) {
    for (auto [x, y] : points) {
        box.x0 = std::min(box.x0, x - half), box.x1 = std::max(box.x1, x + half);
        box.y0 = std::min(box.y0, y - half), box.y1 = std::max(box.y1, y + half);
    }
}

PanelPlan PlanWithSteps(const PanelSetup& s, const PanelBox& source, double stepA, double stepB) {
    PanelPlan plan;
    plan.stepA = stepA, plan.stepB = stepB;
    const double lastA = (s.countA - 1) * stepA, lastB = (s.countB - 1) * stepB;
    // A negative step puts the last cell lowest, so the grid starts there. With a source at 1,
    // three copies, pitch 2 and gap 0.5, step 2 gives a grid from 1 to 6.5, and step -2 one from
    // -3 to 2.5.
    plan.grid.x0 = source.x0 + std::min(0.0, lastA);
    plan.grid.x1 = plan.grid.x0 + s.countA * s.pitchA - s.gapA;
    plan.grid.y0 = source.y0 + std::min(0.0, lastB);
    plan.grid.y1 = plan.grid.y0 + s.countB * s.pitchB - s.gapB;
    plan.extent = plan.grid;
    plan.framed = s.options != 0;
    if (!plan.framed) return plan;
    PanelBox frame = plan.grid;
    if (s.frameMode == 1) {
        // A frame of the panel's size, inset by the border, centred on the cells.
        frame.x0 = plan.grid.x0 + s.borderA + (plan.grid.x1 - plan.grid.x0 - s.panelSizeA) * 0.5;
        // For a grid from 0 to 4, a panel size of 6 and a border of 0.5, the frame runs from -0.5
        // to 4.5: 5 long and centred on 2, like the grid.
        frame.x1 = frame.x0 + s.panelSizeA - 2 * s.borderA;
        frame.y0 = plan.grid.y0 + s.borderB + (plan.grid.y1 - plan.grid.y0 - s.panelSizeB) * 0.5;
        frame.y1 = frame.y0 + s.panelSizeB - 2 * s.borderB;
    }
    plan.marks = FramePointsRound(frame, s.markMarginA, s.markMarginB);
    plan.holes = FramePointsRound(frame, s.holeMarginA, s.holeMarginB);
    // Both point sets are filled in for any framed plan, but only the wanted ones widen the
    // extent.
    if (s.options & kPanelMarks) WidenByPoints(plan.extent, plan.marks, kPanelMarkSizeInch * 0.5);
    if (s.options & kPanelHoles) WidenByPoints(plan.extent, plan.holes, s.holeDiameter * 0.5);
    return plan;
}

bool FitsAlongA(const PanelBox& box, const PanelDesk& desk) {
    return box.x0 >= 0 && box.x1 <= desk.width;
}

bool FitsAlongB(const PanelBox& box, const PanelDesk& desk) {
    return box.y0 >= 0 && box.y1 <= desk.height;
}

}  // namespace

PanelPlan PlanPanel(const PanelSetup& s, const PanelBox& source, const PanelDesk& desk) {
    // The clones step right and down; a direction that leaves the desk
    // steps the other way when that keeps the panel on it.
    double stepA = s.pitchA, stepB = -s.pitchB;
    const PanelPlan forward = PlanWithSteps(s, source, stepA, stepB);
    // The directions can be tested one after the other because a step along A never changes the
    // extent along B. When neither way fits, the default direction stays.
    if (!FitsAlongA(forward.extent, desk) && FitsAlongA(PlanWithSteps(s, source, -stepA, stepB).extent, desk))
        stepA = -stepA;
    if (!FitsAlongB(forward.extent, desk) && FitsAlongB(PlanWithSteps(s, source, stepA, -stepB).extent, desk))
        stepB = -stepB;
    return PlanWithSteps(s, source, stepA, stepB);
}

void ShiftPanelPlan(PanelPlan& plan, double dx, double dy) {
    // The steps are differences between cells, so a shift leaves them as they are.
    for (PanelBox* box : {&plan.grid, &plan.extent}) box->x0 += dx, box->x1 += dx, box->y0 += dy, box->y1 += dy;
    for (PanelFramePoints* points : {&plan.marks, &plan.holes})
        for (auto& [x, y] : *points) x += dx, y += dy;
}

bool PanelCopiesOverlap(const PanelSetup& s, const PanelBox& source) {
    constexpr double kSlack = 0.001;  // inch: the measure's rounding
    // A direction with a single copy cannot overlap. For a selection 2 inches wide, a pitch of
    // 1.9995 still passes, while 1.998 counts as overlap.
    return (s.countA > 1 && s.pitchA < source.x1 - source.x0 - kSlack) ||
           (s.countB > 1 && s.pitchB < source.y1 - source.y0 - kSlack);
}

bool PanelFitsDesk(const PanelBox& extent, const PanelDesk& desk) {
    return FitsAlongA(extent, desk) && FitsAlongB(extent, desk);
}

std::string PanelBeyondDeskText(const PanelBox& e, const PanelDesk& desk, bool millimetres, bool centred) {
    // Sizes 4 by 3 inches read "101.6 x 76.2 mm" or "4.000 x 3.000 in".
    const double scale = millimetres ? 25.4 : 1.0;
    const int decimals = millimetres ? 1 : 3;
    const char* unit = millimetres ? "mm" : "in";
    auto size = [&](double w, double h) {
        return QString("%1 x %2 %3").arg(w * scale, 0, 'f', decimals).arg(h * scale, 0, 'f', decimals).arg(unit);
    };
    // Only the near corner is passed in; the far ends come from the captured extent.
    auto place = [&](double x, double y) {
        return QString("X %1 .. %2, Y %3 .. %4 %5")
            .arg(x * scale, 0, 'f', decimals)
            .arg(e.x1 * scale, 0, 'f', decimals)
            .arg(y * scale, 0, 'f', decimals)
            .arg(e.y1 * scale, 0, 'f', decimals)
            .arg(unit);
    };
    const char* remedies = centred
                               ? "Fewer copies, a smaller gap or a larger desk in Setup make it fit."
                               : "Fewer copies, a smaller gap, \"Center panel\" or a larger desk in Setup make it fit.";
    return QString("The panel (%1, at %2) reaches beyond the desk (%3).\n%4")
        .arg(size(e.x1 - e.x0, e.y1 - e.y0), place(e.x0, e.y0), size(desk.width, desk.height), remedies)
        .toStdString();
}

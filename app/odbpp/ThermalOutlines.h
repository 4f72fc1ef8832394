#pragma once
// Outlines of the thermal-relief symbols: spoke bars at equal angles, the
// ring between an outer and an inner outline with the spokes cut out (by
// the clipping engine, at the symbol outlines' scale), the ring segments of
// a round thermal whose gaps end in half circles, and open thermals made of
// four side bars.  Lengths in inches, angles in degrees; a spoke at angle θ
// points clockwise from +x, toward (cos θ, -sin θ).

#include <cstdint>

#include "app/odbpp/SymbolOutlines.h"

// A bar along the spoke direction from radius `inner` to `outer`, 0.00001
// inch longer at each end; empty unless outer > inner and width > 0.
Path SpokeBarOutline(double angle, double inner, double outer, double width);
// A spoke from the centre of length `length`, moved toward the end of a
// non-square rectangle of sizeX × sizeY that it points to.
Path OffsetSpokeBarOutline(double sizeX, double sizeY, double angle, double length, double width);
// The spokes at start + i·360/count; the list stays empty unless 1 ≤ count
// ≤ 32, width > 0 and outer > inner.
void BuildSpokeBars(Paths& bars, double startAngle, int count, double inner, double outer, double width);
// The outer polygon minus the union of the hole (may be empty) and the
// cuts; false when the outer polygon has fewer than 3 vertices, a clipping
// run fails or nothing is left.
bool SubtractOutlines(const Path& outer, const Path& hole, const Paths& cuts, Paths& result);
// The outer minus the hole and the spokes, written as outline primitives
// turned and mirrored; false, writing nothing, when nothing is left.
bool WriteSquaredThermal(TextBuffer* text, int32_t* length, const Path& outer, const Path& hole, double startAngle,
                         int count, double width, double innerRadius, double outerRadius, double rotation, bool mirror);
// The ring between diameters D and d cut by `count` gaps of width `gap`
// whose ends are half circles; the first gap is centred at -angle.  False
// unless exactly `count` segments result.
bool RoundedThermalSegments(Paths& segments, double outerDiameter, double innerDiameter, double angle, int count,
                            double gap);
// A horizontal bar centred on (cx, cy); round ends are half circles (a
// 24-vertex circle when the bar is shorter than wide).
Path BarOutline(double cx, double cy, double length, double width, bool roundEnds);
// Four bars along the sides of the ring between W × H and w × h, leaving a
// gap at each corner (g, or g·√2 across square ends), written unjoined;
// false, writing nothing, when the ring or the bars have no size.
bool WriteOpenThermalBars(TextBuffer* text, int32_t* length, double outerWidth, double outerHeight, double innerWidth,
                          double innerHeight, double gap, bool roundEnds, double rotation, bool mirror);

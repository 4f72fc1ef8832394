// Surfaces of a features file in normal mode: every surface record's
// contours are collected as closed integer contours (millionths of the file
// unit).  A layer of positive features writes them at once, before every
// other feature, as Gerber regions: outer boundaries dark and holes clear,
// level by level of their nesting.  A layer with negative features writes
// each run of surfaces of one polarity in its place (WriteSurfaceRun).
//
// The surfaces of a layer of positive features are written as the union of
// all contours (overlapping and touching surfaces become one copper area).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/TrackedHeap.h"
#include "app/odbpp/Millionths.h"
#include "app/odbpp/OdbFeatureRecords.h"
#include "app/odbpp/TODBpp.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMinArcSegments = 32;
constexpr int kMaxArcSegments = 1024;

bool Run(MvVCalcBIB::ClipOperation operation, const Paths& subjects, const Paths& clips, Paths& result,
         MvVCalcBIB::FillRule fill) {
    MvVCalcBIB::MvVCalc clipper(0);
    clipper.AddPaths(subjects, MvVCalcBIB::RoleSubject, true);
    if (!clips.empty()) clipper.AddPaths(clips, MvVCalcBIB::RoleClip, true);
    return clipper.Execute(operation, result, fill, fill) || (result.clear(), false);
}

// Islands run clockwise and holes counter-clockwise (Y up; CloseContour
// turns every contour as its I/H flag says): a point is copper where the
// winding numbers of the contours around it sum below 0.
Paths MergeOdbContours(const Paths& contours) {
    Paths merged;
    Run(MvVCalcBIB::ClipUnion, contours, {}, merged, MvVCalcBIB::FillNegative);
    return merged;
}

double AreaOf(const Paths& paths) {
    double area = 0;
    for (const Path& path : paths) area += MvVCalcBIB::PathArea(path);
    return std::fabs(area);
}

bool BoxesMeet(const MvVCalcBIB::IntBounds& a, const MvVCalcBIB::IntBounds& b) {
    return a.MinX <= b.MaxX && b.MinX <= a.MaxX && a.MinY <= b.MaxY && b.MinY <= a.MaxY;
}

MvVCalcBIB::IntBounds BoundsOf(const Path& path) {
    MvVCalcBIB::IntBounds box{path.front().X, path.front().Y, path.front().X, path.front().Y};
    for (const IntPoint& p : path) {
        box.MinX = std::min(box.MinX, p.X);
        box.MaxX = std::max(box.MaxX, p.X);
        box.MinY = std::min(box.MinY, p.Y);
        box.MaxY = std::max(box.MaxY, p.Y);
    }
    return box;
}

// The holes among one surface's contours (islands clockwise, holes
// counter-clockwise, in any order) that lie in part where two islands of the
// surface overlap: the union of the contours fills them there.  An island
// that lies wholly inside a hole is copper within it, as the format means
// it, and two islands that only meet along an edge do not overlap.  Each
// island whose box meets a hole's costs one clipping run of `budget`; once
// it is spent no more holes are looked at.
int64_t HolesInIslandOverlaps(const Paths& contours, size_t from, int64_t& budget) {
    // Contours of no area are neither.
    std::vector<size_t> islands;
    std::vector<double> areas(contours.size() - from);
    std::vector<MvVCalcBIB::IntBounds> boxes(contours.size() - from);
    for (size_t i = from; i < contours.size(); ++i) {
        areas[i - from] = MvVCalcBIB::PathArea(contours[i]);
        boxes[i - from] = BoundsOf(contours[i]);
        if (areas[i - from] < 0) islands.push_back(i);
    }
    if (islands.size() < 2) return 0;
    int64_t filled = 0;
    for (size_t i = from; i < contours.size() && budget > 0; ++i) {
        const double holeArea = areas[i - from];
        if (!(holeArea > 0)) continue;
        // What the islands reaching in from outside the hole cover of it:
        // covered more than once where their areas add up to more than
        // their union.
        Paths covered;
        double sum = 0;
        for (const size_t island : islands) {
            if (!BoxesMeet(boxes[i - from], boxes[island - from]) || --budget < 0) continue;
            Paths shared;
            Run(MvVCalcBIB::ClipIntersection, {contours[i]}, {contours[island]}, shared, MvVCalcBIB::FillNonZero);
            const double overlap = AreaOf(shared);
            if (!(overlap > 1e-6 * holeArea && overlap < (1 - 1e-6) * -areas[island - from])) continue;
            sum += overlap;
            covered.insert(covered.end(), shared.begin(), shared.end());
        }
        Paths once;
        if (sum > 0) Run(MvVCalcBIB::ClipUnion, covered, {}, once, MvVCalcBIB::FillNonZero);
        if (sum - AreaOf(once) > 1e-6 * holeArea) ++filled;
    }
    return filled;
}

}  // namespace

void TODBpp::ClearSurfaces() {
    surfacePath.clear();
    surfacePaths.clear();
    surfaceRecords.clear();
    surfaceOutOfRange = false;
    surfaceUnread = false;
    contourLastX = contourLastY = 0;
}

bool TODBpp::BeginSurface() {
    CloseContour();
    StartRecord();
    NextToken();
    const bool polarity = Need(NextToken(), "polarity");
    if (polarity) surfaceDark = token[0] == 'P' || token[0] == 'p';
    int dcode = 0;
    const bool read = polarity && Need(NextInt(dcode), "D code");
    // A surface whose record does not read still collects its contours,
    // and goes with them at its end.
    surfaceRecords.emplace_back(surfacePaths.size(), surfaceDark);
    surfaceOutOfRange = false;
    surfaceUnread = !read;
    return read;
}

bool TODBpp::ReadContourRecord() {
    OdbContourFields f;
    if (!ReadContourFields(*this, f)) return false;
    switch (f.kind) {
        case 'B':
            GerberForgetPosition();
            CloseContour();
            contourIsland = f.island;
            AddContourPoint(f.x, f.y);
            contourStartX = f.x;
            contourStartY = f.y;
            return true;
        case 'S':
            AddContourPoint(f.x, f.y);
            return true;
        case 'C':
            AddContourArc(!f.clockwise, f.x, f.y, f.xc, f.yc);
            return true;
        default:
            AddContourPoint(contourStartX, contourStartY);
            CloseContour();
            return true;
    }
}

void TODBpp::EndSurface() {
    CloseContour();
    if (!surfaceRecords.empty() && !surfaceOutOfRange && !surfaceUnread) {
        const int64_t filled = HolesInIslandOverlaps(surfacePaths, surfaceRecords.back().first, overlapCheckBudget);
        if (filled > 0 && holesInIslandOverlaps == 0) firstHoleInIslandOverlapLine = featureLine + 1;
        holesInIslandOverlaps += filled;
    }
    if ((!surfaceOutOfRange && !surfaceUnread) || surfaceRecords.empty()) return;
    // The whole surface goes: a part of it would be another shape.  A record
    // that did not read was named as it was met.
    surfacePaths.resize(surfaceRecords.back().first);
    surfaceRecords.pop_back();
    if (surfaceOutOfRange)
        DiagPrintf("surface at input line %i has a contour point out of the 32-bit range; feature skipped\r\n",
                   featureLine + 1);
    surfaceOutOfRange = false;
    surfaceUnread = false;
    ++counts.skipped;
}

void TODBpp::CloseContour() {
    if (surfacePath.size() > 2) {
        surfacePath.push_back(surfacePath.front());
        // The flag decides what the contour is; some writers wind against
        // it, which is counted for the notes.
        if (MvVCalcBIB::Orientation(surfacePath) == contourIsland) {
            MvVCalcBIB::ReversePath(surfacePath);
            ++contoursAgainstFlag;
        }
        surfacePaths.push_back(std::move(surfacePath));
    }
    surfacePath.clear();
}

void TODBpp::AddContourPoint(double x, double y) {
    IntPoint point;
    point.Tag1 = 0;
    point.Tag2 = -1;
    if (!ToMillionths(x, point.X) || !ToMillionths(y, point.Y)) {
        surfaceOutOfRange = true;
        return;
    }
    surfacePath.push_back(point);
    contourLastX = x;
    contourLastY = y;
}

void TODBpp::AddContourArc(bool counterClockwise, double xe, double ye, double xc, double yc) {
    const double r = std::hypot(contourLastX - xc, contourLastY - yc);
    const double segments = std::floor(2 * kPi * r * toInch * 500 + 0.5);
    const int n = !(segments >= kMinArcSegments) ? kMinArcSegments
                  : segments > kMaxArcSegments   ? kMaxArcSegments
                                                 : static_cast<int>(segments);
    double a0 = std::atan2(contourLastY - yc, contourLastX - xc);
    double a1 = std::atan2(ye - yc, xe - xc);
    if (a0 < 0) a0 += 2 * kPi;
    if (a1 < 0) a1 += 2 * kPi;
    if (counterClockwise && a1 <= a0) a1 += 2 * kPi;
    if (!counterClockwise && a1 >= a0) a0 += 2 * kPi;
    for (int i = 0; i < n; ++i) {
        const double a = a0 + i * (a1 - a0) / n;
        AddContourPoint(xc + r * std::cos(a), yc + r * std::sin(a));
    }
    AddContourPoint(xe, ye);
}

bool TODBpp::WriteSurfaceUnion() {
    if (!surfacePath.empty()) surfacePaths.push_back(surfacePath);
    if (surfacePaths.empty()) return false;
    Paths merged = MergeOdbContours(surfacePaths);
    if (merged.empty()) return false;

    NestingRecord* nesting = nullptr;
    int32_t deepest = 0;
    if (!ComputeNestingDepths(merged, &nesting, &deepest)) return true;
    std::vector<std::vector<size_t>> levels(static_cast<size_t>(deepest) + 1);
    for (size_t i = 0; i < merged.size(); ++i) levels[static_cast<size_t>(nesting[i].depth)].push_back(i);
    TrackedFree(&nesting);
    for (const std::vector<size_t>& level : levels) {
        Paths dark, holes, clear;
        for (size_t i : level) {
            if (MvVCalcBIB::Orientation(merged[i])) {
                dark.push_back(merged[i]);
            } else {
                MvVCalcBIB::ReversePath(merged[i]);
                holes.push_back(merged[i]);
            }
        }
        if (!holes.empty()) Run(MvVCalcBIB::ClipUnion, holes, {}, clear, MvVCalcBIB::FillPositive);
        WriteRegions(true, dark);
        WriteRegions(false, clear);
    }
    return true;
}

void TODBpp::WriteSurfaceRun(bool dark) {
    CloseContour();
    const Paths merged = MergeOdbContours(surfacePaths);
    ClearSurfaces();
    bool holes = false;
    for (const Path& contour : merged) holes = holes || !MvVCalcBIB::Orientation(contour);
    if (!holes) {
        WriteRegions(dark, merged);
        return;
    }
    // Outer contours run counter-clockwise and holes clockwise: a cut from
    // the first point to each contour and back adds nothing, so the region
    // is the area with its holes and leaves what lies under a hole as it was.
    GerberSetPolarity(dark, true);
    OutPrintf("G36*\r\n");
    const double x0 = merged.front().front().X / 1000000.0, y0 = merged.front().front().Y / 1000000.0;
    GerberMove(x0, y0);
    for (const Path& contour : merged) {
        if (contour.size() < 3) continue;
        const double cx = contour.front().X / 1000000.0, cy = contour.front().Y / 1000000.0;
        GerberLine(cx, cy);
        for (size_t i = 1; i < contour.size(); ++i) GerberLine(contour[i].X / 1000000.0, contour[i].Y / 1000000.0);
        GerberLine(cx, cy);
        GerberLine(x0, y0);
    }
    OutPrintf("D02*\r\nG37*\r\n");
}

namespace {

// The surfaces of a profile file into the converter's contours, in the
// profile's units (set on the converter); false when it has none.
bool ReadProfileSurfaces(TODBpp& c, const std::string& profilePath) {
    std::string text;
    if (!ReadOdbTextFile(profilePath, text)) return false;
    const int64_t layerContoursAgainstFlag = c.contoursAgainstFlag;
    const int64_t layerHolesInIslandOverlaps = c.holesInIslandOverlaps;
    c.ClearSurfaces();
    bool surface = false;
    for (std::string_view record : SplitOdbLines(text)) {
        c.SetLine(record);
        const std::string_view trimmed = TrimOdbLine(std::string_view(c.line, static_cast<size_t>(c.lineLength)));
        if (surface) {
            surface = !StartsWithNoCase(trimmed, "SE");
            if (surface)
                c.ReadContourRecord();
            else
                c.EndSurface();
        } else if (EqualsNoCase(trimmed, "UNITS=MM") || EqualsNoCase(trimmed, "U MM")) {
            c.SetUnits(false);
        } else if (EqualsNoCase(trimmed, "UNITS=INCH") || EqualsNoCase(trimmed, "U IN")) {
            c.SetUnits(true);
        } else if (StartsWithNoCase(trimmed, "S ")) {
            surface = c.BeginSurface();
        }
    }
    c.CloseContour();
    c.contoursAgainstFlag = layerContoursAgainstFlag;
    c.holesInIslandOverlaps = layerHolesInIslandOverlaps;
    return !c.surfacePaths.empty();
}

// A file-unit length as contour millionths, kept within their range.
int32_t ClampedMillionths(double units) {
    int32_t value = 0;
    if (ToMillionths(units, value)) return value;
    return units < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

}  // namespace

bool TODBpp::WriteProfileArea(const std::string& profilePath) {
    const bool layerInInches = unitsInch;
    const bool drawn = ReadProfileSurfaces(*this, profilePath);
    if (drawn) WriteSurfaceRun(true);
    ClearSurfaces();
    SetUnits(layerInInches);
    return drawn;
}

void TODBpp::ClearOutsideProfile(const std::string& profilePath) {
    constexpr double kMarginInch = 1.0;  // beyond the points drawn: the largest symbols
    if (drawnBox.Empty()) return;
    const bool layerInInches = unitsInch;
    const FontBox drawn = drawnBox;
    if (ReadProfileSurfaces(*this, profilePath)) {
        // The profile's islands turned into holes (and its holes into
        // islands) inside a box around everything drawn: the area outside.
        for (Path& contour : surfacePaths) MvVCalcBIB::ReversePath(contour);
        const int32_t x0 = ClampedMillionths((drawn.minX - kMarginInch) / toInch),
                      y0 = ClampedMillionths((drawn.minY - kMarginInch) / toInch),
                      x1 = ClampedMillionths((drawn.maxX + kMarginInch) / toInch),
                      y1 = ClampedMillionths((drawn.maxY + kMarginInch) / toInch);
        // Clockwise: an island.
        surfacePaths.push_back({{x0, y0, 0, -1}, {x0, y1, 0, -1}, {x1, y1, 0, -1}, {x1, y0, 0, -1}});
        WriteSurfaceRun(false);
    }
    ClearSurfaces();
    SetUnits(layerInInches);
}

void TODBpp::WriteRegions(bool dark, const Paths& polygons) {
    for (const Path& polygon : polygons) WriteRegion(dark, polygon);
}

void TODBpp::WriteRegion(bool dark, const Path& polygon) {
    if (polygon.size() < 3) return;
    GerberSetPolarity(dark, true);
    OutPrintf("G36*\r\n");
    const double x0 = polygon.front().X / 1000000.0, y0 = polygon.front().Y / 1000000.0;
    GerberMove(x0, y0);
    for (size_t i = 1; i < polygon.size(); ++i) GerberLine(polygon[i].X / 1000000.0, polygon[i].Y / 1000000.0);
    if (lastX != x0 || lastY != y0) GerberLine(x0, y0);
    OutPrintf("D02*\r\nG37*\r\n");
}

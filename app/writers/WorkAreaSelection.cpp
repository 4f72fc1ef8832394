#include "app/writers/WorkAreaSelection.h"

#include <algorithm>

namespace {

// Even-odd crossing test; a point on an edge may fall either way.
bool InsideOutline(const BoardOutline& outline, BoardPoint p) {
    bool inside = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const BoardPoint& a = outline[i];
        const BoardPoint& b = outline[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

bool InsideAny(const std::vector<BoardOutline>& outlines, BoardPoint p) {
    return std::any_of(outlines.begin(), outlines.end(),
                       [&](const BoardOutline& outline) { return !outline.empty() && InsideOutline(outline, p); });
}

}  // namespace

bool TCNCSelect::Contains(BoardPoint point) const {
    return InsideAny(Included, point) && !InsideAny(Excluded, point);
}

void TCNCSelect::AddRect(BoardPoint a, BoardPoint b) {
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    Included.push_back({{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
    ++RectangleCount;
}

bool TRectSelect::AddRect(BoardPoint a, BoardPoint b) {
    if (Rectangles.size() >= kMaxRectangles) return false;
    Rectangles.push_back({{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}});
    return true;
}

bool TRectSelect::Contains(BoardPoint point) const {
    return std::any_of(Rectangles.begin(), Rectangles.end(), [&](const Rectangle& r) {
        return point.x >= std::min(r.a.x, r.b.x) && point.x <= std::max(r.a.x, r.b.x) &&
               point.y >= std::min(r.a.y, r.b.y) && point.y <= std::max(r.a.y, r.b.y);
    });
}

void TSurfaceTrans::Correct(double& x, double& y) const {
    double sumWeight = 0, sumX = 0, sumY = 0;
    for (const Fiducial& f : Fiducials) {
        double ex = x - f.at.x, ey = y - f.at.y;
        double squared = ex * ex + ey * ey;
        if (squared == 0) {  // on a fiducial: its own delta
            x += f.dx;
            y += f.dy;
            return;
        }
        sumWeight += 1 / squared;
        sumX += f.dx / squared;
        sumY += f.dy / squared;
    }
    if (sumWeight == 0) return;
    x += sumX / sumWeight;
    y += sumY / sumWeight;
}

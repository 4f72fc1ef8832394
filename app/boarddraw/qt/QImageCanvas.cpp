#include "app/boarddraw/qt/QImageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/boarddraw/qt/TextSprites.h"

QColor QColorFromColorWord(ColorWord color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

namespace {

// The image, made its own before the painter starts on it, so that the
// pixels the painter writes are the ones bits() gives.
QImage* Detached(QImage* image) {
    image->bits();
    return image;
}

}  // namespace

QImageCanvas::QImageCanvas(QImage* image) : image_(Detached(image)), painter_(image) {
    direct_ = image->format() == QImage::Format_RGB32 && !image->isNull();
    bits_ = direct_ ? image->bits() : nullptr;
    bytesPerLine_ = image->bytesPerLine();
    directClip_ = {0, 0, image->width(), image->height()};
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setBrush(QColorFromColorWord(brushColor_));
    ApplyPen();
    SetRop(CanvasRop::Copy);
}

QImageCanvas::~QImageCanvas() = default;

void QImageCanvas::ApplyPen() {
    QPen pen(QColorFromColorWord(penColor_));
    pen.setWidth(penWidth_ <= 1 ? 0 : penWidth_);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter_.setPen(pen);
    penApplied_ = true;
}

// The painter's pen is set only before the painter draws with it: wide
// lines, dots and rings are filled in the pen's colour without it.
void QImageCanvas::SetPenColor(ColorWord color) {
    penColor_ = color;
    penApplied_ = false;
}

void QImageCanvas::SetPenWidth(int32_t width) {
    penWidth_ = width < 0 ? 0 : width;
    trueWidth_ = penWidth_;
    penApplied_ = false;
}

// Only wide pens fill by the true width; a pen of one whole pixel or less
// stays the cosmetic pen.
void QImageCanvas::SetPenTrueWidth(double pixels) {
    if (pixels > 0 && std::isfinite(pixels) && WholePenWidth(pixels) == penWidth_) trueWidth_ = pixels;
}

void QImageCanvas::UsePen() {
    if (!penApplied_) ApplyPen();
}

void QImageCanvas::SetBrushColor(ColorWord color) {
    brushColor_ = color;
    painter_.setBrush(QColorFromColorWord(color));
}

void QImageCanvas::SetRop(CanvasRop rop) {
    rop_ = rop;
    switch (rop) {
        case CanvasRop::Merge:
            painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            break;
        case CanvasRop::Xor:
            painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
        default:
            painter_.setCompositionMode(QPainter::CompositionMode_Source);
            break;
    }
}

namespace {

// Shapes of odd width in pixels sit, on the board raster, on the pixel left
// of and above their point in the layer's own orientation.  The pen centres
// odd lines on the pixel right of and below the screen point: this moves
// them back, for the screen rotation in force (0 or -1 on each axis).
QPoint OddWidthShift() {
    switch (ScreenRotation) {
        case 1:
            return {-1, 0};
        case 2:
            return {0, 0};
        case 3:
            return {0, -1};
        default:
            return {-1, -1};
    }
}

// The pixels of row py whose centres lie within r of (cx, cy); false when
// there are none.
bool DiscSpan(double cx, double cy, double r, int py, int* left, int* right) {
    const double dy = py + 0.5 - cy;
    const double h2 = r * r - dy * dy;
    if (h2 < 0) return false;
    const double half = std::sqrt(h2);
    *left = static_cast<int>(std::ceil(cx - half - 0.5));
    *right = static_cast<int>(std::floor(cx + half - 0.5));
    return *right >= *left;
}

}  // namespace

void QImageCanvas::Polyline(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    const QPoint odd = penWidth_ % 2 ? OddWidthShift() : QPoint(0, 0);
    bool onePoint = true;
    for (int i = 1; i < count && onePoint; ++i) onePoint = points[i] == points[0];
    if (onePoint) {
        // A zero-length line: a round dot of the pen's width.
        if (penWidth_ <= 1) {
            UsePen();
            painter_.drawPoint(points[0].x + odd.x(), points[0].y + odd.y());
            return;
        }
        const QPointF centre = DotCentre(points[0], penWidth_);
        FillDisc(centre.x(), centre.y(), PenRadius());
        return;
    }
    if (penWidth_ <= 1) {
        polygon_.resize(count);
        for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x + odd.x(), points[i].y + odd.y());
        UsePen();
        painter_.drawPolyline(polygon_);
        return;
    }
    FillWideLine(points, count);
}

namespace {

// The x range of the points of row centre y within r of the segment from a
// to b (a capsule: two discs and the band between them); false when none.
bool CapsuleRowRange(QPointF a, QPointF b, double r, double y, double* low, double* high) {
    bool any = false;
    auto take = [&](double from, double to) {
        if (from > to) return;
        *low = any ? std::min(*low, from) : from;
        *high = any ? std::max(*high, to) : to;
        any = true;
    };
    for (const QPointF& end : {a, b}) {
        const double dy = y - end.y(), h2 = r * r - dy * dy;
        if (h2 >= 0) take(end.x() - std::sqrt(h2), end.x() + std::sqrt(h2));
    }
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
    if (length <= 0) return any;
    const double ux = dx / length, uy = dy / length;
    // Along the segment: 0 <= (x - ax) ux + (y - ay) uy <= length; across it:
    // -r <= (x - ax) uy - (y - ay) ux <= r; each a range of x.
    double from = -std::numeric_limits<double>::infinity(), to = std::numeric_limits<double>::infinity();
    auto within = [&](double slope, double offset, double lo, double hi) {
        if (slope == 0) {
            if (offset < lo || offset > hi) from = 1, to = 0;
            return;
        }
        double p = (lo - offset) / slope, q = (hi - offset) / slope;
        if (p > q) std::swap(p, q);
        from = std::max(from, p), to = std::min(to, q);
    };
    within(ux, -a.x() * ux + (y - a.y()) * uy, 0, length);
    within(uy, -a.x() * uy - (y - a.y()) * ux, -r, r);
    take(from, to);
    return any;
}

// CapsuleRowRange for a segment along a pixel axis (or of no length),
// without its general band: across a horizontal segment the band never
// reaches beyond the discs at its ends, and along a vertical one it is the
// pen's full width wherever the row meets the segment.  The same bounds,
// computed the same way.
bool AxisCapsuleRowRange(QPointF a, QPointF b, double r, double y, double* low, double* high) {
    const double ha = r * r - (y - a.y()) * (y - a.y()), hb = r * r - (y - b.y()) * (y - b.y());
    if (a.y() == b.y()) {
        if (ha < 0) return false;
        const double s = std::sqrt(ha);
        *low = std::min(a.x() - s, b.x() - s);
        *high = std::max(a.x() + s, b.x() + s);
        return true;
    }
    if (y >= std::min(a.y(), b.y()) && y <= std::max(a.y(), b.y())) {
        *low = a.x() - r;
        *high = a.x() + r;
        return true;
    }
    const double h2 = std::max(ha, hb);
    if (h2 < 0) return false;
    const double s = std::sqrt(h2);
    *low = a.x() - s;
    *high = a.x() + s;
    return true;
}

}  // namespace

void QImageCanvas::FillWideLine(const CanvasPoint* points, int count) {
    centres_.resize(count);
    for (int i = 0; i < count; ++i) centres_[i] = DotCentre(points[i], penWidth_);
    FillCapsules(PenRadius());
}

namespace {

// Fills the spans of one row (sorted) merged where they overlap or touch,
// each merged span once.
template <typename Fill>
void FillMergedRow(const std::pair<int, int>* spans, size_t count, Fill fill) {
    if (count == 0) return;
    int left = spans[0].first, right = spans[0].second;
    for (size_t j = 1; j <= count; ++j) {
        if (j < count && spans[j].first <= right + 1) {
            right = std::max(right, spans[j].second);
            continue;
        }
        fill(left, right);
        if (j < count) left = spans[j].first, right = spans[j].second;
    }
}

// Polylines of at most this many segments are filled row by row, each row
// asking every segment; longer ones gather each segment's rows first.
constexpr size_t kRowBySegments = 8;

}  // namespace

void QImageCanvas::FillCapsules(double r) {
    // Every pixel whose centre lies within r of the polyline through
    // centres_, as the board raster fills a swept disc; spans of one row
    // are merged first, so that a raster operation touches each pixel once.
    const TRect clip = ClipBox();
    int top = INT_MAX, bottom = INT_MIN;
    for (const QPointF& c : centres_) {
        top = std::min(top, static_cast<int>(std::floor(c.y() - r)));
        bottom = std::max(bottom, static_cast<int>(std::ceil(c.y() + r)));
    }
    top = std::max(top, clip.top), bottom = std::min(bottom, clip.bottom - 1);
    if (top > bottom) return;
    if (centres_.size() == 1) centres_.push_back(centres_[0]);
    const size_t segments = centres_.size() - 1;
    // The rows segment i may reach, and its pixels in row py (false: none).
    auto rowsOf = [&](size_t i, int* first, int* last) {
        const QPointF a = centres_[i], b = centres_[i + 1];
        *first = std::max(top, static_cast<int>(std::floor(std::min(a.y(), b.y()) - r)));
        *last = std::min(bottom, static_cast<int>(std::ceil(std::max(a.y(), b.y()) + r)));
    };
    auto spanOf = [&](size_t i, int py, std::pair<int, int>* span) {
        const QPointF a = centres_[i], b = centres_[i + 1];
        const bool alongAnAxis = a.x() == b.x() || a.y() == b.y();
        double low, high;
        if (alongAnAxis ? !AxisCapsuleRowRange(a, b, r, py + 0.5, &low, &high)
                        : !CapsuleRowRange(a, b, r, py + 0.5, &low, &high))
            return false;
        const double left = std::max(std::ceil(low - 0.5), static_cast<double>(clip.left));
        const double right = std::min(std::floor(high - 0.5), static_cast<double>(clip.right - 1));
        if (right < left) return false;
        *span = {static_cast<int>(left), static_cast<int>(right)};
        return true;
    };
    const QRgb color = QColorFromColorWord(penColor_).rgb();
    if (segments <= kRowBySegments) {
        int firsts[kRowBySegments], lasts[kRowBySegments];
        for (size_t i = 0; i < segments; ++i) rowsOf(i, &firsts[i], &lasts[i]);
        std::pair<int, int> spans[kRowBySegments];
        for (int py = top; py <= bottom; ++py) {
            size_t count = 0;
            for (size_t i = 0; i < segments; ++i) {
                if (py < firsts[i] || py > lasts[i] || !spanOf(i, py, &spans[count])) continue;
                // Kept sorted as they come.
                for (size_t k = count++; k > 0 && spans[k] < spans[k - 1]; --k) std::swap(spans[k], spans[k - 1]);
            }
            FillMergedRow(spans, count, [&](int left, int right) { FillSpan(left, right, py, color); });
        }
        return;
    }
    // The rows' span lists keep their room from one line to the next.
    const size_t rowCount = static_cast<size_t>(bottom - top + 1);
    if (rows_.size() < rowCount) rows_.resize(rowCount);
    for (size_t k = 0; k < rowCount; ++k) rows_[k].clear();
    for (size_t i = 0; i < segments; ++i) {
        int first, last;
        rowsOf(i, &first, &last);
        std::pair<int, int> span;
        for (int py = first; py <= last; ++py)
            if (spanOf(i, py, &span)) rows_[static_cast<size_t>(py - top)].push_back(span);
    }
    for (size_t k = 0; k < rowCount; ++k) {
        const int py = top + static_cast<int>(k);
        std::sort(rows_[k].begin(), rows_[k].end());
        FillMergedRow(rows_[k].data(), rows_[k].size(), [&](int left, int right) { FillSpan(left, right, py, color); });
    }
}

void QImageCanvas::Polygon(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    polygon_.resize(count);
    for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x, points[i].y);
    // A one-pixel outline in the brush's own colour would only add a row of
    // pixels beyond the right and lower edges (the pen draws to the right of
    // and below its points): the fill alone is the figure.
    if (penWidth_ <= 1 && penColor_ == brushColor_) {
        painter_.setPen(Qt::NoPen);
        penApplied_ = false;
        painter_.drawPolygon(polygon_, Qt::OddEvenFill);
        return;
    }
    UsePen();
    painter_.drawPolygon(polygon_, Qt::OddEvenFill);
}

QPointF QImageCanvas::DotCentre(CanvasPoint point, int32_t width) const {
    // An even width centres on the point (a pixel corner), an odd width on
    // the pixel centre where the pen's lines put it.
    if (width % 2 == 0) return QPointF(point.x, point.y);
    const QPoint odd = OddWidthShift();
    return QPointF(point.x + odd.x() + 0.5, point.y + odd.y() + 0.5);
}

void QImageCanvas::Ring(CanvasPoint centre, double outerWidth, double innerWidth) {
    if (!std::isfinite(outerWidth) || !std::isfinite(innerWidth)) return;
    const int32_t outerWhole = WholePenWidth(outerWidth), innerWhole = WholePenWidth(innerWidth);
    if (outerWhole <= 1) {
        UsePen();
        painter_.drawPoint(QPoint(centre.x, centre.y) + (outerWhole % 2 ? OddWidthShift() : QPoint(0, 0)));
        return;
    }
    const QPointF outer = DotCentre(centre, outerWhole);
    if (innerWhole <= 0) {
        FillDisc(outer.x(), outer.y(), outerWidth / 2);
        return;
    }
    // The two dots centre by their own whole widths, so the hole sits where
    // a dot of its width would; one half-pixel apart at most.
    FillRing(outer, outerWidth / 2, DotCentre(centre, innerWhole), innerWidth / 2);
}

void QImageCanvas::FillRing(QPointF outer, double r, QPointF inner, double h) {
    const QRgb color = QColorFromColorWord(penColor_).rgb();
    const TRect clip = ClipBox();
    const int first = static_cast<int>(std::max(std::floor(outer.y() - r), static_cast<double>(clip.top)));
    const int last = static_cast<int>(std::min(std::ceil(outer.y() + r), static_cast<double>(clip.bottom)));
    for (int py = first; py <= last; ++py) {
        int left, right;
        if (!DiscSpan(outer.x(), outer.y(), r, py, &left, &right)) continue;
        int holeLeft, holeRight;
        if (!DiscSpan(inner.x(), inner.y(), h, py, &holeLeft, &holeRight) || holeLeft > right || holeRight < left) {
            FillSpan(left, right, py, color);
            continue;
        }
        if (holeLeft > left) FillSpan(left, holeLeft - 1, py, color);
        if (holeRight < right) FillSpan(holeRight + 1, right, py, color);
    }
}

void QImageCanvas::FillDisc(double cx, double cy, double r) {
    // Every pixel whose centre lies within r of the centre, one span a row;
    // FillSpan follows the raster operation.
    const QRgb color = QColorFromColorWord(penColor_).rgb();
    const TRect clip = ClipBox();
    const int first = static_cast<int>(std::max(std::floor(cy - r), static_cast<double>(clip.top)));
    const int last = static_cast<int>(std::min(std::ceil(cy + r), static_cast<double>(clip.bottom)));
    for (int py = first; py <= last; ++py) {
        int left, right;
        if (DiscSpan(cx, cy, r, py, &left, &right)) FillSpan(left, right, py, color);
    }
}

void QImageCanvas::FillRect(const TRect& rect) {
    painter_.fillRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
                      QColorFromColorWord(brushColor_));
}

TRect QImageCanvas::ClipBox() const {
    if (clip_.isValid()) return {clip_.left(), clip_.top(), clip_.right() + 1, clip_.bottom() + 1};
    return {0, 0, image_->width(), image_->height()};
}

void QImageCanvas::SetClipRegion(const QRegion& region) {
    painter_.setClipRegion(region);
    clip_ = region.boundingRect();
    // Spans are written straight into a plain image within one rectangle;
    // a clip of several rectangles leaves them to the painter.
    direct_ = bits_ && region.rectCount() == 1;
    const QRect within = region.boundingRect() & image_->rect();
    directClip_ = {within.left(), within.top(), within.right() + 1, within.bottom() + 1};
}

void QImageCanvas::FillSpan(int left, int right, int y, QRgb rgb) {
    if (!direct_) {
        painter_.fillRect(QRect(left, y, right - left + 1, 1), QColor::fromRgb(rgb));
        return;
    }
    // What the painter's fill does on an RGB32 image, one row at a time.
    if (y < directClip_.top || y >= directClip_.bottom) return;
    left = std::max(left, directClip_.left);
    right = std::min(right, directClip_.right - 1);
    if (left > right) return;
    QRgb* pixel = reinterpret_cast<QRgb*>(bits_ + static_cast<ptrdiff_t>(y) * bytesPerLine_) + left;
    QRgb* const end = pixel + (right - left + 1);
    switch (rop_) {
        case CanvasRop::Merge:
            for (; pixel != end; ++pixel) *pixel |= rgb;
            break;
        case CanvasRop::Xor:
            for (; pixel != end; ++pixel) *pixel ^= rgb & 0x00FFFFFFu;
            break;
        default:
            std::fill(pixel, end, rgb);
            break;
    }
}

namespace {

// The components' font: a sans face installed here in place of "Tahoma",
// at a pixel size that gives the asked cell height.
QFont ComponentFont(int32_t heightPixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // Without smoothing: the painter's hint alone leaves glyphs smoothed.
    font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    font.setPixelSize(std::max(1, heightPixels));
    return font;
}

}  // namespace

void QImageCanvas::UseFont(int32_t heightPixels) const {
    if (heightPixels == fontHeight_ && metrics_) return;
    fontHeight_ = heightPixels;
    font_ = ComponentFont(heightPixels);
    metrics_ = std::make_unique<QFontMetrics>(font_);
}

void QImageCanvas::Text(int32_t x, int32_t y, const std::string& utf8, int32_t heightPixels, int32_t angleTenths,
                        ColorWord color) {
    UseFont(heightPixels);
    if (rop_ == CanvasRop::Copy) {
        // A kept sprite copied over: the text's own pixels, nothing else.
        const std::shared_ptr<const TextSprite> sprite = CachedTextSprite(utf8, font_, angleTenths, color);
        if (sprite->image.isNull()) return;
        if (direct_ && !sprite->runs.empty()) {
            const QPoint at = QPoint(x, y) - sprite->anchor;
            const QRgb ink = sprite->ink;
            for (const TextSpriteRun& run : sprite->runs)
                FillSpan(at.x() + run.left, at.x() + run.right, at.y() + run.y, ink);
            return;
        }
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.drawImage(QPoint(x, y) - sprite->anchor, sprite->image);
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        return;
    }
    const QTransform saved = painter_.transform();
    painter_.setFont(font_);
    painter_.setPen(QColorFromColorWord(color));
    painter_.translate(x, y);
    if (angleTenths != 0) painter_.rotate(-angleTenths / 10.0);
    painter_.drawText(QPointF(0, metrics_->ascent()), QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
    painter_.setTransform(saved);
    penApplied_ = false;
}

int32_t QImageCanvas::TextWidth(const std::string& utf8, int32_t heightPixels) const {
    UseFont(heightPixels);
    return CachedTextWidth(utf8, font_, *metrics_);
}

int32_t QImageCanvas::TextHeight(int32_t heightPixels) const {
    UseFont(heightPixels);
    return metrics_->height();
}

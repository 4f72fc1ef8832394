#include "app/boarddraw/qt/QImageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <cmath>

QColor QColorFromColorWord(ColorWord color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QImageCanvas::QImageCanvas(QImage* image) : image_(image), painter_(image) {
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
}

void QImageCanvas::SetPenColor(ColorWord color) {
    penColor_ = color;
    ApplyPen();
}

void QImageCanvas::SetPenWidth(int32_t width) {
    penWidth_ = width < 0 ? 0 : width;
    ApplyPen();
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

}  // namespace

void QImageCanvas::Polyline(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    const QPoint odd = penWidth_ % 2 ? OddWidthShift() : QPoint(0, 0);
    bool onePoint = true;
    for (int i = 1; i < count && onePoint; ++i) onePoint = points[i] == points[0];
    if (onePoint) {
        // A zero-length line: a round dot of the pen's width.
        if (penWidth_ <= 1) {
            painter_.drawPoint(points[0].x + odd.x(), points[0].y + odd.y());
            return;
        }
        // An even width centres on the point (a pixel corner), an odd width
        // on the pixel centre where the pen's lines put it.
        const double centre = penWidth_ % 2 ? 0.5 : 0.0;
        FillDisc(points[0].x + odd.x() + centre, points[0].y + odd.y() + centre, penWidth_ / 2.0);
        return;
    }
    polygon_.resize(count);
    for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x + odd.x(), points[i].y + odd.y());
    painter_.drawPolyline(polygon_);
}

void QImageCanvas::Polygon(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    polygon_.resize(count);
    for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x, points[i].y);
    // A one-pixel outline in the brush's own colour would only add a row of
    // pixels beyond the right and lower edges (the pen draws to the right of
    // and below its points): the fill alone is the figure.
    if (penWidth_ <= 1 && penColor_ == brushColor_) {
        const QPen pen = painter_.pen();
        painter_.setPen(Qt::NoPen);
        painter_.drawPolygon(polygon_, Qt::OddEvenFill);
        painter_.setPen(pen);
        return;
    }
    painter_.drawPolygon(polygon_, Qt::OddEvenFill);
}

void QImageCanvas::FillDisc(double cx, double cy, double r) {
    // Every pixel whose centre lies within r of the centre, one span a row;
    // fillRect follows the raster operation.
    const QColor color = QColorFromColorWord(penColor_);
    const int first = static_cast<int>(std::floor(cy - r)), last = static_cast<int>(std::ceil(cy + r));
    for (int py = first; py <= last; ++py) {
        const double dy = py + 0.5 - cy;
        const double h2 = r * r - dy * dy;
        if (h2 < 0) continue;
        const double half = std::sqrt(h2);
        const int left = static_cast<int>(std::ceil(cx - half - 0.5));
        const int right = static_cast<int>(std::floor(cx + half - 0.5));
        if (right >= left) painter_.fillRect(QRect(left, py, right - left + 1, 1), color);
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
}

namespace {

// The components' font: a sans face installed here in place of "Tahoma",
// at a pixel size that gives the asked cell height.
QFont ComponentFont(int32_t heightPixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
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
    const QTransform saved = painter_.transform();
    painter_.setFont(font_);
    painter_.setPen(QColorFromColorWord(color));
    painter_.translate(x, y);
    if (angleTenths != 0) painter_.rotate(-angleTenths / 10.0);
    painter_.drawText(QPointF(0, metrics_->ascent()), QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
    painter_.setTransform(saved);
    ApplyPen();
}

int32_t QImageCanvas::TextWidth(const std::string& utf8, int32_t heightPixels) const {
    UseFont(heightPixels);
    return metrics_->horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
}

int32_t QImageCanvas::TextHeight(int32_t heightPixels) const {
    UseFont(heightPixels);
    return metrics_->height();
}

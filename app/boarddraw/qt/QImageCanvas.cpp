#include "app/boarddraw/qt/QImageCanvas.h"

#include <QPen>

QColor QColorFromColorWord(ColorWord color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QImageCanvas::QImageCanvas(QImage* image) : image_(image), painter_(image) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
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

void QImageCanvas::Polyline(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    bool onePoint = true;
    for (int i = 1; i < count && onePoint; ++i) onePoint = points[i] == points[0];
    if (onePoint) {
        // A zero-length line: a round dot of the pen's width.
        if (penWidth_ <= 1) {
            painter_.drawPoint(points[0].x, points[0].y);
            return;
        }
        const QPen pen = painter_.pen();
        const QBrush brush = painter_.brush();
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(QColorFromColorWord(penColor_));
        const double r = penWidth_ / 2.0;
        painter_.drawEllipse(QPointF(points[0].x, points[0].y), r, r);
        painter_.setPen(pen);
        painter_.setBrush(brush);
        return;
    }
    polygon_.resize(count);
    for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x, points[i].y);
    painter_.drawPolyline(polygon_);
}

void QImageCanvas::Polygon(const CanvasPoint* points, int count) {
    if (count <= 0) return;
    polygon_.resize(count);
    for (int i = 0; i < count; ++i) polygon_[i] = QPoint(points[i].x, points[i].y);
    painter_.drawPolygon(polygon_, Qt::OddEvenFill);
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

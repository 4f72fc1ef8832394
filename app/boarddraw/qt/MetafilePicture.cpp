/*
 * Records a layer's drawing as a QPicture and replays it into a painter, an image or a PDF page.
 * Points from MoveTo and LineTo gather in one polyline, which is drawn when a new pen, brush, move
 * or polygon arrives or the picture is closed. Drawn shapes also widen the bounds, which later
 * give the size of the target and the place of the picture in it. A picture is therefore closed
 * before it is replayed.
 */
#include "app/boarddraw/qt/MetafilePicture.h"

#include <QBuffer>
#include <QColor>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "app/geometry/CNCVector.h"

namespace {

// Red is the low byte: 0x00A0FF gives red 255, green 160, blue 0.
QColor FromColorWord(uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace

MetafilePicture::MetafilePicture() : painter_(std::make_unique<QPainter>(&picture_)) {
    pen_ = QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter_->setPen(pen_);
    painter_->setBrush(Qt::black);
}

MetafilePicture::~MetafilePicture() {
    if (painter_) painter_->end();
}

void MetafilePicture::SelectPen(uint32_t color, int32_t widthUnits) {
    // The gathered stroke must be drawn before the pen changes, or it would take the new colour
    // and width.
    FlushPolyline();
    ++pens_;
    // Qt takes width 0 as a cosmetic pen, one pixel wide at any scale; at least 1 keeps the width
    // in the picture's units.
    penWidth_ = std::max(1, widthUnits);
    pen_ = QPen(FromColorWord(color), penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (painter_) painter_->setPen(pen_);
}

void MetafilePicture::SelectBrush(uint32_t color) {
    FlushPolyline();
    ++brushes_;
    if (painter_) painter_->setBrush(FromColorWord(color));
}

// Draws nothing yet: a point with no LineTo after it is dropped at the next flush.
void MetafilePicture::MoveTo(MetafilePoint point) {
    FlushPolyline();
    polyline_ << QPoint(point.x, point.y);
}

void MetafilePicture::LineTo(MetafilePoint point) {
    // Without a MoveTo the point goes in twice, so a lone LineTo leaves a dot and further ones
    // continue from it.
    if (polyline_.isEmpty()) polyline_ << QPoint(point.x, point.y);
    polyline_ << QPoint(point.x, point.y);
}

void MetafilePicture::Polygon(const MetafilePoint* points, int count) {
    FlushPolyline();
    if (!painter_ || count < 1) return;
    QPolygon polygon(count);
    for (int k = 0; k < count; ++k) {
        polygon[k] = QPoint(points[k].x, points[k].y);
        Extend(polygon[k], penWidth_ / 2 + 1);
    }
    // A one-unit outline is thinner than a dot of any page the picture
    // lands on: the fill alone, so that the raster's edges stay where the
    // polygon's are instead of a whole dot outside.
    if (penWidth_ <= 1) painter_->setPen(Qt::NoPen);
    painter_->drawPolygon(polygon, Qt::OddEvenFill);
    // Strokes after the polygon need the selected pen back.
    if (penWidth_ <= 1) painter_->setPen(pen_);
    ++primitives_;
}

void MetafilePicture::Close() {
    FlushPolyline();
    if (painter_) painter_->end();
    // With the painter gone, later strokes and polygons are ignored and the destructor does not
    // end it a second time.
    painter_.reset();
}

void MetafilePicture::FlushPolyline() {
    if (polyline_.size() < 2 || !painter_) {
        polyline_.clear();
        return;
    }
    // Half the pen plus a unit to spare: pen 5 gives 3, a box 7 units wide about the point.
    const int half = penWidth_ / 2 + 1;
    bool onePoint = true;
    for (const QPoint& p : polyline_) {
        Extend(p, half);
        onePoint = onePoint && p == polyline_[0];
    }
    if (onePoint) {
        // A stroke of no length: the pen's round end, a dot.
        painter_->drawPoint(polyline_[0]);
    } else {
        painter_->drawPolyline(polyline_);
    }
    ++primitives_;
    polyline_.clear();
}

void MetafilePicture::Extend(QPoint point, int halfWidth) {
    const QRect box(point.x() - halfWidth, point.y() - halfWidth, 2 * halfWidth + 1, 2 * halfWidth + 1);
    bounds_ = bounds_.isNull() ? box : bounds_.united(box);
}

void InstallPictureMetafiles() {
    SetMetafileFactory([](const char*) { return std::make_unique<MetafilePicture>(); });
}

QSize ReplaySize(const MetafilePicture& picture, double dotsPerInch, int marginPixels) {
    const double scale = dotsPerInch / kMetafileUnitsPerInch;
    const QRect b = picture.Bounds();
    if (b.isNull()) return QSize(2 * marginPixels, 2 * marginPixels);
    // Width 25 at scale 0.5 is 12.5, rounded up to 13; margins of 10 and the extra pixel make 34.
    // That pixel takes up the fraction left when the replay rounds the left edge down.
    return QSize(static_cast<int>(std::ceil(b.width() * scale)) + 2 * marginPixels + 1,
                 static_cast<int>(std::ceil(b.height() * scale)) + 2 * marginPixels + 1);
}

void ReplayMetafile(QPainter& painter, const MetafilePicture& picture, double dotsPerInch, int marginPixels) {
    const double scale = dotsPerInch / kMetafileUnitsPerInch;
    const QRect b = picture.Bounds();
    painter.save();
    // The recorded y grows upwards; the page's grows downwards.
    // Whole pixels from the board's origin, as a raster of the board places
    // its dots.
    painter.translate(marginPixels - std::floor(b.left() * scale),
                      marginPixels + std::ceil((b.top() + b.height()) * scale));
    // The replay scales a picture by the device's resolution over the
    // picture's own: undone here, so that only `scale` maps units to pixels.
    const QPaintDevice* device = painter.device();
    const double fx = device ? static_cast<double>(picture.Picture().logicalDpiX()) / device->logicalDpiX() : 1;
    const double fy = device ? static_cast<double>(picture.Picture().logicalDpiY()) / device->logicalDpiY() : 1;
    painter.scale(scale * fx, -scale * fy);
    painter.drawPicture(0, 0, picture.Picture());
    painter.restore();
}

QByteArray MetafilePdfPage(const MetafilePicture& picture, double dotsPerInch, int marginPixels) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer, which completes the PDF in the
        // buffer before the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setResolution(static_cast<int>(dotsPerInch));
        const QSize pixels = ReplaySize(picture, dotsPerInch, marginPixels);
        writer.setPageSize(
            QPageSize(QSizeF(pixels.width() / dotsPerInch, pixels.height() / dotsPerInch), QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        ReplayMetafile(painter, picture, dotsPerInch, marginPixels);
    }
    return bytes;
}

std::unique_ptr<MetafilePicture> PictureOfLayer(const CNCVector& layer, bool inverted, bool mirrored, int* elements) {
    // Installed before BeginMetafile so that the surface it makes is a MetafilePicture, which the
    // cast at the end relies on.
    InstallPictureMetafiles();
    if (elements) *elements = 0;
    if (!BeginMetafile(nullptr)) return nullptr;
    MetafileState().Inverted = inverted;
    MetafileState().Mirrored = mirrored;
    const int drawn = layer.DrawToMetafile();
    EndMetafile();
    // The metafile state is shared, so the flags are cleared lest the next recording inherit them.
    MetafileState().Inverted = MetafileState().Mirrored = false;
    std::unique_ptr<MetafileSurface> closed = TakeMetafile();
    if (elements) *elements = drawn;
    if (drawn == 0) return nullptr;
    return std::unique_ptr<MetafilePicture>(static_cast<MetafilePicture*>(closed.release()));
}

QImage ReplayedImage(const MetafilePicture& picture, double dotsPerInch, int marginPixels, bool inverted) {
    const QSize size = ReplaySize(picture, dotsPerInch, marginPixels);
    // Multiplied as double because the product can exceed an int: 40000 by 40000 is 1.6e9 pixels
    // and yields a null image.
    if (static_cast<double>(size.width()) * size.height() > 1.5e9) return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    // Sets the background alone; the shapes keep their recorded colours, so the picture should
    // have been recorded with the same inverted setting.
    image.fill(inverted ? Qt::black : Qt::white);
    QPainter painter(&image);
    ReplayMetafile(painter, picture, dotsPerInch, marginPixels);
    return image;
}

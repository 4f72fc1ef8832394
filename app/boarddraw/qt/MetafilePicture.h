#pragma once
// The metafile of the print layers on the toolkit: a QPicture recorded
// through a QPainter in metafile units (1/10,000 inch), replayed onto an
// image, a PDF page or a printer.  Consecutive line segments are recorded
// as one polyline; a polyline that stays on one point is a round dot of the
// pen's width.

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPolygon>
#include <QRect>
#include <memory>

#include "app/writers/LayerMetafile.h"

class CNCVector;

class MetafilePicture final : public MetafileSurface {
public:
    MetafilePicture();
    ~MetafilePicture() override;

    void SelectPen(uint32_t color, int32_t widthUnits) override;
    void SelectBrush(uint32_t color) override;
    void MoveTo(MetafilePoint point) override;
    void LineTo(MetafilePoint point) override;
    void Polygon(const MetafilePoint* points, int count) override;
    void Close() override;

    const QPicture& Picture() const { return picture_; }
    // The box of everything drawn, pen widths included (metafile units,
    // y as recorded); empty when nothing was drawn.
    QRect Bounds() const { return bounds_; }
    int Primitives() const { return primitives_; }
    // Pens and brushes made.
    int Pens() const { return pens_; }
    int Brushes() const { return brushes_; }

private:
    void FlushPolyline();
    void Extend(QPoint point, int halfWidth);

    QPicture picture_;
    std::unique_ptr<QPainter> painter_;
    QPolygon polyline_;
    QPen pen_;
    int penWidth_ = 1;
    QRect bounds_;
    int primitives_ = 0;
    int pens_ = 0;
    int brushes_ = 0;
};

// Makes every metafile that BeginMetafile opens a MetafilePicture.
void InstallPictureMetafiles();

// One layer drawn into a picture of its own (the picture factory installed
// for the call): null when nothing was drawn.  *elements receives the count.
std::unique_ptr<MetafilePicture> PictureOfLayer(const CNCVector& layer, bool inverted, bool mirrored,
                                                int* elements = nullptr);
// The replay on an image of the clear state's colour (white, or black for
// an inverted picture); a null image when it would be too large.
QImage ReplayedImage(const MetafilePicture& picture, double dotsPerInch, int marginPixels, bool inverted);

// Replays a picture onto a painter at `dotsPerInch` pixels to the inch,
// upright as the board is seen (recorded y grows upwards), with its
// bounds' top-left corner at (marginPixels, marginPixels).
void ReplayMetafile(QPainter& painter, const MetafilePicture& picture, double dotsPerInch, int marginPixels);
// The size in pixels that such a replay covers.
QSize ReplaySize(const MetafilePicture& picture, double dotsPerInch, int marginPixels);
// One PDF page of the replay's size holding the picture replayed at
// `dotsPerInch`.
QByteArray MetafilePdfPage(const MetafilePicture& picture, double dotsPerInch, int marginPixels);

#pragma once
// The board canvas on a QImage (RGB32) through QPainter, antialiasing off.
// Merge and XOR are the raster operations SourceOrDestination and
// SourceXorDestination; pen width 0 is a cosmetic one-pixel pen, wider pens
// have round caps and joins; polygons fill even-odd.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <utility>
#include <vector>

#include "app/geometry/CanvasService.h"

// The Qt colour of a Windows colour word 0x00BBGGRR.
QColor QColorFromColorWord(ColorWord color);

class QImageCanvas final : public CanvasDevice {
public:
    // The image must outlive the canvas; it is painted on from now until the
    // canvas is destroyed.
    explicit QImageCanvas(QImage* image);
    ~QImageCanvas() override;
    QImageCanvas(const QImageCanvas&) = delete;
    QImageCanvas& operator=(const QImageCanvas&) = delete;

    void SetPenColor(ColorWord color) override;
    void SetPenWidth(int32_t width) override;
    void SetPenTrueWidth(double pixels) override;
    double PenTrueWidth() const override { return trueWidth_; }
    void SetBrushColor(ColorWord color) override;
    void SetRop(CanvasRop rop) override;
    ColorWord PenColor() const override { return penColor_; }
    int32_t PenWidth() const override { return penWidth_; }
    ColorWord BrushColor() const override { return brushColor_; }
    CanvasRop Rop() const override { return rop_; }
    void Polyline(const CanvasPoint* points, int count) override;
    void Polygon(const CanvasPoint* points, int count) override;
    void FillRect(const TRect& rect) override;
    void Ring(CanvasPoint centre, double outerWidth, double innerWidth) override;
    TRect ClipBox() const override;
    void Text(int32_t x, int32_t y, const std::string& utf8, int32_t heightPixels, int32_t angleTenths,
              ColorWord color) override;
    int32_t TextWidth(const std::string& utf8, int32_t heightPixels) const override;
    int32_t TextHeight(int32_t heightPixels) const override;
    // Limits drawing to the region (image pixels); ClipBox is then its bounds.
    void SetClipRegion(const QRegion& region);

private:
    void ApplyPen();
    // Sets the painter's pen from the pen's colour and width when it lags.
    void UsePen();
    bool penApplied_ = false;
    // A round dot of radius r (pixels) about (cx, cy) in the pen's colour.
    void FillDisc(double cx, double cy, double r);
    // Where the round dot of a pen width centres about a screen point.
    QPointF DotCentre(CanvasPoint point, int32_t width) const;
    QImage* image_;
    QPainter painter_;
    ColorWord penColor_ = 0;
    int32_t penWidth_ = 0;
    double trueWidth_ = 0;
    // Half the true width of a pen of two or more whole pixels.
    double PenRadius() const { return trueWidth_ / 2; }
    ColorWord brushColor_ = 0xFFFFFF;
    CanvasRop rop_ = CanvasRop::Copy;
    // A polyline of a pen wider than one pixel.
    void FillWideLine(const CanvasPoint* points, int count);
    // The pixels within r of the polyline through centres_ (one point: a dot).
    void FillCapsules(double r);
    // The disc of radius r about `outer` less the disc of h about `inner`.
    void FillRing(QPointF outer, double r, QPointF inner, double h);
    QPolygon polygon_;
    std::vector<QPointF> centres_;
    std::vector<std::vector<std::pair<int, int>>> rows_;
    QRect clip_;
    // Spans go straight into the pixels of a plain RGB32 image clipped by
    // at most one rectangle (directClip_), else through the painter.
    void FillSpan(int left, int right, int y, QRgb rgb);  // rgb opaque
    bool direct_ = false;
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    TRect directClip_{};
    // The component font of the last height asked for, and its metrics.
    void UseFont(int32_t heightPixels) const;
    mutable int32_t fontHeight_ = -1;
    mutable QFont font_;
    mutable std::unique_ptr<QFontMetrics> metrics_;
};

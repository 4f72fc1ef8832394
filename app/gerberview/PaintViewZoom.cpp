// The layer preview window's zoom, fit and scroll bars.  zoom (percent) =
// dots per inch x 100 / (screen DPI x scale); the content is the layers'
// common bounds widened by 5 %.

#include <QComboBox>
#include <QCursor>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/core/NumberText.h"
#include "app/gerberview/PaintViewBox.h"

namespace {

constexpr double kContentGrowth = 1.05;
// Must equal the fixed width of PanelVert and height of PanelHorz, because UpdateScrollBars works
// out the room before those panels are laid out.
constexpr int kScrollPanelSize = 22;
// FitToWindow clamps to this range too, so that ApplyZoomText accepts the text it writes.
constexpr double kMinTextZoom = 1, kMaxTextZoom = 20000;
constexpr double kWheelFactor = 1.5;

double LeadingNumber(const QString& text) {
    return ReadLeadingNumber(text.toStdString());
}

// Small step: the first of 16, 8, 4, 2, 1 that stays clear of both ends.
void AdjustScrollSteps(QScrollBar& bar) {
    int step = 1;
    // At value 10 of a maximum 100, 16 fails and 8 passes, as 8 < 10 < 92. At either end no
    // candidate passes and the step stays 1.
    for (int candidate : {16, 8, 4, 2, 1}) {
        if (candidate < bar.value() && bar.value() < bar.maximum() - candidate) {
            step = candidate;
            break;
        }
    }
    bar.setSingleStep(step);
}

}  // namespace

double TFormPaintView::Zoom() const {
    return record_.ViewResolution * 100 / (PaintViewEnvironment().screenDpi * Scale());
}

// The content's size in pixels depends on the scale, hence the recomputation at the end.
// dotsPerPixel must not be zero.
void TFormPaintView::SetScale(double dotsPerPixel) {
    record_.ViewInverseScale = dotsPerPixel;
    record_.ViewScaleX = record_.ViewScaleY = record_.ViewPenScale = 1 / dotsPerPixel;
    RecomputeBounds();
}

// Joins the extents of the loaded layers and derives the content's pixel size. It repaints only
// when that size changes, so a caller that alters something else has to repaint itself.
void TFormPaintView::RecomputeBounds() {
    bool any = false;
    LayerBounds b;
    for (int i = 0; i < count_; ++i) {
        const TGerberView* view = slots_[static_cast<size_t>(i)].view;
        if (!view || !view->Loaded()) continue;
        const LayerBounds& e = view->Extents();
        // The first loaded layer replaces b outright, which keeps the initial values of b out of
        // the union.
        if (!any) {
            b = e;
            any = true;
            continue;
        }
        b.minX = std::min(b.minX, e.minX);
        b.maxX = std::max(b.maxX, e.maxX);
        b.minY = std::min(b.minY, e.minY);
        b.maxY = std::max(b.maxY, e.maxY);
    }
    bounds_ = b;
    boundsValid_ = any && b.HasArea();
    const int oldW = contentWidth_, oldH = contentHeight_;
    if (boundsValid_) {
        // A span of 10000 dots at 10 dots per pixel gives 10000 x 1.05 / 10 = 1050 pixels.
        contentWidth_ = static_cast<int>(std::lround((b.maxX - b.minX) * kContentGrowth / Scale()));
        contentHeight_ = static_cast<int>(std::lround((b.maxY - b.minY) * kContentGrowth / Scale()));
    } else {
        contentWidth_ = contentHeight_ = 0;
    }
    if (oldW != contentWidth_ || oldH != contentHeight_) Repaint();
}

// Keeps the box's centre in layer dots, which a new scale leaves valid. UpdateScrollBars must
// follow, since it turns that centre back into offsets.
void TFormPaintView::SetZoomValue(double percent) {
    const double oldScale = Scale();
    // Needs the old scale: a box 400 wide at offset -100 and 10 dots per pixel has its centre at
    // (200 + 100) x 10 = 3000 dots.
    centreX_ = (paintBox_->width() / 2.0 - offsetX_) * oldScale;
    centreY_ = (paintBox_->height() / 2.0 - offsetY_) * oldScale;
    SetScale(record_.ViewResolution / (PaintViewEnvironment().screenDpi * percent * 0.01));
}

void TFormPaintView::ApplyZoomText() {
    double value = LeadingNumber(ComboBoxZoom->currentText());
    // Text out of range falls back to 100 instead of the nearer limit; the negated test also
    // catches a NaN.
    if (!(value >= kMinTextZoom && value <= kMaxTextZoom)) value = 100;
    SetZoomValue(value);
    UpdateScrollBars(true);
    UpdateButtons();
}

// Without direct, the zoom is read back from the rounded text, so 33.6 is applied as 34. With
// direct the fraction is kept and only the text is rounded.
void TFormPaintView::SetZoom(double percent, bool direct) {
    const QString text = QString::asprintf("%.f %%", percent);
    if (ComboBoxZoom->currentText().left(text.size()).compare(text, Qt::CaseInsensitive) != 0)
        ComboBoxZoom->setEditText(text);
    if (direct) {
        SetZoomValue(percent);
        UpdateScrollBars(true);
        UpdateButtons();
    } else {
        ApplyZoomText();
    }
    setFocus();
}

void TFormPaintView::TntSpeedButtonZoomMinusClick() {
    const double current = LeadingNumber(ComboBoxZoom->currentText());
    // Walks down from the largest item, so the list must stay in ascending order. From 125 % it
    // picks 100 %; below the smallest item nothing happens.
    for (int i = ComboBoxZoom->count() - 1; i >= 0; --i) {
        const double item = LeadingNumber(ComboBoxZoom->itemText(i));
        if (item < current) {
            SetZoom(item, false);
            break;
        }
    }
    TntSpeedButtonZoomMinus->setDown(false);
}

void TFormPaintView::TntSpeedButtonZoomPlusClick() {
    const double current = LeadingNumber(ComboBoxZoom->currentText());
    for (int i = 0; i < ComboBoxZoom->count(); ++i) {
        const double item = LeadingNumber(ComboBoxZoom->itemText(i));
        if (item > current) {
            SetZoom(item, false);
            break;
        }
    }
    TntSpeedButtonZoomPlus->setDown(false);
}

void TFormPaintView::WheelZoom(int delta, QPoint at) {
    const int threshold = PaintViewEnvironment().wheelThreshold;
    const double zoom = Zoom();
    double next;
    if (delta >= threshold)
        next = std::min(zoom * kWheelFactor, kMaxWheelZoom);
    else if (delta <= -threshold)
        next = std::max(zoom / kWheelFactor, kMinWheelZoom);
    else
        return;
    // At a zoom limit this return also keeps the picture and the cursor from moving.
    if (std::fabs(next - zoom) < 1e-9) return;
    // The point under the cursor comes to the centre before the zoom.
    offsetX_ += paintBox_->width() / 2 - at.x();
    offsetY_ += paintBox_->height() / 2 - at.y();
    // SetZoomValue takes its centre from the offsets just shifted, so the shift has to come first.
    SetZoom(next, false);
    // The cursor follows its point to the middle, so that further wheel steps zoom on the same
    // spot. Near an edge the clamped offsets can leave the point off centre.
    QCursor::setPos(paintBox_->mapToGlobal(QPoint(paintBox_->width() / 2, paintBox_->height() / 2)));
}

void TFormPaintView::FitToWindow() {
    // Both bars go first and the layout is activated at once, so that the size read next is that
    // of the box without bars.
    PanelHorz->hide();
    PanelVert->hide();
    layout()->activate();
    const int w = paintBox_->width(), h = paintBox_->height();
    RecomputeBounds();
    if (!boundsValid_ || w <= 0 || h <= 0) return;
    ++suspended_;
    const double dpi = PaintViewEnvironment().screenDpi;
    // Spans in inches: 10 inches of content count as 10.5, and a box 800 pixels wide at 100 DPI is
    // 8 inches, giving 100 / (10.5 / 8) = 76.19, so 76 %.
    const double spanX = (bounds_.maxX - bounds_.minX) * kContentGrowth / record_.ViewResolution;
    const double spanY = (bounds_.maxY - bounds_.minY) * kContentGrowth / record_.ViewResolution;
    // Whole percents rounded down, so that the content still fits once the
    // zoom box's text is read back.
    double zoom = std::floor(100 / std::max(spanX / (w / dpi), spanY / (h / dpi)));
    zoom = std::clamp(zoom, kMinTextZoom, kMaxTextZoom);
    offsetX_ = offsetY_ = 0;
    SetZoom(zoom, false);
    SetOffsets(0, 0);
    --suspended_;
    Repaint();
}

// Offsets are the bars' values negated. The ranges must be set before this call, because a scroll
// bar limits its value to its range; settingBars_ stops the valueChanged handlers from scrolling
// again.
void TFormPaintView::SetOffsets(double x, double y) {
    offsetX_ = x;
    offsetY_ = y;
    settingBars_ = true;
    ScrollBarHorz->setValue(static_cast<int>(-x));
    ScrollBarVert->setValue(static_cast<int>(-y));
    AdjustScrollSteps(*ScrollBarHorz);
    AdjustScrollSteps(*ScrollBarVert);
    settingBars_ = false;
}

void TFormPaintView::UpdateScrollBars(bool force) {
    // Showing a panel and activating the layout can resize the window's parts, which may lead back
    // here.
    if (updatingBars_) return;
    updatingBars_ = true;
    const int roomW = width();
    const int roomH = height() - PanelTop->height();
    bool horizontal = contentWidth_ > roomW, vertical = contentHeight_ > roomH;
    for (int pass = 0; pass < 2; ++pass) {
        // A bar takes 22 pixels from the other direction: in a room of 500 x 400, content of 510 x
        // 390 needs the horizontal bar, and 390 > 378 then calls for the vertical one.
        if (horizontal && !vertical) vertical = contentHeight_ > roomH - kScrollPanelSize;
        if (vertical && !horizontal) horizontal = contentWidth_ > roomW - kScrollPanelSize;
    }
    // A page is no larger than the content, so the lower clamp limit below cannot rise above 0.
    const int pageW = std::max(0, std::min(contentWidth_, roomW - (vertical ? kScrollPanelSize : 0)));
    const int pageH = std::max(0, std::min(contentHeight_, roomH - (horizontal ? kScrollPanelSize : 0)));
    if (PanelHorz->isVisible() != horizontal || PanelVert->isVisible() != vertical) {
        PanelHorz->setVisible(horizontal);
        PanelVert->setVisible(vertical);
        layout()->activate();
    }
    const double s = Scale();
    // Puts the kept centre in the middle of the page on a whole pixel: 3000 dots at 5 per pixel
    // with a page of 400 give -(600 - 200) = -400. Content that fits gets offset 0.
    const double x = std::clamp(-std::floor(centreX_ / s - pageW / 2.0 + 0.5), double(pageW - contentWidth_), 0.0);
    const double y = std::clamp(-std::floor(centreY_ / s - pageH / 2.0 + 0.5), double(pageH - contentHeight_), 0.0);
    const bool moved = x != offsetX_ || y != offsetY_;
    // Narrowing a range can change a bar's value, and its handler must not take that for a scroll
    // by the user.
    settingBars_ = true;
    ScrollBarHorz->setRange(0, std::max(0, contentWidth_ - pageW));
    ScrollBarHorz->setPageStep(std::max(1, pageW));
    ScrollBarVert->setRange(0, std::max(0, contentHeight_ - pageH));
    ScrollBarVert->setPageStep(std::max(1, pageH));
    settingBars_ = false;
    SetOffsets(x, y);
    ComboBoxZoom->setEditText(QString::asprintf("%.f %%", Zoom()));
    if (force || moved) Repaint();
    updatingBars_ = false;
}

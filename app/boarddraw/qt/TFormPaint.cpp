/*
 * Paints the board view through an off-screen image: each paint fills the buffer with the form's
 * colour, lets PaintHandler draw over it, then copies the result to the widget. The constructor
 * builds the progress panel, which stays hidden here and is filled through its public widgets. The
 * rotation offsets depend on the form's size, so a resize recomputes them, while showing the form
 * switches its colour to the mapped desktop colour.
 */
#include "app/boarddraw/qt/TFormPaint.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/geometry/CanvasService.h"

namespace {

QProgressBar* NewProgressBar(QWidget* parent, const char* name, int value) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    // The bar is full at 101, so a value of 100 still falls just short of the end.
    bar->setRange(0, 101);
    bar->setValue(value);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

// color_ starts as the requested colour with its lowest bit flipped, so that it differs and the
// SetFormColor call below does not return early before setting the palette.
TFormPaint::TFormPaint(QWidget* owner, ColorWord color) : QWidget(owner), color_(color ^ 1) {
    setObjectName("FormPaint");
    // The | binds tighter than ?:, so the frameless hint belongs to the ownerless window alone;
    // with an owner the form is a plain child widget.
    setWindowFlags(owner ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint);
    setCursor(Qt::CrossCursor);
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PanelProgress = new QFrame(this);
    PanelProgress->setObjectName("PanelProgress");
    auto* layout = new QVBoxLayout(PanelProgress);
    TntLabelText = new QLabel(PanelProgress);
    TntLabelText->setObjectName("TntLabelText");
    TntLabelText->setWordWrap(true);
    QFont bold = TntLabelText->font();
    bold.setBold(true);
    TntLabelText->setFont(bold);
    PaintBoxWorking = new QWidget(PanelProgress);
    PaintBoxWorking->setObjectName("PaintBoxWorking");
    PaintBoxWorking->setFixedSize(19, 19);
    LabelThreads = new QLabel("#", PanelProgress);
    LabelThreads->setObjectName("LabelThreads");
    ProgressBarLocal = NewProgressBar(PanelProgress, "ProgressBarLocal", 50);
    ProgressBarGlobal = NewProgressBar(PanelProgress, "ProgressBarGlobal", 0);
    for (QWidget* w : {static_cast<QWidget*>(TntLabelText), PaintBoxWorking, static_cast<QWidget*>(LabelThreads),
                       static_cast<QWidget*>(ProgressBarLocal), static_cast<QWidget*>(ProgressBarGlobal)})
        layout->addWidget(w);
    ProgressBarLocalHeight = ProgressBarLocal->sizeHint().height();
    ProgressBarGlobalHeight = ProgressBarGlobal->sizeHint().height();
    SetFormColor(color);
    PanelProgress->hide();
    UpdateRotation();
}

void TFormPaint::SetFormColor(ColorWord color) {
    if (color == color_) return;
    color_ = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColorFromColorWord(color));
    setPalette(palette);
    update();
}

// Reads ScreenRotation and the present size. In an 800 by 600 form, rotation 2 gives
// ScreenRotationHeight 600 and ScreenRotationWidth 800; a value outside 0 to 3 leaves the former
// offsets in place.
void TFormPaint::UpdateRotation() {
    switch (ScreenRotation) {
        case 0:
            ScreenRotationHeight = 0, ScreenRotationWidth = 0;
            break;
        case 1:
            ScreenRotationHeight = height(), ScreenRotationWidth = 0;
            break;
        case 2:
            ScreenRotationHeight = height(), ScreenRotationWidth = width();
            break;
        case 3:
            ScreenRotationHeight = 0, ScreenRotationWidth = width();
            break;
        default:
            break;
    }
}

void TFormPaint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateRotation();
}

void TFormPaint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    SetFormColor(MapColor(kColorDesktop));
}

void TFormPaint::paintEvent(QPaintEvent*) {
    // A new QImage holds undefined pixels, so the fill must come before the handler draws.
    if (backBuffer_.size() != size()) backBuffer_ = QImage(size(), QImage::Format_RGB32);
    backBuffer_.fill(QColorFromColorWord(color_));
    if (PaintHandler) PaintHandler(backBuffer_);
    QPainter painter(this);
    painter.drawImage(0, 0, backBuffer_);
}

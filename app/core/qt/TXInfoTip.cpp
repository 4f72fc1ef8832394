/*
 * Computes, shows and paints balloon tips. The constructor does the whole opening: it measures the
 * text, has the layout computed, moves the window onto the screen, masks it to the balloon's
 * outline, shows it and starts the timer. Only then does it count the tip in the file-wide totals
 * and register it with its owner; the destructor undoes exactly this, and only for counted tips.
 * Painting uses the same outline as the mask, so the two cannot drift apart.
 */
#include "app/core/qt/TXInfoTip.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "app/core/qt/InfoTips.h"

namespace {

constexpr int kMaxTipUnits = 4095;
int openTips = 0;
int stackingHeight = 0;
bool failNextWindow = false;

}  // namespace

// Without an icon the body is the text plus 12 by 10: a 100 x 13 text gives w = 124 - 12 = 112 and
// h = 33 - 10 = 23. A 32 x 32 icon adds 37 to the width (149); being taller than the text, it also
// sets the height, h = 56 - 10 = 46, and moves the text down by (32 - 13) / 2 = 9.
InfoTipLayout ComputeInfoTipLayout(QSize text, QSize icon, int shape, QPoint anchor) {
    InfoTipLayout l;
    int left = 0, top = 0, right = text.width(), bottom = text.height();
    int adjust = 0;
    if (icon.height() > text.height() && text.height() > 0) {
        adjust = (icon.height() - text.height()) / 2;
        l.iconOffset = -5;
        bottom = top + icon.height() + 4;
    }
    left += 12;
    top += 10;
    right += 24;
    bottom += 20;
    if (!icon.isEmpty()) right += icon.width() + 5;
    const int w = right - left;
    const int h = bottom - top;
    l.width = w;
    l.height = h;
    // Each tail's base reaches into the body, so the two join without a gap. Shapes 0 and 1 end 15
    // below the body; 2 and 3 start at y = 0, above a body pushed down to 20.
    switch (shape) {
        case 0:
            l.tail = QPolygon({QPoint(w - 12, h - 10), QPoint(w - 12, h + 15), QPoint(w - 37, h - 10)});
            break;
        case 1:
            l.tail = QPolygon({QPoint(24, h - 10), QPoint(24, h + 15), QPoint(-1, h - 10)});
            break;
        case 2:
            l.bodyTop = 20;
            l.tail = QPolygon({QPoint(36, 0), QPoint(36, 25), QPoint(11, 20)});
            break;
        case 3:
            l.bodyTop = 20;
            l.tail = QPolygon({QPoint(w - 36, 0), QPoint(w - 36, 25), QPoint(w - 11, 20)});
            break;
        default:
            l.tail = QPolygon({QPoint(w - 12, h), QPoint(w - 12, h), QPoint(w - 12, h)});
            break;
    }
    l.bodyBottom = h + l.bodyTop;
    l.windowHeight = l.bodyBottom + 25;
    l.textY = l.bodyTop + adjust;
    // Puts the anchor at (w - 12, windowHeight - 10) in the window. For shape 0 this is (w - 12, h
    // + 15), the tip of its tail.
    l.topLeft = QPoint(anchor.x() - w + 12, anchor.y() - l.windowHeight + 10);
    return l;
}

QPoint KeepTipOnScreen(const QRect& tip, const QRect& area) {
    // A tip 200 wide at x = 1800 in an area from 0 to 1920 moves to 1720. The outer max comes last
    // so that the left or top edge wins when the tip does not fit.
    const int x = std::max(area.left(), std::min(tip.left(), area.left() + area.width() - tip.width()));
    const int y = std::max(area.top(), std::min(tip.top(), area.top() + area.height() - tip.height()));
    return QPoint(x, y);
}

TXInfoTip::TXInfoTip(QWidget* parent, int shape, const QString& text, int durationMs, const QPoint* anchor,
                     bool deleteWithWindow, const QIcon& icon)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint),
      text_(text.left(kMaxTipUnits)),
      icon_(icon),
      iconSize_(icon.isNull() ? QSize() : QSize(32, 32)),
      shape_(shape),
      owner_(parent) {
    setObjectName("XInfoTip_Class");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, deleteWithWindow);
    setFocusPolicy(Qt::NoFocus);
    // One use only. Leaving here keeps counted_ false, so the destructor touches neither the
    // totals nor the registration.
    if (failNextWindow) {
        failNextWindow = false;
        return;
    }
    const QRect textRect = fontMetrics().boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text_);
    layout_ = ComputeInfoTipLayout(text_.isEmpty() ? QSize() : textRect.size(), iconSize_, shape_,
                                   anchor ? *anchor : QCursor::pos());
    QRect geometry(layout_.topLeft, QSize(layout_.width, layout_.windowHeight));
    const QPoint anchorPoint = anchor ? *anchor : QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(anchorPoint);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) geometry.moveTopLeft(KeepTipOnScreen(geometry, screen->availableGeometry()));
    setGeometry(geometry);
    // Needs layout_ filled in, since ShapeRegion reads it.
    setMask(ShapeRegion());
    show();
    // Paints at once instead of waiting for the event loop.
    repaint();
    if (durationMs > 0) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &QWidget::close);
        timer_.start(durationMs);
    }
    counted_ = true;
    ++openTips;
    // With the 46-high body above the window is 71 high and adds 51.
    stackingHeight += layout_.windowHeight - 20;
    RegisterTip(owner_, this);
}

TXInfoTip::~TXInfoTip() {
    if (!counted_) return;
    // A tip counts until it is destroyed, not until it is closed: one made without
    // deleteWithWindow stays in the totals while hidden.
    if (--openTips < 1) {
        openTips = 0;
        stackingHeight = 0;
    }
    UnregisterTip(owner_, this);
}

bool TXInfoTip::RequestClose() {
    if (!counted_) return false;
    // Queued, so the close, and a deletion it may bring, never happens inside the caller's call.
    // Qt drops it if the tip is destroyed first.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
}

int TXInfoTip::OpenTips() {
    return openTips;
}

int TXInfoTip::StackingHeight() {
    return stackingHeight;
}

void TXInfoTip::FailNextWindowForTesting() {
    failNextWindow = true;
}

QRegion TXInfoTip::ShapeRegion() const {
    QPainterPath body;
    body.addRoundedRect(QRectF(0, layout_.bodyTop, layout_.width, layout_.bodyBottom - layout_.bodyTop), 6, 5);
    QPainterPath tail;
    tail.addPolygon(QPolygonF(layout_.tail));
    tail.closeSubpath();
    return QRegion(body.united(tail).toFillPolygon().toPolygon());
}

namespace {

// The region less a band of `pixels` along its edge.
QRegion Shrunk(QRegion region, int pixels) {
    // Each pass keeps only pixels whose four direct neighbours are also inside, which takes one
    // pixel off every edge.
    for (int step = 0; step < pixels; ++step)
        region = region.intersected(region.translated(1, 0))
                     .intersected(region.translated(-1, 0))
                     .intersected(region.translated(0, 1))
                     .intersected(region.translated(0, -1));
    return region;
}

}  // namespace

void TXInfoTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A 3-pixel frame in the scroll-bar colour whose outer pixel is the text
    // colour, around the window-coloured body.
    const QRegion region = ShapeRegion();
    // Painted from the outside in: each fill covers the one before except for a ring, 1 pixel of
    // WindowText and then 2 of Mid.
    const std::pair<QRegion, QPalette::ColorRole> layers[] = {
        {region, QPalette::WindowText}, {Shrunk(region, 1), QPalette::Mid}, {Shrunk(region, 3), QPalette::Base}};
    for (const auto& [area, role] : layers) {
        painter.setClipRegion(area);
        painter.fillRect(rect(), palette().color(role));
    }
    painter.setClipping(false);
    int textX = 6;
    if (!iconSize_.isEmpty()) {
        // With the 13-high text and 32-high icon in shape 0, textY is 9, so the icon is drawn at y
        // = 9 - 5 + 5 = 9 and the text at 14, starting at x = 6 + 32 + 5 = 43.
        icon_.paint(&painter, QRect(QPoint(6, layout_.textY + layout_.iconOffset + 5), iconSize_));
        textX += iconSize_.width() + 5;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().translated(textX, layout_.textY + 5), Qt::AlignLeft | Qt::AlignTop, text_);
}

void TXInfoTip::mousePressEvent(QMouseEvent*) {
    close();
}

void TXInfoTip::keyPressEvent(QKeyEvent*) {
    close();
}

#pragma once
// Test helpers for the board on the desk: the items of the job moved so
// that their drawn extent has its lower left corner on a board point
// (inches, Y up from the travel's lower edge), and the box of what the
// canvas shows that is not the desk.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"

namespace mivra::test {

inline void MoveBoardTo(TFormCNC& w, double x, double y) {
    double e[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        double b[4];
        if (ObjectTable[i]->ComputeDrawnExtent(b[0], b[1], b[2], b[3])) UniteExtent(e, b, any);
        ObjectTable[i]->selected = 1;
    }
    ASSERT_TRUE(any);
    const double dpi = w.View().dotsPerInch;
    const double left = e[0] / dpi, bottom = w.View().deskHeightIn - e[3] / dpi;
    ASSERT_TRUE(w.MoveSelectedItems(BoardOffset{x - left, bottom - y}));
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 0;
}

// The box of every canvas pixel of the frame buffer that is not the desk
// colour.
inline QRect DrawnExtent(TFormCNC& w) {
    // The desk's frame is no part of the board.
    const bool frame = w.Overlays().deskFrame.shown;
    w.HideSelectionFrame();
    const QImage picture = w.FrameBuffer().copy(w.CanvasForm()->rect()).convertToFormat(QImage::Format_RGB32);
    if (frame) w.ShowSelectionFrame();
    const QRgb background = QColorFromColorWord(MapColor(kColorDesktop)).rgb() | 0xFF000000u;
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) | 0xFF000000u) != background) drawn |= QRect(x, y, 1, 1);
    return drawn;
}

}  // namespace mivra::test

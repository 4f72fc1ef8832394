#pragma once
// Installs a QImage canvas as the board canvas while it lives, with the
// screen unturned and merge mode off.

#include <QImage>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/geometry/CanvasService.h"

namespace mivra::test {

struct ImageCanvasState {
    explicit ImageCanvasState(QImage* image) : canvas(image) {
        BoardCanvas = &canvas;
        ScreenRotation = 0;
        CanvasMergeMode = 0;
    }
    ~ImageCanvasState() { BoardCanvas = nullptr; }
    QImageCanvas canvas;
};

}  // namespace mivra::test

#pragma once
// The drawing surface of the layer preview window: shows the window's
// picture and hands mouse, wheel and key events to the window.

#include <QImage>
#include <QWidget>

#include "app/gerberview/TFormPaintView.h"

class TFormPaintView::PaintBoxView : public QWidget {
public:
    explicit PaintBoxView(TFormPaintView& owner);

    QImage frame;  // the picture, the paint box's size

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFormPaintView& owner_;
};

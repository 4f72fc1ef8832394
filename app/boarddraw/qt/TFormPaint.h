#pragma once
// The borderless form on which the board view is drawn.  The main window
// owns it and handles its paint, mouse and key events; the form keeps its
// colour, hides a small progress panel and records the drawing-origin
// offsets of the screen rotation (ScreenRotationHeight is the X offset,
// ScreenRotationWidth the Y offset).

#include <QImage>
#include <QWidget>
#include <functional>

#include "app/core/ColorMap.h"

class QFrame;
class QLabel;
class QProgressBar;

class TFormPaint : public QWidget {
public:
    TFormPaint(QWidget* owner, ColorWord color);

    void UpdateRotation();

    // What paints the board on the form's back buffer (the main window's
    // paint handler); without one the form shows its colour.
    std::function<void(QImage& backBuffer)> PaintHandler;

    QFrame* PanelProgress = nullptr;
    QLabel* TntLabelText = nullptr;
    QWidget* PaintBoxWorking = nullptr;
    QLabel* LabelThreads = nullptr;
    QProgressBar* ProgressBarLocal = nullptr;
    QProgressBar* ProgressBarGlobal = nullptr;
    int ProgressBarLocalHeight = 0;
    int ProgressBarGlobalHeight = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetFormColor(ColorWord color);
    ColorWord color_;
    QImage backBuffer_;
};

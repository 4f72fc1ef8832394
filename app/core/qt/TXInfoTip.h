#pragma once
// A balloon tip: a small frameless window with a short message and an
// optional icon, shown without taking the focus, closed by its timer, a
// click, a key or a close request.  The shape (0..4) says where its tail
// sits; 4 has none.  Tips opened while others are shown stack downward: each
// adds its window height - 20 to the stacking height, which goes back to 0
// only when the last open tip is gone.  A tip counts as open only once its
// window exists; one whose window cannot be made is not counted and is
// freed by its maker.  GUI thread only.

#include <QIcon>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

// The geometry of a tip from its text's size (lines break only at line
// feeds; the width is the longest line's) and its icon's size.
struct InfoTipLayout {
    int width = 0;         // W
    int height = 0;        // H, the body without the extra 20 of shapes 2 and 3
    int bodyTop = 0;       // 20 for shapes 2 and 3
    int bodyBottom = 0;    // the rounded body spans bodyTop..bodyBottom
    int windowHeight = 0;  // bodyBottom + 25
    int textY = 0;         // text offset: body top + icon centring
    int iconOffset = 0;    // -5 when the icon is taller than the text
    QPolygon tail;         // three points (all equal for shape 4)
    QPoint topLeft;        // window position on the screen
};
InfoTipLayout ComputeInfoTipLayout(QSize text, QSize icon, int shape, QPoint anchor);
// The position of a tip window of the given geometry moved, as little as it
// takes, into the screen area, so that no part of a long message lies off
// the screen; a tip wider or higher than the area keeps its left or top
// edge on the area's.
QPoint KeepTipOnScreen(const QRect& tip, const QRect& area);

class TXInfoTip : public QWidget {
public:
    // anchor null: the cursor position.  durationMs 0: no timer.
    TXInfoTip(QWidget* parent, int shape, const QString& text, int durationMs, const QPoint* anchor,
              bool deleteWithWindow, const QIcon& icon);
    ~TXInfoTip() override;

    // Whether the tip's window was made (and the tip counted as open).
    bool HasWindow() const { return counted_; }
    // Posts a close to the window; false when there is none.
    bool RequestClose();

    const InfoTipLayout& Layout() const { return layout_; }
    QString Text() const { return text_; }

    static int OpenTips();
    static int StackingHeight();
    // Tests: the next tip's window cannot be made.
    static void FailNextWindowForTesting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRegion ShapeRegion() const;

    QString text_;
    QIcon icon_;
    QSize iconSize_;
    int shape_;
    InfoTipLayout layout_;
    QTimer timer_;
    bool counted_ = false;
    QWidget* owner_;
};

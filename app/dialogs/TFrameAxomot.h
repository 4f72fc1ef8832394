#pragma once
// The frame that shows one drive axis in the CNC panel: the axis name, three
// read-outs and a status line, with a pop-up menu whose "Set to 0" does
// nothing in this system.  The axis index is 0..5 for X, Y, Z, A, B, C.

#include <QFrame>

class QLabel;
class QMenu;

class TFrameAxomot : public QFrame {
public:
    explicit TFrameAxomot(QWidget* parent = nullptr);

    // The letter in upper case selects the index (any other letter keeps
    // it); the name label shows the letter as given with ':'.
    void SetAxisName(char letter);
    int AxisIndex() const { return axisIndex_; }

private:
    int axisIndex_ = 0;
    QLabel* LabelName1 = nullptr;
    QLabel* LabelPos1 = nullptr;
    QLabel* LabelS = nullptr;
    QLabel* LabelPos2 = nullptr;
    QLabel* LabelR = nullptr;
    QLabel* LabelPos4 = nullptr;
    QLabel* LabelStatus = nullptr;
    QMenu* PopupMenu1 = nullptr;
};

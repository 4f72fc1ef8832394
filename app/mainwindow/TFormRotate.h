#pragma once
// The rotate dialog "Rotate Selection": turns the selected items by the
// angle of EditAngle, clockwise or counter-clockwise, and shifts them by the
// step of EditMove with four jog buttons placed for the screen rotation, so
// that the button on top always moves the items toward the top of the
// screen.  All turns and moves of one opening are one undo step ("Rotate").
// The last angle and step stay for the next opening (not stored).
//
// The rotate buttons' names are crossed with their hints: the left button
// TntSpeedButtonCCW (hint "CW") turns clockwise, the right one
// TntSpeedButtonCW (hint "CCW") counter-clockwise; the handlers are named
// after the hints.

#include <QDialog>
#include <QPoint>

class QLabel;
class QLineEdit;
class QToolButton;

extern double RotateAngle;     // degrees, 90 at start
extern double RotateMoveStep;  // inches, 0.5 at start

class TFormRotate : public QDialog {
    Q_OBJECT

public:
    explicit TFormRotate(QWidget* parent = nullptr);

    void TntSpeedButtonCWClick();
    void TntSpeedButtonCCWClick();
    void TntSpeedButtonJogY_PlusClick();
    void TntSpeedButtonJogY_MinusClick();
    void TntSpeedButtonJogX_PlusClick();
    void TntSpeedButtonJogX_MinusClick();

    // sign +1 clockwise, -1 counter-clockwise; whether items turned.
    bool RotateSelection(int sign);
    void SetAngleText(double degrees);
    // The step times (sy, sx) in inches, Y down; whether items moved.
    bool MoveSelection(int sy, int sx);
    void SetMoveText(double inches);
    void RecordUndoOnce();
    // The jog buttons at their design places turned by "ScreenRotation".
    void PlaceJogButtons();

    QLabel* Label1;
    QToolButton* TntSpeedButtonCCW;
    QLineEdit* EditAngle;
    QToolButton* TntSpeedButtonCW;
    QLabel* TntLabelUnits;
    QToolButton* TntSpeedButtonJogY_Plus;
    QToolButton* TntSpeedButtonJogX_Minus;
    QLineEdit* EditMove;
    QToolButton* TntSpeedButtonJogX_Plus;
    QToolButton* TntSpeedButtonJogY_Minus;

private:
    bool undoRecorded_ = false;
    // Design places of X-, X+, Y-, Y+.
    QPoint designPlaces_[4];
};

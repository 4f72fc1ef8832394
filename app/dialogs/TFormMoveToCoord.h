#pragma once
// Move To: moves the selected board items so that their reference point
// lands on typed coordinates.  The points are inches on the board (X to the
// right, Y up from the desk's bottom), shown and typed in millimetres when
// lengths are shown in millimetres.  A move records one undo step of kind 1;
// a target that is the reference point itself, a shift as large as the desk
// or a field that is not a number moves nothing.  "Move" always closes.

#include <QDialog>

class QLineEdit;
class QToolButton;

// Shows the dialog modally from the reference point; true when it was made.
bool ShowMoveToCoordDialog(QWidget* owner, double xInch, double yInch);

class TFormMoveToCoord : public QDialog {
public:
    TFormMoveToCoord(QWidget* owner, double xInch, double yInch);

    void TntSpeedButton1Click();

private:
    double fromX_, fromY_;  // inches
    QLineEdit* EditFromX = nullptr;
    QLineEdit* EditFromY = nullptr;
    QLineEdit* EditToX = nullptr;
    QLineEdit* EditToY = nullptr;
    QToolButton* TntSpeedButton1 = nullptr;
};

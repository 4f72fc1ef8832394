#pragma once
// "Insert Fiducial": the fiducial picker and "Insert", which takes the
// chosen file when it still exists (the main setting "TargetMVF" remembers
// it).  The hole variant adds the hole-diameter entry of the insert-hole
// dialog; its "Insert" is enabled only while a preview exists and the
// diameter lies within the hole limits.

#include <QDialog>
#include <memory>

#include "app/dialogs/FiducialPicker.h"

class QComboBox;
class QLabel;
class QToolButton;

class TFormInsertFiducial : public QDialog {
public:
    explicit TFormInsertFiducial(QWidget* owner);

    virtual void TntSpeedButtonInsertClick();
    virtual void UpdateInsert();

    bool resultFlag = false;  // "Insert" took a file
    FiducialPicker picker;
    QToolButton* TntSpeedButtonInsert;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Takes the chosen file; false when there is none.
    bool TakeChosenFile();
};

class TFormInsertFiducialHole : public TFormInsertFiducial {
public:
    TFormInsertFiducialHole(QWidget* owner, double holeDiameter);

    void TntSpeedButtonInsertClick() override;
    void UpdateInsert() override;
    double ReadDiameter() const;
    void TntSpeedButtonSelectToolClick();

    double holeDiameter;
    QLabel* TntLabel1;
    QComboBox* ComboBoxDiameter;
    QToolButton* TntSpeedButtonSelectTool;

private:
    bool mm_;
};

// Places a dialog at (left, top), moved left and up so that it ends at the
// limits (screen pixels).
void PlaceWithinLimits(QWidget* dialog, int left, int top, int rightLimit, int bottomLimit);
// Modal between EnterModal and LeaveModal; true when "Insert" closed it.
bool ShowInsertFiducialDialog(QWidget* owner, int left, int top, int rightLimit, int bottomLimit);
// The same with the hole; on true "FiducialHole[in]" takes the diameter.
bool ShowInsertFiducialHoleDialog(QWidget* owner, int left, int top, int rightLimit, int bottomLimit);

#pragma once
// "Panelization": the selection repeated in a rectangular array, as many
// copies as fit on a panel of a given size or a given number of copies,
// framed by fiducial marks and holes.  The set-up is checked on every edit
// ("Invalid settings!" keeps "Apply" disabled); "Apply" hands it to the main
// window (ApplyCloning), "Undo" takes the application back, "Close" may
// gather the new items into a group.

#include <QDialog>
#include <vector>

#include "app/dialogs/FiducialPicker.h"
#include "app/mainwindow/PanelSetup.h"

class CNCObj;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

class TFormCloning : public QDialog {
public:
    explicit TFormCloning(QWidget* owner);
    ~TFormCloning() override;

    // Reads the edits into the set-up and the settings and checks them;
    // false (invalid) while the dialog is being built.
    bool ReadSetup(PanelSetup& setup);
    void UpdateButtons();
    // Width + gap X into "Offset X" (bit 0), height + gap Y into "Offset Y"
    // (bit 1), in the display unit.
    void ShowPitch(int which);
    void TntSpeedButtonApplyClick();
    void TntSpeedButtonUndoClick();
    void TntSpeedButtonCancelClick();

    bool dialogResult = false;  // a change took effect
    int applications = 0;       // 0 or 1
    int changes = 0;

    QToolButton* TntSpeedButtonApply;
    QToolButton* TntSpeedButtonUndo;
    QToolButton* TntSpeedButtonCancel;
    QLabel* TntLabelInfo1;
    QLabel* TntLabelInfoObjects;
    QLineEdit* EditDistanceX;
    QLineEdit* EditDistanceY;
    QLineEdit* EditOffsetX;
    QLineEdit* EditOffsetY;
    QTabWidget* TntPageControlMode;
    QLineEdit* EditSizeX;
    QLineEdit* EditSizeY;
    QLineEdit* EditSpaceX;
    QLineEdit* EditSpaceY;
    QLineEdit* EditNx;
    QLineEdit* EditNy;
    QCheckBox* TntCheckBoxGroup;
    QCheckBox* TntCheckBoxPanelFiducials;
    QLineEdit* EditlPanelFiducialOffsetX;
    QLineEdit* EditlPanelFiducialOffsetY;
    QCheckBox* TntCheckBoxPanelFiducialHoles;
    QLineEdit* EditlPanelFiducialHoleOffsetX;
    QLineEdit* EditlPanelFiducialHoleOffsetY;
    QLineEdit* EditHoleDiameter;
    QCheckBox* TntCheckBoxCenterPanel;
    FiducialPicker picker;

protected:
    void done(int result) override;

private:
    double Read(const QLineEdit* edit) const;
    void Show(QLineEdit* edit, double inches);
    void DistanceChange(int axis);

    bool initialising_ = true;
    bool mm_;
    bool closed_ = false;
    std::vector<CNCObj*> unselected_;
    SelectionExtent extent_;
    int selected_ = 0;
    double width_ = 1, height_ = 1;
};

// One dialog at a time, modal between EnterModal and LeaveModal; true when
// an Apply or Undo took effect.
bool RunPanelizationDialog(QWidget* owner);

#pragma once
// "Insert Hole" (a drilled hole's diameter) and "Insert Through-Hole Pad"
// (a round pad with its hole): editable lists of the standard diameters in
// the display unit, checked against the machine's limits, and "Select Tool"
// taking a tool's diameter.  Diameters in inches.  OK of the pad dialog is
// enabled only while both entries lie within their limits.

#include <QDialog>

class QComboBox;
class QLabel;
class QToolButton;

class TFormInsertHole : public QDialog {
public:
    TFormInsertHole(QWidget* owner, double holeDiameter);

    void ShowDiameter(double inches);
    // The entered diameter within the limits, else the stored one.
    double ReadDiameter() const;
    void ComboBoxDiameterChange();
    void TntSpeedButtonOKClick();
    void TntSpeedButtonSelectToolClick();

    bool ok = false;
    double holeDiameter;

    QLabel* TntLabel1;
    QComboBox* ComboBoxDiameter;
    QToolButton* TntSpeedButtonOK;
    QToolButton* TntSpeedButtonSelectTool;

private:
    bool mm_;
};

class TFormInsertThroughHole : public QDialog {
public:
    TFormInsertThroughHole(QWidget* owner, double holeDiameter, double padDiameter);

    void ShowHoleDiameter(double inches);
    void ShowPadDiameter(double inches);
    double ReadHoleDiameter() const;
    double ReadPadDiameter() const;
    void ComboBoxDiameterChange();
    void ComboBoxPadDiameterChange();
    void TntSpeedButtonOKClick();
    void TntSpeedButtonSelectToolClick();

    bool ok = false;
    double holeDiameter;
    double padDiameter;

    QLabel* TntLabel1;
    QComboBox* ComboBoxDiameter;
    QLabel* TntLabel2;
    QComboBox* ComboBoxPadDiameter;
    QToolButton* TntSpeedButtonOK;
    QToolButton* TntSpeedButtonSelectTool;

private:
    void UpdateOk();
    bool mm_;
};

// Modal between EnterModal and LeaveModal; true with the diameters when
// "OK" closed the dialog.
bool ShowInsertHoleDialog(QWidget* owner, double& holeDiameter);
bool ShowInsertThroughHoleDialog(QWidget* owner, double& holeDiameter, double& padDiameter);

#pragma once
// "Selected Holes": the distinct diameters of the selected drill holes with
// how many holes have each, and one new diameter for all of them.  The
// diameter box offers the standard diameters of the display unit; a typed
// number is read in the display unit, and 3 or more counts as thousandths of
// an inch.  "Apply" accepts a diameter from 0.001 to 12 inches; "Cancel" and
// the window's close box decline.

#include <QDialog>
#include <vector>

#include "app/mainwindow/JobDialogHooks.h"

class QComboBox;
class QListWidget;
class QToolButton;

// Shows the dialog modally over the sizes (ascending by key); true and the
// new diameter (inches) when "Apply" accepted it.
bool ShowHoleDiameterDialog(QWidget* owner, const std::vector<HoleDiameterCount>& sizes, double& newDiameter);

class TFormHoleDiameter : public QDialog {
public:
    TFormHoleDiameter(QWidget* owner, std::vector<HoleDiameterCount> sizes);

    bool Accepted() const { return accepted_; }
    double NewDiameter() const { return newDiameter_; }
    const std::vector<HoleDiameterCount>& Sizes() const { return sizes_; }

    void ComboBoxDiameterChange();
    void ListBoxHolesClick();
    void TntSpeedButtonApplyClick();
    void TntSpeedButtonCancelClick();

private:
    void UpdateApply();

    std::vector<HoleDiameterCount> sizes_;
    bool accepted_ = false;
    double newDiameter_ = 0;  // inches
    int updating_ = 0;
    QComboBox* ComboBoxDiameter = nullptr;
    QListWidget* ListBoxHoles = nullptr;
    QToolButton* TntSpeedButtonApply = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
};

// The texts of a row: the diameter ("%.4f\" (%.3f mm)", or millimetres with
// the mils in parentheses) and the box text of a clicked row.
std::string HoleRowText(double inches, bool metric);
std::string HoleBoxText(double inches, bool metric);

#pragma once
// "Add mill program" of the DXF import: the mill depth (or "Engraving",
// held as 32.0) and the board side of a new mill program.  The depth is
// typed or chosen in the display unit (millimetres or inches) and accepted
// from 0.0001 to 1 inch; a depth and side that the import already has are
// refused, the same depth on the other side is not.

#include <QDialog>

#include "app/importers/DxfConversion.h"

class QComboBox;
class QToolButton;

class TFormAddDXFMillProgram : public QDialog {
public:
    TFormAddDXFMillProgram(QWidget* owner, double depth, int side, const DxfProgramTable& programs);

    bool Result() const { return result_; }
    double Depth() const { return depth_; }  // inches, 32 for engraving
    int Side() const { return side_; }       // 1 top, 2 bottom

    void ComboBoxZChange();
    void TntSpeedButtonAddClick();
    void TntSpeedButtonCancelClick();

private:
    bool Read();  // depth and side from the controls; true when the depth is valid

    const DxfProgramTable& programs_;
    bool result_ = false;
    double depth_ = 0;
    int side_ = 1;
    QComboBox* ComboBoxZ = nullptr;
    QComboBox* ComboBoxMillLayer = nullptr;
    QToolButton* TntSpeedButtonAdd = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
};

// The depth as the list shows it: "Engraving" for 32, else "%.4f mm" or
// "%.4f\"" rounded to 0.0001 of the display unit.
QString DxfMillDepthText(double inches, bool metric);

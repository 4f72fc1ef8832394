#pragma once
// TFormRubout ("Rubout tools"): the eight rub-out dialog slots with the tool
// frame, and the rub-out options (type, insulation band width, direction,
// tool overlap, the mechanical-layer limit, the exclusion of the defined
// regions and the polarity of imported regions).  Tool edits are copied back
// whether or not the dialog is confirmed; the options and the slot order
// change only on the frame's "&OK".

#include <span>
#include <string>

#include "app/core/ToolSlotTables.h"
#include "app/dialogs/ToolSlotList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

// The rub-out options as the main window holds them; every stored change
// raises the revision.
struct RubOutDialogOptions {
    bool fullRubOut = true;
    double insulationWidthInch = 0;  // "InsRubout[in]"; 0: "Auto"
    int direction = 1;               // "ROHD": 1 X, 2 Y, 3 conical
    double overlapMil = 1.8;         // "ROTOL[mil]"
    bool limitToMechanical = true;   // "MRO"
    bool excludeRegions = false;     // "ExRO"
    bool positiveRegions = true;     // "ROPOL"
    int revision = 0;
};

// Prepares the program's rub-out dialog slots from the list, runs the
// dialog on them and stores the enabled slots back into the list.
bool ShowRuboutToolsDialog(QWidget* owner, RubOutDialogOptions& options, bool* confirmed);
// True when slots changed and the dialog was confirmed, or the options'
// revision moved.
bool RunRuboutToolsDialog(QWidget* owner, int kind, ToolSlotArray& slots, RubOutDialogOptions& options,
                          bool* confirmed);

// The insulation rub-out width list: "Auto" 0, then 0.150 down to 0.010 in.
struct WidthRow {
    const char* label;
    double inch;
};
std::string InsulationRubOutWidthText(double inch, bool metric);
// A typed width: mm converted, 0.001 in or less gives 0, 0.15 or more 0.15.
double ReadInsulationRubOutWidth(const std::string& text, bool metric);
// Fills the width list and shows the width (rows at or below 0.001 in show
// their label; a width above 0.001 in is shown as text).
void FillInsulationRubOutWidthCombo(QComboBox* box, double widthInch);

class TFormRubout : public ToolSlotDialog {
public:
    TFormRubout(QWidget* owner, ToolSlotArray& slots, int kind, RubOutDialogOptions& options);

    void OkAction() override;
    bool Confirmed() const { return ok_; }

private:
    void TypeChange();
    void MechanicalChange();

    RubOutDialogOptions& options_;
    bool ok_ = false;
    QComboBox* type_ = nullptr;
    QComboBox* width_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QComboBox* direction_ = nullptr;
    QComboBox* overlap_ = nullptr;
    QCheckBox* mechanical_ = nullptr;
    QCheckBox* exclude_ = nullptr;
    QCheckBox* polarity_ = nullptr;
    QWidget* typePicture_ = nullptr;
    QWidget* mechanicalPicture_ = nullptr;
};

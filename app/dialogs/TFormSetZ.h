#pragma once
// "Set Z position": shows the machine's Z position in inches and sets the Z
// position register to a typed value from -5 to 5 inches (always inches,
// whatever the display unit), in whole machine steps at the machine
// resolution ("MachineResolution[DPI]").  "Set Z" is enabled only for an
// acceptable value that differs from the register by at least one step.

#include <QDialog>

class QLineEdit;
class QToolButton;

// Shows the dialog modally.
void ShowSetZDialog(QWidget* owner);

class TFormSetZ : public QDialog {
public:
    explicit TFormSetZ(QWidget* owner);

    void EditZChange();
    void TntSpeedButtonOKClick();

private:
    // True when the entry is acceptable and new; its steps into *steps.
    bool ReadEntry(int32_t* steps) const;

    QLineEdit* EditZ = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
};

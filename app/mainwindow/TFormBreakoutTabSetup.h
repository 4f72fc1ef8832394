#pragma once
// "Breakout Tab Setup": the width of the breakout tabs, one program-wide
// size (inches; the main settings' working copy, which the writers read, and
// the stored "BreakoutTab[in]").  Offered in mils or millimetres; a typed
// number is read in the display unit (mils or millimetres) and accepted from
// 0.001 to 0.5 inch.  Enter in the size box applies, Escape closes without
// applying.

#include <QDialog>

class QComboBox;
class QToolButton;

// Shows the dialog modally; true when "Apply" set a size that differs from
// the one in force.
bool ShowBreakoutTabSetupDialog(QWidget* owner);

class TFormBreakoutTabSetup : public QDialog {
public:
    explicit TFormBreakoutTabSetup(QWidget* owner);

    bool Changed() const { return changed_; }
    void ComboBoxTabSizeChange();
    void TntSpeedButtonOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double ReadSize(bool* valid) const;

    bool changed_ = false;
    QComboBox* ComboBoxTabSize = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
};

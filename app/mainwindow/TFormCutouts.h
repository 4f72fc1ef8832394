#pragma once
// The dialog "Cutouts History": the stored sets of cut-out areas, newest on
// top, each checked while it is switched on.  Every change of a check
// switches the sets in the history, reads the union anew and asks the main
// window to redraw the board.  Its placement is kept in section "Cutouts".

#include <QDialog>

class QListWidget;
class QToolButton;
class TCutoutsHistory;

class TFormCutouts : public QDialog {
    Q_OBJECT

public:
    // Lists the names of the process-wide history (none without one).
    explicit TFormCutouts(QWidget* owner = nullptr);

    // Passes every item's check to the history, reloads it and posts
    // UM_REDRAW_BOARD to the main window.
    void ApplyChecks();
    void CheckListBoxNamesClickCheck();
    void TntSpeedButtonOKClick();
    void TntSpeedButtonUnCheckAllClick();
    void TntSpeedButtonCheckAllClick();

    QListWidget* CheckListBoxNames;
    QToolButton* TntSpeedButtonOK;
    QToolButton* TntSpeedButtonUnCheckAll;
    QToolButton* TntSpeedButtonCheckAll;

protected:
    void done(int result) override;

private:
    void SetAllChecks(bool checked);
    bool filling_ = false;
};

// Shows the dialog modally inside the modal brackets and frees it; true.
bool ShowCutoutsDialog(QWidget* owner);

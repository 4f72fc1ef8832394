#pragma once
// TFormDrillToolTable ("Drill Tool Table"): the project drill tool list,
// one row per hole size with the tool that makes it, the default router
// ("Apply default router tool" puts it on every hole at least as large)
// and the marking drill with its enable box.  It edits a copy of the rows;
// on closing with changes the rows go over the list's entries and the
// list's tools are numbered anew.

#include <QDialog>
#include <functional>
#include <vector>

#include "app/writers/DrillData.h"

class DrillRowGrid;
class QCheckBox;
class QLabel;
class QToolButton;
class Tarray;

struct DrillToolTableOptions {
    Tarray* list = nullptr;               // the project drill tool list
    ToolRecord* defaultRouter = nullptr;  // kept by the main window
    ToolRecord* markingTool = nullptr;
    bool* markingEnabled = nullptr;  // "SDE"
    // The marking drill's single-tool editor; its result.
    std::function<int(QWidget* owner)> editMarkingTool;
    // The list's tools numbered anew after a change.
    std::function<void()> renumber;
};

// Shows the dialog between EnterModal and LeaveModal; true.
bool ShowDrillToolTableDialog(QWidget* owner, DrillToolTableOptions& options);

class TFormDrillToolTable : public QDialog {
public:
    TFormDrillToolTable(QWidget* owner, DrillToolTableOptions& options);

    DrillRowGrid& Grid() { return *grid_; }
    std::vector<DrillToolEntry>& Rows() { return rows_; }
    int Changes() const;

    // Published handlers.
    void TntSpeedButtonDefaultDrillRouterClick();
    void TntSpeedButtonApplyClick();
    void TntSpeedButtonResetDrillToolsClick();
    void TntSpeedButtonToolTableClick();
    void TntSpeedButtonSpotDrillClick();
    void TntCheckBoxSpotDrillClick();
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FitWidthToGrid();
    void ShowDefaultRouter();
    void ShowMarkingDrill();

    DrillToolTableOptions& options_;
    std::vector<DrillToolEntry> rows_;
    DrillRowGrid* grid_;
    int changes_ = 0;  // besides the grid's own
    bool closed_ = false;
    QToolButton* defaultRouterButton_;
    QToolButton* apply_;
    QToolButton* select_;
    QLabel* defaultRouter_;
    QLabel* defaultRouterImage_;
    QToolButton* spotDrill_;
    QLabel* spotDrillImage_;
    QLabel* spotDrillInfo_;
    QCheckBox* spotDrillEnabled_;
};

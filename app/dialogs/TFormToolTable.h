#pragma once
// TFormToolTable ("Tool Table"): the operator's tool library
// ("ToolTable.tbl") in a grid, and the program's tool picker.  Outside the
// selection mode each row is edited in place by editors laid over the
// current row's cells; in the selection mode only the tools the filter mode
// suits are shown and the chosen one is handed back.  A save writes the
// shown rows, then the hidden tools, through a temporary file.

#include <QDialog>
#include <string>

#include "app/core/ToolRecord.h"
#include "app/core/ToolTableRows.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QWidget;

// Bits of the mode of ShowToolTableDialog beside the filter mode.
constexpr int kToolTableAddFlag = 0x8000000;
constexpr int kToolTableChangerFlag = 0x4000000;

// Mode 0: the plain editor (returns true).  Any other mode: the picker with
// that filter, the add flag letting the operator leave the selection mode;
// true, with the chosen record in *tool, when a tool was chosen.  *tool is
// also the starting choice.  path null: "ToolTable.tbl" of the data folder.
bool ShowToolTableDialog(QWidget* owner, int mode, ToolRecord* tool, double largestDiameterInch, const char* path);

class TFormToolTable : public QDialog {
public:
    TFormToolTable(QWidget* owner, double largestDiameterInch, const char* path, const ToolRecord* startingTool,
                   int mode, bool selection);
    ~TFormToolTable() override;

    // Published handlers.
    void DrawGridClick();
    void DrawGridDblClick();
    void DrawGridHeaderClick(int column);
    void DrawGridTopLeftChanged();
    void ComboBoxTypeChange();
    void ComboBoxOperationChange();
    void ComboBoxDiameterChange();
    void ComboBoxFeedRateChange();
    void ComboBoxPlungeRateChange();
    void ComboBoxSpeedRPMChange();
    void ComboBoxToolTipChange();
    void EditCommentChange();
    void SpeedButtonAddClick();
    void SpeedButtonDelClick();
    void SpeedButtonSelectClick();

    void LoadRows();
    bool SaveRows();
    void SortRows(int column);
    void FindToolRow(const ToolRecord& tool);

    bool Chosen() const { return chosen_; }
    const ToolRecord& ChosenTool() const { return chosenTool_; }
    bool SelectionMode() const { return selection_; }
    int CurrentRow() const { return current_; }  // grid row, -1: none
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }
    const ToolTableRows& Rows() const { return rows_; }
    QTableWidget* Grid() const { return grid_; }

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetSelectionMode(bool selection);
    void UpdateButtons();
    void RefreshGrid();
    void RefreshRow(int gridRow);
    void PlaceEditors();
    void LoadEditors(int gridRow);
    void FillOperationCombo(int32_t type);
    void ApplyDrillFeedRule();
    void MakeCurrent(int gridRow);
    ToolRecord* CurrentTool();
    void Changed();
    void FormClose(bool pickCurrent);

    QTableWidget* grid_ = nullptr;
    QComboBox* diameter_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* operation_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* plunge_ = nullptr;
    QComboBox* feed_ = nullptr;
    QComboBox* tip_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QToolButton* add_ = nullptr;
    QToolButton* del_ = nullptr;
    QToolButton* select_ = nullptr;

    ToolTableRows rows_;
    std::string path_;
    double largest_ = 0;
    int filterMode_ = 0;
    bool addFlag_ = false;
    bool selection_ = false;
    int sortColumn_ = 2;
    bool descending_ = false;
    int current_ = -1;
    int edited_ = -1;  // the row the editors hold
    bool loading_ = true;
    bool chosen_ = false;
    bool closeBox_ = false;
    bool closed_ = false;
    ToolRecord chosenTool_{};
};

// The tool table form while ShowToolTableDialog shows it (null otherwise).
TFormToolTable* OpenToolTableForm();

#pragma once
// TFormRuboutToolTable2 ("Rubout tools"): the rub-out tool list in a grid
// with in-place editors, the row's milling-table choice and the insulation
// rub-out width.  Closing after a change replaces the list with the rows
// (an equal key keeps the lower row) and rebuilds the usable list.

#include <QDialog>
#include <vector>

#include "app/core/ToolRecord.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QWidget;

// The result is the change count; *insulationWidthInch is the width shown
// and, after a change, the width read back.
int ShowRuboutToolTableDialog(QWidget* owner, double* insulationWidthInch);

class TFormRuboutToolTable2 : public QDialog {
public:
    TFormRuboutToolTable2(QWidget* owner, double* insulationWidthInch);

    void AddClick();
    void DeleteClick();
    void SelectClick();
    void RowButtonClick();
    void GridClick(int gridRow);
    int Changes() const { return changes_; }
    const std::vector<ToolRecord>& Rows() const { return rows_; }
    int CurrentRow() const { return current_; }
    void done(int result) override;

private:
    void Refresh();
    void RefreshRow(int gridRow);
    void PlaceEditors();
    void LoadEditors();
    void UpdateButtons();
    void EditorChanged(int column);

    double* width_;
    std::vector<ToolRecord> rows_;  // grid rows 1..n
    int changes_ = 0;
    int current_ = -1;
    int edited_ = -1;
    bool loading_ = true;
    bool closed_ = false;
    QTableWidget* grid_ = nullptr;
    QToolButton* rowButton_ = nullptr;
    QComboBox* diameter_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* plunge_ = nullptr;
    QComboBox* feed_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QComboBox* widthBox_ = nullptr;
    QToolButton* add_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* select_ = nullptr;
};

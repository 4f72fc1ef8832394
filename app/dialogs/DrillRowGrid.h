#pragma once
// The hole-size grid of the Excellon import dialog and the drill tool
// table: one row per DrillToolEntry (grid row 0 is the header), the row
// button " #%i" in column 0 of the current row, and the cell editors laid
// over the current row.  The import grid shows the tool diameter as the
// hole (its edits move the hole with the tool); the drill tool table shows
// the hole and the tool apart, one column further right, and never moves
// a hole.  Questions and the tool-table pick go through hooks that tests
// replace.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "app/writers/DrillData.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QWidget;

struct DrillRowGridHooks {
    // A Yes/No question titled "Mivra -> Warning!"; true for Yes.
    std::function<bool(QWidget* owner, const std::string& text)> ask;
    // The milling tool table in selection mode; true with the chosen tool.
    std::function<bool(QWidget* owner, int mode, ToolRecord& tool)> pickTool;
};
DrillRowGridHooks& DrillRowGridDialogs();

class DrillRowGrid : public QObject {
public:
    // separateHole: the drill tool table's layout.
    DrillRowGrid(QWidget* owner, std::vector<DrillToolEntry>& rows, bool separateHole);

    QTableWidget* Grid() const { return grid_; }
    // The texts of every row again (column count by the countersink rows).
    void Refresh();
    // Edits row (1-based grid row); 0 or less hides the editors.  With
    // select and column 0, the milling tool table picks the row's tool.
    void EditRow(int row, int column, bool select);
    void SelectTool();
    int CurrentRow() const { return current_; }
    int Changes() const { return changes_; }
    void ResetChanges() { changes_ = 0; }
    // The import dialog's unit: millimetres when "English [INCH]" is off.
    std::function<bool()> typedInMillimetres;

    // Published handlers of the editors.
    void ComboBoxDiameterChange();
    void ComboBoxTypeChange();
    void ComboBoxFrezenkChange();
    void ComboBoxSpeedRPMChange();
    void ComboBoxPlungeRateChange();
    void ComboBoxFeedRateChange();
    void EditCommentChange();
    void EditZChange();

private:
    DrillToolEntry* Row();
    int Column(int importColumn) const { return importColumn + (separateHole_ ? 1 : 0); }
    void PlaceEditors();
    void LoadEditors();
    void Changed();

    QWidget* owner_;
    std::vector<DrillToolEntry>& rows_;
    bool separateHole_;
    int current_ = -1;
    int changes_ = 0;
    bool loading_ = false;
    QTableWidget* grid_;
    QToolButton* select_;
    QComboBox* diameter_;
    QComboBox* type_;
    QComboBox* frezenk_;
    QComboBox* speed_;
    QComboBox* plunge_;
    QComboBox* feed_;
    QLineEdit* comment_;
    QLineEdit* z_;
};

/*
 * Edits the rub-out tool list in a grid, working on copies in rows_ until the dialog closes. The
 * grid shows text only; a single set of editors floats over the current row, loaded by LoadEditors
 * and positioned by PlaceEditors. A change in an editor runs through EditorChanged into the row's
 * record and from there back into the cells. While loading_ is set, changes made by code are not
 * taken for user edits. When changes_ is not zero, done writes the rows and the width back, so the
 * edits take effect on closing.
 */
#include "app/dialogs/TFormRuboutToolTable2.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ModalBrackets.h"
#include "app/core/RubOutToolList.h"
#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolTableRows.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/TFormRubout.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/ToolTexts.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/FormLook.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/OperationProfile.h"

namespace {

constexpr int kColumns = 7;
constexpr int kMaxGridRows = 8;  // the title row included

// A standard diameter is found by exact equality and shown by its name. Others are formatted:
// 0.0101 in reads 0.257 mm (10.1) in metric, with thousandths of an inch in the brackets, and
// 0.0101 in inches.
std::string DiameterCell(double inches, bool metric) {
    for (const StandardDiameter& row : StandardDiameters(metric))
        if (row.value == inches) return row.name;
    char text[64];
    if (metric)
        std::snprintf(text, sizeof text, "%.3f mm (%.1f)", inches * 25.4, inches * 1000);
    else
        std::snprintf(text, sizeof text, "%.4f", RoundToStep(inches, 0.0001));
    return text;
}

}  // namespace

int ShowRuboutToolTableDialog(QWidget* owner, double* insulationWidthInch) {
    EnterModal();
    int changes;
    {
        TFormRuboutToolTable2 form(owner, insulationWidthInch);
        form.exec();
        // By now done has already replaced the list if this count is not zero.
        changes = form.Changes();
    }
    LeaveModal();
    return changes;
}

TFormRuboutToolTable2::TFormRuboutToolTable2(QWidget* owner, double* insulationWidthInch)
    : QDialog(owner), width_(insulationWidthInch) {
    setObjectName("FormRuboutToolTable2");
    setWindowTitle("Rubout tools");
    SelectPassDepth(3);
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("DrawGrid");
    grid_->setColumnCount(kColumns);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(28);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {44, 150, 110, 90, 90, 90, 150};
    for (int c = 0; c < kColumns; ++c) grid_->setColumnWidth(c, widths[c]);
    layout->addWidget(grid_);
    // Table rows count from 0, while this class counts grid rows from 1 with the title as row 0.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { GridClick(row + 1); });
    // The editors lie over cell rectangles and do not follow the cells by themselves, so they are
    // placed again whenever the grid scrolls vertically.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditors(); });

    QWidget* cells = grid_->viewport();
    rowButton_ = new QToolButton(cells);
    rowButton_->setObjectName("TntSpeedButtonSelect");
    connect(rowButton_, &QToolButton::clicked, this, [this] { RowButtonClick(); });
    const auto combo = [&](const char* name, bool editable) {
        auto* box = new QComboBox(cells);
        box->setObjectName(name);
        box->setEditable(editable);
        return box;
    };
    diameter_ = combo("ComboBoxDiameter", true);
    type_ = combo("ComboBoxType", false);
    speed_ = combo("ComboBoxSpeed", true);
    plunge_ = combo("ComboBoxPlungeRate", true);
    feed_ = combo("ComboBoxFeedRate", true);
    comment_ = new QLineEdit(cells);
    comment_->setObjectName("EditComment");
    comment_->setMaxLength(255);
    for (const ToolTypeRow& row : RubOutTypeList()) type_->addItem(row.name);
    FillFeedRateCombo(feed_, -1, false);
    FillPlungeRateCombo(plunge_, -1, false);
    FillSpindleSpeedCombo(speed_, 3, false);
    for (const StandardDiameter& row : StandardDiameters(DisplayIsMetric())) diameter_->addItem(row.name);
    // The index is the column number that EditorChanged switches on. Column 0 holds the row button
    // and column 6 the comment, which are connected separately.
    QComboBox* columnEditors[] = {nullptr, diameter_, type_, speed_, plunge_, feed_};
    for (int c = 1; c <= 5; ++c)
        connect(columnEditors[c], &QComboBox::currentTextChanged, this, [this, c] { EditorChanged(c); });
    // textEdited reports typing but not setText. The combo signal above also fires on changes made
    // by code and so depends on loading_.
    connect(comment_, &QLineEdit::textEdited, this, [this] { EditorChanged(6); });

    auto* bottom = new QHBoxLayout();
    layout->addLayout(bottom);
    auto* widthLabel = new QLabel(this);
    widthLabel->setObjectName("TntLabelInsulationRuboutWidth");
    widthLabel->setText(QString("Insulation rubout width ") +
                        (DisplayIsMetric() ? TranslateText("[S216]", "[mm]") : TranslateText("[S217]", "[in]")) + ":");
    widthBox_ = new QComboBox(this);
    widthBox_->setObjectName("ComboBoxInsulationRuboutWidth");
    widthBox_->setEditable(true);
    FillInsulationRubOutWidthCombo(widthBox_, width_ ? *width_ : 0);
    // Bypasses EditorChanged because the width belongs to no row; done reads the box directly.
    connect(widthBox_, &QComboBox::currentTextChanged, this, [this] {
        if (!loading_) ++changes_;
    });
    bottom->addWidget(widthLabel);
    bottom->addWidget(widthBox_);
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        bottom->addWidget(b);
        return b;
    };
    add_ = button("SpeedButtonAdd", "Add");
    delete_ = button("SpeedButtonDelete", "Delete");
    select_ = button("SpeedButtonSelect", "Select");
    button("SpeedButtonSelectATC", "Select ATC")->hide();
    connect(add_, &QToolButton::clicked, this, [this] { AddClick(); });
    connect(delete_, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(select_, &QToolButton::clicked, this, [this] { SelectClick(); });

    // The rows are copies, so the program's list stays as it was until done replaces it.
    for (const RubOutToolEntry& entry : RubOutToolListEntries()) rows_.push_back(RubOutEntryTool(entry));
    Refresh();
    PlaceEditors();
    UpdateButtons();
    ApplyFormLook(this);
    resize(820, 360);
    RestoreFormPlacement(this, "Rubout Tools", true);
    // loading_ has been true since construction, so filling the widgets touched no row. From here
    // on, signals count as user edits.
    changes_ = 0;
    loading_ = false;
}

// Rewrites headers and cell texts only. AddClick and DeleteClick follow it with GridClick to bind
// the editors to the right row.
void TFormRuboutToolTable2::Refresh() {
    const bool metric = DisplayIsMetric();
    const char* rate = metric ? "[mm/s]" : "[in/m]";
    grid_->setHorizontalHeaderLabels(
        {"", TranslateText("[S215]", "Diameter") + "\n" + (metric ? "[mm]" : "[in]"), TranslateText("[S222]", "Type"),
         TranslateText("[S223]", "Speed") + "\n[rpm]", TranslateText("[S225]", "Plunge rate") + "\n" + rate,
         TranslateText("[S228]", "Feed rate") + "\n" + rate, TranslateText("[S231]", "Comment")});
    grid_->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 1; r <= static_cast<int>(rows_.size()); ++r) RefreshRow(r);
}

// A type that is not in RubOutTypeList leaves its cell empty. The table takes ownership of each
// new item and deletes the one it replaces.
void TFormRuboutToolTable2::RefreshRow(int gridRow) {
    if (gridRow < 1 || gridRow > static_cast<int>(rows_.size())) return;
    const ToolRecord& t = rows_[static_cast<size_t>(gridRow - 1)];
    const bool metric = DisplayIsMetric();
    std::string type;
    for (const ToolTypeRow& row : RubOutTypeList())
        if (row.type == t.Type) type = row.name;
    const std::string texts[kColumns] = {" #" + std::to_string(gridRow),
                                         DiameterCell(t.Diameter, metric),
                                         type,
                                         FormatSpindleSpeed(3, t.speed),
                                         FormatPlungeRate(3, t.PlungeRate, metric),
                                         FormatFeedRate(t.Type, 3, t.FeedRate, metric),
                                         std::string(t.Comment).substr(0, 254)};
    for (int c = 0; c < kColumns; ++c)
        grid_->setItem(gridRow - 1, c, new QTableWidgetItem(QString::fromLatin1(texts[c].c_str())));
}

void TFormRuboutToolTable2::UpdateButtons() {
    const bool dataRow = current_ >= 1 && current_ <= static_cast<int>(rows_.size());
    // The title row counts towards the limit, so rows can be added up to seven tools: with six, 7
    // is below 8; with seven, 8 is not.
    const bool room = static_cast<int>(rows_.size()) + 1 < kMaxGridRows;
    delete_->setEnabled(dataRow);
    add_->setEnabled(room);
    // SelectClick can add a row when none is being edited, so free room is enough to enable it.
    select_->setEnabled(dataRow || room);
}

// current_ is the selected row and edited_ the row the editors are bound to. A row number outside
// the data clears current_ but leaves edited_ alone; the two then differ and PlaceEditors hides
// the editors.
void TFormRuboutToolTable2::GridClick(int gridRow) {
    current_ = gridRow >= 1 && gridRow <= static_cast<int>(rows_.size()) ? gridRow : -1;
    if (current_ >= 1) {
        // Has to be set before LoadEditors, which takes its row from it.
        edited_ = current_;
        LoadEditors();
    }
    PlaceEditors();
    UpdateButtons();
}

void TFormRuboutToolTable2::PlaceEditors() {
    QWidget* editors[kColumns] = {rowButton_, diameter_, type_, speed_, plunge_, feed_, comment_};
    const bool show = current_ >= 1 && current_ == edited_;
    for (int c = 0; c < kColumns; ++c) {
        if (!show) {
            editors[c]->hide();
            continue;
        }
        // visualRect gives viewport coordinates, which fit because the editors are children of the
        // viewport. The inset of 2 pixels keeps them inside the cell.
        editors[c]->setGeometry(grid_->visualRect(grid_->model()->index(current_ - 1, c)).adjusted(2, 2, -2, -2));
        editors[c]->show();
    }
}

// Requires edited_ to name an existing row, which the callers ensure. Without loading_ the first
// combo to change would come back through EditorChanged as a user edit. The earlier flag value is
// restored, so a call made during loading does not end it.
void TFormRuboutToolTable2::LoadEditors() {
    const ToolRecord& t = rows_[static_cast<size_t>(edited_ - 1)];
    const bool was = loading_;
    loading_ = true;
    rowButton_->setText(QString(" #%1").arg(edited_));
    // Drops the list selection, so the text set next is not tied to a list entry.
    diameter_->setCurrentIndex(-1);
    diameter_->setEditText(QString::fromStdString(DiameterCell(t.Diameter, DisplayIsMetric())));
    for (const ToolTypeRow& row : RubOutTypeList())
        if (row.type == t.Type) type_->setCurrentText(row.name);
    ShowSpindleSpeedInCombo(speed_, t.speed);
    ShowPlungeRateInCombo(plunge_, -1, t.PlungeRate);
    ShowFeedRateInCombo(feed_, -1, t.FeedRate);
    comment_->setText(QString::fromLatin1(t.Comment));
    loading_ = was;
}

// Runs for each text change, so typing several characters in a combo raises changes_ several
// times; the count shows that something changed, not how many tools did.
void TFormRuboutToolTable2::EditorChanged(int column) {
    if (loading_ || edited_ < 1 || edited_ > static_cast<int>(rows_.size())) return;
    ToolRecord& t = rows_[static_cast<size_t>(edited_ - 1)];
    const bool metric = DisplayIsMetric();
    switch (column) {
        case 1:
            t.Diameter = ReadTypedDiameter(diameter_->currentText().toStdString(), metric, StandardDiameters(metric));
            break;
        case 2:
            // A text that matches no list name leaves the type as it was.
            for (const ToolTypeRow& row : RubOutTypeList())
                if (type_->currentText() == row.name) t.Type = row.type;
            break;
        case 3:
            ReadSpindleSpeedCombo(speed_, &t.speed);
            break;
        case 4:
            ReadPlungeRateCombo(plunge_, &t.PlungeRate);
            break;
        case 5:
            ReadFeedRateCombo(feed_, &t.FeedRate);
            break;
        default:
            CopyCommentText(t.Comment, comment_->text().toLatin1().toStdString());
            break;
    }
    ++changes_;
    // Redraws the whole row rather than one cell, because the feed rate text is formatted with the
    // tool type as well.
    RefreshRow(edited_);
}

// The new row starts as a default ToolRecord. GridClick makes it both current and edited, which
// SelectClick relies on.
void TFormRuboutToolTable2::AddClick() {
    if (static_cast<int>(rows_.size()) + 1 >= kMaxGridRows) return;
    rows_.push_back(ToolRecord{});
    Refresh();
    GridClick(static_cast<int>(rows_.size()));
}

// The last remaining row is kept. The selection stays on the same number where it can: deleting
// row 1 of 3 selects the new row 1, deleting row 3 of 3 selects row 2.
void TFormRuboutToolTable2::DeleteClick() {
    if (current_ < 1 || current_ > static_cast<int>(rows_.size()) || rows_.size() <= 1) return;
    rows_.erase(rows_.begin() + (current_ - 1));
    ++changes_;
    // Unbinds the editors, so a signal arriving before GridClick cannot write into the row that
    // moved up.
    edited_ = -1;
    Refresh();
    GridClick(std::min(current_, static_cast<int>(rows_.size())));
}

void TFormRuboutToolTable2::RowButtonClick() {
    if (edited_ < 1 || edited_ > static_cast<int>(rows_.size())) return;
    // The tool table works on a copy, so a false result leaves the row untouched.
    ToolRecord copy = rows_[static_cast<size_t>(edited_ - 1)];
    if (!ShowToolTableDialog(this, 2, &copy, 0, nullptr)) return;
    rows_[static_cast<size_t>(edited_ - 1)] = copy;
    ++changes_;
    RefreshRow(edited_);
    // The cells are redrawn, but the editors lying over them still hold the old values.
    LoadEditors();
}

void TFormRuboutToolTable2::SelectClick() {
    if (edited_ < 1) {
        if (static_cast<int>(rows_.size()) + 1 >= kMaxGridRows) return;
        AddClick();
    }
    RowButtonClick();
}

// QDialog routes accept, reject and closing through here, so edits are kept however the dialog is
// left. closed_ keeps a second call from storing twice.
void TFormRuboutToolTable2::done(int result) {
    if (!closed_) {
        closed_ = true;
        if (changes_ != 0) {
            BeginWaitCursor();
            if (width_) *width_ = ReadInsulationRubOutWidth(widthBox_->currentText().toStdString(), DisplayIsMetric());
            std::vector<RubOutToolEntry> entries;
            // Each entry is keyed by the diameter the tool has now, not by the key it was loaded
            // under.
            for (const ToolRecord& t : rows_) entries.push_back({t.Diameter, t});
            ReplaceRubOutToolList(entries);
            // Follows the replacement so that the usable list is rebuilt from the new tools.
            RebuildUsableRuboutTools();
            EndWaitCursor();
        }
        SaveFormPlacement(this, "Rubout Tools");
    }
    QDialog::done(result);
}

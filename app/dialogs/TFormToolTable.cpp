/*
 * Shows the tool library as a grid that works either as an editor or as a picker, depending on the
 * mode passed in. Rows live in rows_, counted from 0, while current_ and edited_ count grid rows
 * from 1, with -1 for none. A click makes a row current, loads its record into editors laid over
 * the cells, and every edit is written straight back to that record, counted and redrawn. Code
 * that moves or removes rows must reset edited_, because it decides which record the editors write
 * to. Closing runs through done() and FormClose, which may take the current row as the choice and
 * saves counted changes when editing.
 */
#include "app/dialogs/TFormToolTable.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/ToolTexts.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/ToolNames.h"

namespace {

// Set just around exec() in ShowToolTableDialog, so OpenToolTableForm returns a pointer that must
// not be kept after the dialog ends.
TFormToolTable* openForm = nullptr;

// This column stays in the arrays with an empty title, an empty text and no editor, so the indexes
// of the columns after it hold.
constexpr int kHiddenLifeColumn = 8;

const QColor kSelectedRow(0, 0, 255);
const QColor kSelectedText(255, 255, 0);

// Joins the translated title and, when a unit key is given, the translated unit on a second header
// line.
QString Header(const char* key, const char* title, const char* unitKey = nullptr, const char* unit = nullptr) {
    QString text = TranslateText(key, title);
    if (unitKey) text += "\n" + TranslateText(unitKey, unit);
    return text;
}

}  // namespace

TFormToolTable* OpenToolTableForm() {
    return openForm;
}

// Any nonzero mode starts as a picker, even one holding just the add flag, whose filter part is
// then 0. Mode 0 returns true however the form was closed; the others return true when a tool was
// chosen, and *tool is written in that case alone. A null tool is accepted: there is no starting
// row and no copy back.
bool ShowToolTableDialog(QWidget* owner, int mode, ToolRecord* tool, double largestDiameterInch, const char* path) {
    EnterModal();
    // The result and the chosen record are taken inside the block, while the form still exists;
    // its destructor then runs before LeaveModal.
    bool result;
    {
        TFormToolTable form(owner, largestDiameterInch, path, tool, mode, mode != 0);
        openForm = &form;
        form.exec();
        openForm = nullptr;
        result = mode == 0 || form.Chosen();
        if (mode != 0 && form.Chosen() && tool) *tool = form.ChosenTool();
    }
    LeaveModal();
    return result;
}

// loading_ is true from its initializer until the last line here, so filling the lists, which
// fires their change signals, cannot edit a record or place an editor.
TFormToolTable::TFormToolTable(QWidget* owner, double largestDiameterInch, const char* path,
                               const ToolRecord* startingTool, int mode, bool selection)
    : QDialog(owner), largest_(largestDiameterInch) {
    setObjectName("FormToolTable");
    setWindowTitle("Tool Table");
    BuildControls();
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    // A null or empty path selects the default tool table file.
    path_ = path && *path ? path : ToolTableFilePath();
    // Sort order, filter and mode have to be set before LoadRows, which passes them to the load.
    // SetSelectionMode skips its own grid refresh while loading_ is true, so the grid is first
    // filled by LoadRows.
    const MainSettings& settings = ProgramMainSettings();
    sortColumn_ = settings.tooltableSortField;
    descending_ = settings.tooltableSortDescending;
    addFlag_ = (mode & kToolTableAddFlag) != 0;
    // Removes just the add flag; any other bit, kToolTableChangerFlag included, stays in the
    // filter mode handed to Load.
    filterMode_ = mode & ~kToolTableAddFlag;
    SetSelectionMode(selection);
    LoadRows();

    const bool metric = DisplayIsMetric();
    type_->clear();
    for (int32_t code : ToolTypeCodes()) type_->addItem(ToolTypeName(code));
    operation_->clear();
    for (int32_t flags : OperationCodes()) operation_->addItem(OperationName(flags));
    FillFeedRateCombo(feed_, -1, false);
    FillToolTipCombo(tip_);
    FillPlungeRateCombo(plunge_, -1, false);
    FillSpindleSpeedCombo(speed_, -1, false);
    diameter_->clear();
    for (const StandardDiameter& row : StandardDiameters(metric)) diameter_->addItem(row.name);

    current_ = -1;
    PlaceEditors();
    UpdateButtons();
    RestoreFormPlacement(this, "Tool Table", true);
    // Makes the starting tool's row current without loading the editors; they open on a click. If
    // the tool isn't found, no row is current and Delete and Select stay disabled.
    if (startingTool) FindToolRow(*startingTool);
    loading_ = false;
}

TFormToolTable::~TFormToolTable() = default;

void TFormToolTable::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("DrawGrid");
    grid_->setColumnCount(kToolTableColumns);
    grid_->verticalHeader()->hide();
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setColumnHidden(kHiddenLifeColumn, true);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setDefaultSectionSize(26);
    // One width per column: the loop reads kToolTableColumns entries, so this list has to grow
    // with that constant, as do the title, text and editor arrays further down.
    const int widths[] = {40, 150, 110, 90, 80, 80, 80, 80, 0, 160};
    for (int c = 0; c < kToolTableColumns; ++c) grid_->setColumnWidth(c, widths[c]);
    layout->addWidget(grid_);
    // Qt counts table rows from 0 and this class counts grid rows from 1, hence row + 1 here and
    // the - 1 wherever a cell or record is fetched.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) {
        MakeCurrent(row + 1);
        DrawGridClick();
    });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        MakeCurrent(row + 1);
        DrawGridDblClick();
    });
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { DrawGridHeaderClick(c); });
    // The editors are separate widgets that don't follow the cells, so each scroll has to place
    // them again.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { DrawGridTopLeftChanged(); });
    connect(grid_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { DrawGridTopLeftChanged(); });
    grid_->installEventFilter(this);

    // The editors are children of the viewport, so the cell rectangles from visualRect can be used
    // as their geometry without conversion.
    QWidget* cells = grid_->viewport();
    const auto combo = [&](const char* name, bool editable) {
        auto* box = new QComboBox(cells);
        box->setObjectName(name);
        box->setEditable(editable);
        box->hide();
        return box;
    };
    diameter_ = combo("ComboBoxDiameter", true);
    type_ = combo("ComboBoxType", false);
    operation_ = combo("ComboBoxOperation", false);
    speed_ = combo("ComboBoxSpeedRPM", true);
    plunge_ = combo("ComboBoxPlungeRate", true);
    feed_ = combo("ComboBoxFeedRate", true);
    tip_ = combo("ComboBoxToolTip", true);
    comment_ = new QLineEdit(cells);
    comment_->setObjectName("EditComment");
    comment_->setMaxLength(255);
    comment_->hide();
    // currentTextChanged fires on a list choice, on each typed character and on changes made by
    // code. The handlers therefore test loading_ and write the record as the user types.
    connect(diameter_, &QComboBox::currentTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(type_, &QComboBox::currentTextChanged, this, [this] { ComboBoxTypeChange(); });
    connect(operation_, &QComboBox::currentTextChanged, this, [this] { ComboBoxOperationChange(); });
    connect(speed_, &QComboBox::currentTextChanged, this, [this] { ComboBoxSpeedRPMChange(); });
    connect(plunge_, &QComboBox::currentTextChanged, this, [this] { ComboBoxPlungeRateChange(); });
    connect(feed_, &QComboBox::currentTextChanged, this, [this] { ComboBoxFeedRateChange(); });
    connect(tip_, &QComboBox::currentTextChanged, this, [this] { ComboBoxToolTipChange(); });
    // textEdited fires for user input but not for setText, so loading a comment does not reach the
    // handler.
    connect(comment_, &QLineEdit::textEdited, this, [this] { EditCommentChange(); });

    auto* panel = new QWidget(this);
    panel->setObjectName("PanelButtons");
    auto* buttons = new QHBoxLayout(panel);
    const auto button = [&](const char* name, const char* caption, const char* hint) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        SetComponentKind(b, "TSpeedButton");
        buttons->addWidget(b);
        return b;
    };
    add_ = button("SpeedButtonAdd", "Add", "Add tool");
    del_ = button("SpeedButtonDel", "Delete", "Delete tool");
    select_ = button("SpeedButtonSelect", "Select", "Select tool");
    buttons->addStretch();
    layout->addWidget(panel);
    connect(add_, &QToolButton::clicked, this, [this] { SpeedButtonAddClick(); });
    connect(del_, &QToolButton::clicked, this, [this] { SpeedButtonDelClick(); });
    connect(select_, &QToolButton::clicked, this, [this] { SpeedButtonSelectClick(); });
    resize(900, 420);
}

// Entering selection mode hides the editors and detaches them from their row, after which
// CurrentTool returns null. Once the constructor has run, the form only goes from selection to
// editing, never back.
void TFormToolTable::SetSelectionMode(bool selection) {
    selection_ = selection;
    if (selection_) {
        for (QWidget* editor :
             std::initializer_list<QWidget*>{diameter_, type_, operation_, speed_, plunge_, feed_, tip_, comment_})
            editor->hide();
        edited_ = -1;
    }
    UpdateButtons();
    if (!loading_) RefreshGrid();
}

// Mode 0 shows Add and Delete; a picker shows Select; a picker with the add flag shows Add and
// Select, and all three once it has switched to editing. Delete and Select also need a current
// row.
void TFormToolTable::UpdateButtons() {
    const bool toolRow = current_ >= 1 && current_ <= static_cast<int>(rows_.rows.size());
    del_->setVisible(!selection_);
    add_->setVisible(!selection_ || addFlag_);
    select_->setVisible(selection_ || addFlag_);
    del_->setEnabled(toolRow);
    select_->setEnabled(toolRow);
    add_->setEnabled(true);
}

// Resets the change count after loading, so that what Load does to the rows isn't taken for an
// edit and saved on closing.
void TFormToolTable::LoadRows() {
    rows_.Load(path_.c_str(), filterMode_, largest_, sortColumn_, descending_);
    rows_.changes = 0;
    RefreshGrid();
}

// On failure the error is logged and shown here, so the caller needs just the result: FormClose
// then leaves the stored sort settings as they were.
bool TFormToolTable::SaveRows() {
    std::string error;
    if (rows_.Save(path_.c_str(), &error)) return true;
    DebugPrintf("%s\r\n", error.c_str());
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
    return false;
}

void TFormToolTable::SortRows(int column) {
    rows_.Sort(column, descending_);
    sortColumn_ = column;
    for (size_t i = 0; i < rows_.rows.size(); ++i) {
        const ToolRecord& t = rows_.rows[i];
        DebugPrintf("Tool %i, d=%f, Type=%X, comment=%s\n", static_cast<int>(i) + 1, t.Diameter,
                    static_cast<unsigned>(t.Type), t.Comment);
    }
    // Sorting moves records to other rows while the editors still hold the old one. Detaching them
    // keeps the next keystroke from landing in a different tool; PlaceEditors below then hides
    // them.
    edited_ = -1;
    RefreshGrid();
    PlaceEditors();
}

void TFormToolTable::FindToolRow(const ToolRecord& tool) {
    const int row = rows_.FindToolRow(tool);
    if (row >= 0) MakeCurrent(row + 1);
}

void TFormToolTable::RefreshGrid() {
    const bool metric = DisplayIsMetric();
    const char* lengthKey = metric ? "[S216]" : "[S217]";
    const char* length = metric ? "[mm]" : "[in]";
    const char* rateKey = metric ? "[S226]" : "[S227]";
    const char* rate = metric ? "mm/s" : "in/m";
    const QString titles[kToolTableColumns] = {"",
                                               Header("[S215]", "Diameter", lengthKey, length),
                                               Header("[S222]", "Type"),
                                               Header("[S221]", "Operation"),
                                               Header("[S223]", "Speed", "[S224]", "[rpm]"),
                                               Header("[S225]", "Plunge rate", rateKey, rate),
                                               Header("[S228]", "Feed rate", rateKey, rate),
                                               Header("[S229]", "Tool Tip", lengthKey, metric ? "[mm]" : "[mil]"),
                                               "",
                                               Header("[S231]", "Comment")};
    QStringList labels;
    for (int c = 0; c < kToolTableColumns; ++c) {
        QString title = titles[c];
        // The arrow appears on columns 1 to 6, the same ones DrawGridHeaderClick accepts for
        // sorting.
        if (c == sortColumn_ && c >= 1 && c <= 6) title = QString(descending_ ? "\u25BC " : "\u25B2 ") + title;
        labels << title;
    }
    grid_->setHorizontalHeaderLabels(labels);
    grid_->setRowCount(static_cast<int>(rows_.rows.size()));
    for (int r = 1; r <= static_cast<int>(rows_.rows.size()); ++r) RefreshRow(r);
}

void TFormToolTable::RefreshRow(int gridRow) {
    // Callers rely on this check: MakeCurrent passes -1 when there is no row, and may pass a
    // previous row number that no longer exists after a deletion.
    if (gridRow < 1 || gridRow > static_cast<int>(rows_.rows.size())) return;
    const ToolRecord& t = rows_.rows[static_cast<size_t>(gridRow - 1)];
    const bool metric = DisplayIsMetric();
    const std::string texts[kToolTableColumns] = {" #" + std::to_string(gridRow),
                                                  ToolTableDiameterText(t.Diameter, metric),
                                                  ToolTypeText(t.Type),
                                                  OperationName(t.Operation) ? OperationName(t.Operation) : "",
                                                  FormatSpindleSpeed(-1, t.speed),
                                                  FormatPlungeRate(-1, t.PlungeRate, metric),
                                                  FormatFeedRate(t.Type, -1, t.FeedRate, metric),
                                                  FormatToolTip(t.Type, t.ToolTip, metric),
                                                  "",
                                                  t.Comment};
    // Only the picker highlights the current row; when editing, the editors lying over it mark it.
    const bool highlighted = selection_ && gridRow == current_;
    for (int c = 0; c < kToolTableColumns; ++c) {
        // The table takes ownership of the new item and deletes the one it replaces, so repeated
        // refreshes don't pile up items.
        auto* item = new QTableWidgetItem(QString::fromLatin1(texts[c].c_str()));
        if (c == 0)
            item->setBackground(palette().button());
        else if (highlighted) {
            item->setBackground(kSelectedRow);
            item->setForeground(kSelectedText);
        }
        grid_->setItem(gridRow - 1, c, item);
    }
}

// Turns a number outside 1 to the row count into -1. In the picker both the old and new rows are
// redrawn to move the highlight. The grid must already hold items for the row, since scrollToItem
// uses its first cell; that is why adding and deleting call RefreshGrid first.
void TFormToolTable::MakeCurrent(int gridRow) {
    const int previous = current_;
    current_ = gridRow >= 1 && gridRow <= static_cast<int>(rows_.rows.size()) ? gridRow : -1;
    if (selection_) {
        RefreshRow(previous);
        RefreshRow(current_);
    }
    if (current_ >= 1) grid_->scrollToItem(grid_->item(current_ - 1, 0));
    UpdateButtons();
}

// Gives the record the editors hold, which goes by edited_ and not current_. The pointer goes into
// the rows vector, so it must not be kept across an add, delete, sort or load.
ToolRecord* TFormToolTable::CurrentTool() {
    if (edited_ < 1 || edited_ > static_cast<int>(rows_.rows.size())) return nullptr;
    return &rows_.rows[static_cast<size_t>(edited_ - 1)];
}

void TFormToolTable::DrawGridClick() {
    // Hides editors left on another row before the new row is loaded. Clicking the row already
    // being edited just places them again and keeps their contents.
    PlaceEditors();
    if (selection_ || current_ < 1) return;
    if (current_ != edited_) LoadEditors(current_);
}

void TFormToolTable::DrawGridDblClick() {
    // In a picker with the add flag a double click starts editing the row instead of choosing it;
    // choosing then goes through the Select button or the close box.
    if (addFlag_ && selection_) {
        SetSelectionMode(false);
        DrawGridClick();
        return;
    }
    if (selection_ && select_->isEnabled()) SpeedButtonSelectClick();
}

void TFormToolTable::DrawGridHeaderClick(int column) {
    if (column < 1 || column > 6) return;
    // A second click on the sorted column reverses the order; a click on another column keeps the
    // current direction.
    if (column == sortColumn_) descending_ = !descending_;
    SortRows(column);
}

void TFormToolTable::DrawGridTopLeftChanged() {
    PlaceEditors();
}

void TFormToolTable::PlaceEditors() {
    QWidget* editors[kToolTableColumns] = {nullptr, diameter_, type_, operation_, speed_,
                                           plunge_, feed_,     tip_,  nullptr,    comment_};
    // Editors show only when the current row is the one they were loaded from. After a click on
    // row 5 while row 3 is loaded, they stay hidden until LoadEditors sets edited_ to 5.
    const bool show = !selection_ && !loading_ && current_ >= 1 && current_ == edited_;
    for (int c = 0; c < kToolTableColumns; ++c) {
        if (!editors[c]) continue;
        const ToolRecord* tool = show ? &rows_.rows[static_cast<size_t>(current_ - 1)] : nullptr;
        // Column 7, the tool tip, gets an editor just for types with the V bit set.
        const bool visible = tool && (c != 7 || (tool->Type & kToolTypeV));
        if (!visible) {
            editors[c]->hide();
            continue;
        }
        const QRect cell = grid_->visualRect(grid_->model()->index(current_ - 1, c));
        editors[c]->setGeometry(cell);
        editors[c]->show();
    }
}

void TFormToolTable::FillOperationCombo(int32_t type) {
    const int32_t mask = TypeOperationMask(type);
    // Clearing and refilling emits change signals, which would make ComboBoxOperationChange
    // overwrite the record's operation with the first entry added.
    operation_->blockSignals(true);
    operation_->clear();
    // A mask of exactly 4 offers the single operation 4. The general test below would also let
    // through any combined code sharing that bit: 6 & 4 is 4, for instance. A mask of 0 sets no
    // limit and lists every operation.
    if (mask == 4) {
        operation_->addItem(OperationName(4));
    } else {
        for (int32_t flags : OperationCodes())
            if (mask == 0 || (flags & mask)) operation_->addItem(OperationName(flags));
    }
    operation_->blockSignals(false);
}

// A drill has its feed rate forced to 0 and the feed editor disabled; other types get the editor
// back. It doesn't count a change itself, so ComboBoxTypeChange calls it before Changed, whose
// redraw then shows the 0.
void TFormToolTable::ApplyDrillFeedRule() {
    ToolRecord* tool = CurrentTool();
    if (!tool) return;
    const bool drill = tool->Type == kToolTypeDrill;
    if (drill) tool->FeedRate = 0;
    feed_->setEnabled(!drill);
}

void TFormToolTable::LoadEditors(int gridRow) {
    edited_ = gridRow;
    ToolRecord& t = rows_.rows[static_cast<size_t>(gridRow - 1)];
    const bool metric = DisplayIsMetric();
    // The old value is restored afterwards rather than set to false, so a call made while the form
    // is already loading doesn't end that state early.
    const bool wasLoading = loading_;
    loading_ = true;
    diameter_->setEditText(QString::fromStdString(ToolTableDiameterText(t.Diameter, metric)));
    type_->setCurrentText(QString::fromStdString(ToolTypeText(t.Type)));
    FillOperationCombo(t.Type);
    const char* name = OperationName(t.Operation);
    const int index = name ? operation_->findText(name) : -1;
    if (index >= 0) {
        operation_->setCurrentIndex(index);
    } else if (operation_->count() > 0) {
        // The stored operation isn't offered for this type, so the first one listed is taken and
        // written to the record as well, keeping list and record in agreement.
        operation_->setCurrentIndex(0);
        t.Operation = OperationCodeOf(operation_->itemText(0).toStdString());
    }
    ShowSpindleSpeedInCombo(speed_, t.speed);
    ShowPlungeRateInCombo(plunge_, -1, t.PlungeRate);
    ShowFeedRateInCombo(feed_, -1, t.FeedRate);
    ShowToolTipInCombo(tip_, t.ToolTip);
    comment_->setText(QString::fromLatin1(t.Comment));
    loading_ = wasLoading;
    // Both calls need loading_ restored and the type in place: PlaceEditors shows nothing while
    // loading_ is set.
    ApplyDrillFeedRule();
    PlaceEditors();
    // Brings the first columns into view; the scroll signal places the editors again.
    if (grid_->horizontalScrollBar()->value() != 0) grid_->horizontalScrollBar()->setValue(0);
}

// Counts the edit, which is what makes FormClose save, and redraws the row. The rows are not
// sorted again, so a tool keeps its place while its values are being typed.
void TFormToolTable::Changed() {
    ++rows_.changes;
    RefreshRow(edited_);
}

void TFormToolTable::ComboBoxTypeChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    tool->Type = ToolTypeCodeOf(type_->currentText().toStdString());
    FillOperationCombo(tool->Type);
    // Keeps the operation if the new type still offers it, otherwise takes the first one listed.
    const char* name = OperationName(tool->Operation);
    const int index = name ? operation_->findText(name) : -1;
    // FillOperationCombo has already unblocked the signals. Without a second block, selecting the
    // entry would run ComboBoxOperationChange and count the same edit twice.
    operation_->blockSignals(true);
    if (index >= 0) {
        operation_->setCurrentIndex(index);
    } else if (operation_->count() > 0) {
        operation_->setCurrentIndex(0);
        tool->Operation = OperationCodeOf(operation_->itemText(0).toStdString());
    }
    operation_->blockSignals(false);
    ApplyDrillFeedRule();
    Changed();
    // A new type can gain or lose the V bit, so the tool tip editor may have to appear or
    // disappear.
    PlaceEditors();
}

void TFormToolTable::ComboBoxOperationChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    tool->Operation = OperationCodeOf(operation_->currentText().toStdString());
    Changed();
}

void TFormToolTable::ComboBoxDiameterChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    const bool metric = DisplayIsMetric();
    tool->Diameter = ReadTypedDiameter(diameter_->currentText().toStdString(), metric, StandardDiameters(metric));
    Changed();
}

void TFormToolTable::ComboBoxFeedRateChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    ReadFeedRateCombo(feed_, &tool->FeedRate);
    Changed();
}

void TFormToolTable::ComboBoxPlungeRateChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    ReadPlungeRateCombo(plunge_, &tool->PlungeRate);
    Changed();
}

void TFormToolTable::ComboBoxSpeedRPMChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    ReadSpindleSpeedCombo(speed_, &tool->speed);
    Changed();
}

void TFormToolTable::ComboBoxToolTipChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    ReadToolTipCombo(tip_, &tool->ToolTip);
    Changed();
}

void TFormToolTable::EditCommentChange() {
    ToolRecord* tool = CurrentTool();
    if (loading_ || !tool) return;
    // The comment is held as Latin-1 bytes; RefreshRow and LoadEditors read it back the same way,
    // so the three conversions must stay matched.
    CopyCommentText(tool->Comment, comment_->text().toLatin1().toStdString());
    Changed();
}

// From a picker this first switches to editing. The new record goes at the end whatever the sort
// order, and DrawGridClick opens the editors on it because its row differs from edited_.
void TFormToolTable::SpeedButtonAddClick() {
    if (selection_) SetSelectionMode(false);
    ToolRecord empty{};
    empty.ToolID = -1;
    empty.TypeID = -1;
    rows_.rows.push_back(empty);
    ++rows_.changes;
    RefreshGrid();
    MakeCurrent(static_cast<int>(rows_.rows.size()));
    DrawGridClick();
}

void TFormToolTable::SpeedButtonDelClick() {
    if (current_ < 1 || current_ > static_cast<int>(rows_.rows.size())) return;
    rows_.rows.erase(rows_.rows.begin() + (current_ - 1));
    ++rows_.changes;
    // The next tool moves up into the same row number, so without this reset DrawGridClick would
    // take it as already loaded and leave the deleted tool's values in the editors.
    edited_ = -1;
    RefreshGrid();
    // Deleting row 3 of 5 leaves row 3, now the former fourth, current. Deleting row 5 gives
    // min(5, 4) = 4, and deleting the only row gives 0, which MakeCurrent turns into -1.
    MakeCurrent(std::min(current_, static_cast<int>(rows_.rows.size())));
    DrawGridClick();
}

void TFormToolTable::SpeedButtonSelectClick() {
    if (current_ < 1 || current_ > static_cast<int>(rows_.rows.size())) return;
    // Copies the record, so later changes to the rows don't affect the choice. accept() then leads
    // to done() and FormClose, where edits made after leaving selection mode are saved too.
    chosenTool_ = rows_.rows[static_cast<size_t>(current_ - 1)];
    chosen_ = true;
    accept();
}

bool TFormToolTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int last = static_cast<int>(rows_.rows.size());
        // Moving down or pressing Enter on the last row adds a tool, provided that row's operation
        // is not 0. Returning true keeps the grid from handling the same key.
        if ((key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) && current_ == last && last >= 1 &&
            rows_.rows.back().Operation != 0 && !selection_) {
            SpeedButtonAddClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormToolTable::closeEvent(QCloseEvent* event) {
    // Must be set before the base call, which rejects the dialog and so reaches done(), where the
    // flag is read.
    closeBox_ = true;
    QDialog::closeEvent(event);
}

// accept() and reject() both end here, so this one place covers choosing, cancelling and the close
// box. FormClose runs first, while the dialog is still on screen.
void TFormToolTable::done(int result) {
    FormClose(closeBox_);
    QDialog::done(result);
}

void TFormToolTable::FormClose(bool pickCurrent) {
    // Makes the closing work run once even if done() is called again.
    if (closed_) return;
    closed_ = true;
    // Closing with the close box counts as choosing the current row when Select is available.
    // isVisibleTo asks whether the button would show with the form, so the answer doesn't depend
    // on the form itself being visible.
    if (pickCurrent && !chosen_ && select_->isEnabled() && select_->isVisibleTo(this) && current_ >= 1) {
        chosenTool_ = rows_.rows[static_cast<size_t>(current_ - 1)];
        chosen_ = true;
    }
    if (rows_.changes != 0 && !selection_) {
        BeginWaitCursor();
        if (SaveRows()) {
            MainSettings& settings = ProgramMainSettings();
            // The sort column and direction are stored only after a successful save of changed
            // rows in editing mode.
            settings.tooltableSortField = sortColumn_;
            settings.tooltableSortDescending = descending_;
        }
        EndWaitCursor();
    }
    SaveFormPlacement(this, "Tool Table");
}

/*
 * Shows the caller's drill rows as a table and edits one row at a time through a single set of
 * editors laid over its cells. A click leads to EditRow, which makes the row current, fills the
 * editors from it and places them. The editor handlers write straight into the caller's vector;
 * most then go through Changed, which counts the edit and rebuilds the table texts. Lengths are
 * kept in inches and converted only for showing and typing. The loading_ flag keeps Changed quiet
 * while the editors are being filled.
 */
#include "app/dialogs/DrillRowGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/core/TextRewrites.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/DrillToolRows.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/ValueLists.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/DrillHits.h"
#include "app/writers/MachineProfile.h"

namespace {

// The angle is in degrees and is added to kToolTypeV to form the tool type.
struct VTool {
    const char* name;
    int angle;
};
// The frezenk_ box is filled in this order and its index is used directly as an index here, so the
// two must stay in step.
constexpr VTool kVTools[] = {{"V10", 10}, {"V15", 15}, {"V20", 20},   {"V30", 30},   {"V40", 40},  {"V45", 45},
                             {"V60", 60}, {"V90", 90}, {"V100", 100}, {"V108", 108}, {"V120", 120}};

bool Metric() {
    return ProgramMainSettings().unitsMm != 0;
}

QString Q(const std::string& text) {
    return QString::fromLatin1(text.c_str());
}

// The profile whose defaults a row's rates show.
int RowOperation(const DrillToolEntry& row) {
    if (row.Tool.Type == kToolTypeRouter) return kOperationCut;
    if (row.Tool.Type == kToolTypeDrill) return kOperationDrill;
    // The mask drops the low 16 bits, which carry the angle, so a V tool of whatever angle
    // matches.
    if (IsCountersinkRow(row) && (row.Tool.Type & ~0xFFFF) == kToolTypeV) return kOperationRoute;
    return kOperationDrill;
}

// Takes inches in both cases: 0.0394 shows as "1.001 mm" or as "0.0394".
QString LengthText(double inches) {
    return Metric() ? QString::asprintf("%.3f mm", inches * 25.4) : QString::asprintf("%.4f", inches);
}

// A countersink row whose angle is not in kVTools falls through to the last line and reads "Drill
// bit" unless it is a router.
QString TypeText(const DrillToolEntry& row) {
    if (IsCountersinkRow(row))
        for (const VTool& v : kVTools)
            if (row.Tool.Type == kToolTypeV + v.angle) return v.name;
    return row.Tool.Type == kToolTypeRouter ? "Router" : "Drill bit";
}

QComboBox* Editor(QWidget* parent, const char* name, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->hide();
    return box;
}

// atof reads the leading number and ignores what follows, so "1.000 mm" gives 1, and text without
// a number gives 0.
double Number(const QString& text) {
    return std::atof(text.left(14).toUtf8().constData());
}

}  // namespace

DrillRowGridHooks& DrillRowGridDialogs() {
    // The one static object is returned by reference, so a hook assigned through it stays in force
    // for every grid.
    static DrillRowGridHooks hooks{
        [](QWidget* owner, const std::string& text) {
            return QMessageBox::question(owner, "Mivra -> Warning!", Q(text), QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        },
        [](QWidget* owner, int mode, ToolRecord& tool) { return ShowToolTableDialog(owner, mode, &tool, 0, nullptr); }};
    return hooks;
}

// The rows are held by reference: the vector must outlive this object, and after its size changes
// the caller has to run Refresh to bring the table in line.
DrillRowGrid::DrillRowGrid(QWidget* owner, std::vector<DrillToolEntry>& rows, bool separateHole)
    : QObject(owner), owner_(owner), rows_(rows), separateHole_(separateHole) {
    grid_ = new QTableWidget(owner);
    grid_->setObjectName("DrawGrid");
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->hide();  // row 0 is the header row
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // The editors are children of the viewport because visualItemRect gives viewport coordinates,
    // which PlaceEditors then uses unchanged.
    QWidget* view = grid_->viewport();
    select_ = new QToolButton(view);
    select_->setObjectName("TntSpeedButtonSelect");
    select_->hide();
    diameter_ = Editor(view, "ComboBoxDiameter", true);
    for (const ValueRow& row : DiameterTable(Metric())) diameter_->addItem(row.name);
    type_ = Editor(view, "ComboBoxType", false);
    type_->addItems({"Drill bit", "Router"});
    frezenk_ = Editor(view, "ComboBoxFrezenk", false);
    for (const VTool& v : kVTools) frezenk_->addItem(v.name);
    speed_ = Editor(view, "ComboBoxSpeedRPM", true);
    plunge_ = Editor(view, "ComboBoxPlungeRate", true);
    feed_ = Editor(view, "ComboBoxFeedRate", true);
    comment_ = new QLineEdit(view);
    comment_->setObjectName("EditComment");
    comment_->hide();
    z_ = new QLineEdit(view);
    z_->setObjectName("EditZ");
    z_->hide();

    // The signals are connected only after the boxes have their items, so that filling them here
    // runs no handler.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) { EditRow(row, column, false); });
    connect(select_, &QToolButton::clicked, this, [this] { EditRow(current_, 0, true); });
    connect(diameter_, &QComboBox::currentTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { ComboBoxTypeChange(); });
    connect(frezenk_, &QComboBox::currentIndexChanged, this, [this] { ComboBoxFrezenkChange(); });
    connect(speed_, &QComboBox::currentTextChanged, this, [this] { ComboBoxSpeedRPMChange(); });
    connect(plunge_, &QComboBox::currentTextChanged, this, [this] { ComboBoxPlungeRateChange(); });
    connect(feed_, &QComboBox::currentTextChanged, this, [this] { ComboBoxFeedRateChange(); });
    // textEdited fires for typing but not for setText, so loading the two line edits does not
    // reach their handlers.
    connect(comment_, &QLineEdit::textEdited, this, [this] { EditCommentChange(); });
    connect(z_, &QLineEdit::textEdited, this, [this] { EditZChange(); });
    Refresh();
}

// Translates the 1-based table row into an index of the vector. Null means no current row, and the
// handlers rely on this to do nothing before the first click. The pointer is good only until the
// vector is resized.
DrillToolEntry* DrillRowGrid::Row() {
    if (current_ < 1 || current_ > static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(current_ - 1)];
}

// Rebuilds all cells from the rows. The Z column exists only while at least one row is a
// countersink, so the column count can change between calls: 7 at the least, 9 with a countersink
// and a separate hole column.
void DrillRowGrid::Refresh() {
    const bool countersink = std::any_of(rows_.begin(), rows_.end(), IsCountersinkRow);
    const int columns = (countersink ? 8 : 7) + (separateHole_ ? 1 : 0);
    const bool metric = Metric();
    const QString unit = metric ? "[mm]" : "[in]";
    QStringList headers = {""};
    if (separateHole_)
        headers << "hole\n" + unit << "Diameter\n" + unit;
    else
        headers << "Hole\n" + unit;
    headers << "Type"
            << "Speed\n[rpm]" << QString("Plunge rate\n") + (metric ? "[mm/s]" : "[in/m]")
            << QString("Feed rate\n") + (metric ? "[mm/s]" : "[in/m]") << "Comment"
            << "Z depth\n" + unit;
    grid_->setColumnCount(columns);
    grid_->setRowCount(static_cast<int>(rows_.size()) + 1);
    // The header list always ends with the Z text; without a countersink the loop stops one short
    // of it. The table owns its items, and setItem deletes the one it replaces.
    for (int c = 0; c < columns; ++c) grid_->setItem(0, c, new QTableWidgetItem(headers.value(c)));
    grid_->setRowHeight(0, 36);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const DrillToolEntry& row = rows_[i];
        const int r = static_cast<int>(i) + 1, op = RowOperation(row);
        auto set = [&](int column, const QString& text) { grid_->setItem(r, column, new QTableWidgetItem(text)); };
        set(0, QString::asprintf(" #%i", r));
        if (separateHole_) {
            set(1, LengthText(row.HoleDiameter));
            if (HoleCellRed(row)) grid_->item(r, 1)->setForeground(Qt::red);
            QString diameter = LengthText(row.Tool.Diameter);
            // An exact comparison works for a diameter picked from the list, because
            // ComboBoxDiameterChange stores the table's own value. Such a row then shows the
            // standard name in place of the number.
            for (const ValueRow& standard : DiameterTable(metric))
                if (standard.value == row.Tool.Diameter) diameter = standard.name;
            set(2, diameter);
        } else {
            set(1, LengthText(row.Tool.Diameter));
        }
        set(Column(2), TypeText(row));
        set(Column(3), Q(FormatSpindleSpeed(op, row.Tool.speed)));
        set(Column(4), Q(FormatPlungeRate(op, row.Tool.PlungeRate, metric)));
        set(Column(5), Q(FormatFeedRate(row.Tool.Type, op, row.Tool.FeedRate, metric)));
        set(Column(6), QString::fromLatin1(row.Tool.Comment));
        if (countersink)
            set(Column(7),
                IsCountersinkRow(row) ? QString::asprintf("%.4f", row.Tool.Z * (metric ? 25.4 : 1)) : QString());
    }
    grid_->resizeColumnsToContents();
    // Widths fitted to the text could be too narrow for the editors that take over the cell sizes,
    // so each column after the first gets at least 80 pixels.
    for (int c = 1; c < columns; ++c) grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), 80));
}

// Handlers call this after they have written to the row, since Refresh reads the texts back from
// there.
void DrillRowGrid::Changed() {
    if (loading_) return;
    ++changes_;
    Refresh();
}

// A row outside the list, the header included, ends editing. A second click in the current row
// only places the editors again and does not reload them.
void DrillRowGrid::EditRow(int row, int column, bool select) {
    const std::vector<QWidget*> editors = {select_, diameter_, type_, frezenk_, speed_, plunge_, feed_, comment_, z_};
    if (row <= 0 || row > static_cast<int>(rows_.size())) {
        for (QWidget* w : editors) w->hide();
        current_ = -1;
        return;
    }
    const bool same = row == current_;
    current_ = row;
    if (!same) LoadEditors();
    PlaceEditors();
    if (select && column == 0) SelectTool();
}

// Needs the table to be up to date, because the diameter text is taken from the cell and not from
// the row.
void DrillRowGrid::LoadEditors() {
    DrillToolEntry* row = Row();
    if (!row) return;
    loading_ = true;
    const int op = RowOperation(*row);
    // Using the cell text keeps a standard name as a name, which a freshly formatted number would
    // lose.
    diameter_->setCurrentText(grid_->item(current_, separateHole_ ? 2 : 1)->text());
    type_->setCurrentIndex(row->Tool.Type == kToolTypeRouter ? 1 : 0);
    for (int i = 0; i < frezenk_->count(); ++i)
        if (row->Tool.Type == kToolTypeV + kVTools[i].angle) frezenk_->setCurrentIndex(i);
    // Each rate list depends on the row's operation, so it is emptied and filled anew before the
    // row's own value is shown in it.
    speed_->clear();
    FillSpindleSpeedCombo(speed_, op, false);
    ShowSpindleSpeedInCombo(speed_, row->Tool.speed);
    plunge_->clear();
    FillPlungeRateCombo(plunge_, op, false);
    ShowPlungeRateInCombo(plunge_, op, row->Tool.PlungeRate);
    feed_->clear();
    FillFeedRateCombo(feed_, op, false);
    ShowFeedRateInCombo(feed_, op, row->Tool.FeedRate);
    if (row->Tool.Type == kToolTypeDrill) row->Tool.FeedRate = 0;
    // A drill bit has no feed rate: the row holds 0 and the box is locked.
    feed_->setEnabled(row->Tool.Type != kToolTypeDrill);
    comment_->setText(QString::fromLatin1(row->Tool.Comment));
    z_->setText(QString::asprintf("%.4f", row->Tool.Z * (Metric() ? 25.4 : 1)));
    loading_ = false;
}

// Lays the editors over the cells of the current row, so the items must exist already. The type
// and V tool boxes share one column, and the row's countersink flag decides which of them is
// shown.
void DrillRowGrid::PlaceEditors() {
    DrillToolEntry* row = Row();
    if (!row) return;
    auto place = [&](QWidget* w, int column) {
        if (column >= grid_->columnCount()) {
            w->hide();
            return;
        }
        w->setGeometry(grid_->visualItemRect(grid_->item(current_, column)));
        w->show();
        // Raised so that an editor is not hidden behind another child of the viewport.
        w->raise();
    };
    select_->setText(QString::asprintf(" #%i", current_));
    place(select_, 0);
    place(diameter_, separateHole_ ? 2 : 1);
    const bool countersink = IsCountersinkRow(*row);
    place(countersink ? static_cast<QWidget*>(frezenk_) : type_, Column(2));
    (countersink ? static_cast<QWidget*>(type_) : frezenk_)->hide();
    place(speed_, Column(3));
    place(plunge_, Column(4));
    place(feed_, Column(5));
    place(comment_, Column(6));
    if (countersink)
        place(z_, Column(7));
    else
        z_->hide();
}

// Lets the user pick a tool for the current row. The pick works on a copy, so a cancelled dialog
// or a question answered with No leaves the row untouched.
void DrillRowGrid::SelectTool() {
    DrillToolEntry* row = Row();
    if (!row) return;
    const bool countersink = IsCountersinkRow(*row);
    ToolRecord tool = row->Tool;
    if (!DrillRowGridDialogs().pickTool(owner_, countersink ? 16 : 12, tool)) return;
    if (countersink) {
        const double z = row->Tool.Z;
        row->Tool = tool;
        // The whole record has just been replaced, and without this flag the row would stop
        // counting as a countersink.
        row->Tool.CounterSink = 1;
        row->Tool.Z = z;
        ComboBoxFrezenkChange();
    } else {
        std::string question;
        // With a separate hole column, LargerToolQuestion decides and lets a tiny excess pass; in
        // the import layout a router or drill that is larger at all brings up the question.
        if (separateHole_) {
            question = LargerToolQuestion(row->HoleDiameter, tool);
        } else if (tool.Diameter > row->HoleDiameter && (tool.Type == kToolTypeRouter || tool.Type == kToolTypeDrill)) {
            char text[400];
            std::snprintf(text, sizeof text,
                          tool.Type == kToolTypeRouter
                              ? "For the hole with diameter %.4f, you had chosen bigger router tool from the necessary "
                                "(%.4f > %.4f)!\nDo you want to continue?"
                              : "For the hole with diameter %.4f\", you had chosen bigger drill tool (%.4f > "
                                "%.4f)!\n\nDo you want to continue?",
                          row->HoleDiameter, tool.Diameter, row->HoleDiameter);
            question = text;
        }
        if (!question.empty() && !DrillRowGridDialogs().ask(owner_, question)) return;
        row->Tool = tool;
        // In the import layout the tool diameter stands for the hole, so both move together. This
        // waits until after the question, which compares with the old hole.
        if (!separateHole_) row->HoleDiameter = tool.Diameter;
    }
    Changed();
    // The row is still the current one, so EditRow would not reload its editors; they are filled
    // here from the new tool.
    LoadEditors();
    PlaceEditors();
}

void DrillRowGrid::ComboBoxDiameterChange() {
    DrillToolEntry* row = Row();
    if (!row || loading_) return;
    const QString text = diameter_->currentText();
    // The value -1 marks that no standard name matched; a match supplies the exact table value and
    // skips the parsing below.
    double value = -1;
    for (const ValueRow& standard : DiameterTable(Metric()))
        if (text == standard.name) value = standard.value;
    if (value < 0) {
        value = Number(text);
        // The typing unit can differ from the display unit: the owner's callback decides when it
        // is set.
        const bool millimetres = typedInMillimetres ? typedInMillimetres() : Metric();
        if (millimetres) value /= 25.4;
        if (value < 0) value = 0;
        // A number too large for a diameter in inches is taken as thousandths: 39.4 becomes
        // 0.0394. The limit depends on the layout, so 5 becomes 0.005 with a separate hole column
        // but stays 5 inches without one. The test runs on the value already converted to inches.
        if (separateHole_ ? value >= 3 : value > 7.99999999) value *= 0.001;
    }
    row->Tool.Diameter = value;
    if (!separateHole_) row->HoleDiameter = value;
    Changed();
}

// Switching to a drill bit clears the feed rate and locks its box, the same rule that LoadEditors
// applies.
void DrillRowGrid::ComboBoxTypeChange() {
    DrillToolEntry* row = Row();
    if (!row || loading_) return;
    row->Tool.Type = type_->currentIndex() == 1 ? kToolTypeRouter : kToolTypeDrill;
    if (row->Tool.Type == kToolTypeDrill) row->Tool.FeedRate = 0;
    feed_->setEnabled(row->Tool.Type != kToolTypeDrill);
    Changed();
}

// The depth follows from the hole diameter and the chosen angle, so picking a V tool replaces a
// depth typed before. SelectTool also calls this directly, after putting a new tool into the row.
void DrillRowGrid::ComboBoxFrezenkChange() {
    DrillToolEntry* row = Row();
    if (!row || frezenk_->currentIndex() < 0) return;
    const int angle = kVTools[frezenk_->currentIndex()].angle;
    row->Tool.Type = kToolTypeV + angle;
    row->Tool.Z = ConeDepthForDiameter(row->HoleDiameter, angle);
    z_->setText(QString::asprintf("%.4f", row->Tool.Z * (Metric() ? 25.4 : 1)));
    Changed();
}

// As with the two rates below, the edit counts only when the reader reports true, so other text
// causes no Refresh.
void DrillRowGrid::ComboBoxSpeedRPMChange() {
    if (DrillToolEntry* row = Row(); row && !loading_ && ReadSpindleSpeedCombo(speed_, &row->Tool.speed)) Changed();
}

void DrillRowGrid::ComboBoxPlungeRateChange() {
    if (DrillToolEntry* row = Row(); row && !loading_ && ReadPlungeRateCombo(plunge_, &row->Tool.PlungeRate)) Changed();
}

void DrillRowGrid::ComboBoxFeedRateChange() {
    if (DrillToolEntry* row = Row(); row && !loading_ && ReadFeedRateCombo(feed_, &row->Tool.FeedRate)) Changed();
}

void DrillRowGrid::EditCommentChange() {
    DrillToolEntry* row = Row();
    if (!row) return;
    // The text is cut to 255 Latin-1 bytes, one byte per character.
    std::string text = comment_->text().toLatin1().left(255).toStdString();
    ParenthesesToSpaces(text.data());
    // Clearing the whole field first removes the rest of a longer old comment, and copying one
    // byte less than its size keeps the final zero.
    std::memset(row->Tool.Comment, 0, sizeof row->Tool.Comment);
    std::strncpy(row->Tool.Comment, text.c_str(), sizeof row->Tool.Comment - 1);
    // Counts the edit directly without a Refresh, so the cell beneath the editor gets the new text
    // with the next rebuild.
    ++changes_;
}

void DrillRowGrid::EditZChange() {
    DrillToolEntry* row = Row();
    if (!row) return;
    double z = Number(z_->text());
    if (Metric()) z /= 25.4;
    // The limit of one inch either way applies after the conversion: 30 mm is 1.18 inches and is
    // stored as 1.
    row->Tool.Z = std::clamp(z, -1.0, 1.0);
    ++changes_;
}

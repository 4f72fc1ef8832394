/*
 * Runs a modal editor for the drill tool list. The constructor loads the list into rows_, which
 * the grid shows and edits; the table-wide buttons change rows_ directly and refresh the grid
 * afterwards. Those buttons count their changes in changes_ while the grid keeps its own count,
 * and FormClose writes the rows back when the sum is above zero. The default router and the
 * marking tool take another path: they are edited through the pointers in the options, so their
 * changes take effect at once and do not wait for closing.
 */
#include "app/dialogs/TFormDrillToolTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/FormPlacement.h"
#include "app/dialogs/DrillRowGrid.h"
#include "app/dialogs/DrillToolRows.h"
#include "app/mainwindow/FormLook.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"

namespace {

TFormDrillToolTable* openTable = nullptr;

// The parent widget owns the button and deletes it, so callers keep the pointer only to enable or
// connect it.
QToolButton* Button(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    return button;
}

// The on/off picture of a panel.
void ShowState(QLabel* image, bool on) {
    // The shape changes along with the colour, so the state can be read without telling green from
    // grey.
    image->setText(on ? "\u25CF" : "\u25CB");
    image->setStyleSheet(on ? "color: #0a0" : "color: #888");
}

// Saving and restoring the placement both use this key; they must stay the same or the form
// forgets its position.
constexpr const char* kPlacementSection = "Drill Tool Table";

}  // namespace

// The result is true however the form was closed and does not tell whether anything changed.
bool ShowDrillToolTableDialog(QWidget* owner, DrillToolTableOptions& options) {
    EnterModal();
    {
        // The form keeps a reference to options, which must outlive it. The inner block destroys
        // the form before LeaveModal runs.
        TFormDrillToolTable form(owner, options);
        openTable = &form;
        form.exec();
        // A dialog can end exec without a close event, for example by Escape, so the closing work
        // is asked for here as well. After a normal close this call does nothing, because closed_
        // is already set.
        form.FormClose();
        openTable = nullptr;
    }
    LeaveModal();
    return true;
}

TFormDrillToolTable::TFormDrillToolTable(QWidget* owner, DrillToolTableOptions& options)
    : QDialog(owner), options_(options) {
    setObjectName("FormDrillToolTable");
    setWindowTitle("Drill Tool Table");
    SelectPassDepth(kOperationDrill);
    int changes = 0;
    // Loading may itself alter rows and reports how many in changes. With 2 such rows, closing the
    // untouched form still stores the list. Without a list the table stays empty.
    if (options_.list) rows_ = LoadDrillToolRows(*options_.list, changes);
    grid_ = new DrillRowGrid(this, rows_, true);
    auto* buttons = new QWidget(this);
    buttons->setObjectName("PanelButtons");
    defaultRouterButton_ = Button(buttons, "TntSpeedButtonDefaultDrillRouter", "Select default router tool",
                                  "Select the default router tool used for drilling (usually for holes with "
                                  "diameters > 2mm)");
    auto* reset = Button(buttons, "TntSpeedButtonResetDrillTools", "Reset drill table",
                         "Reset the drill tools to default diameters");
    apply_ = Button(buttons, "TntSpeedButtonApply", "Apply default router tool",
                    "Apply the default router tool for all holes with the same or larger diameter.");
    select_ = Button(buttons, "TntSpeedButtonToolTable", "Select", "Select tool from tool table");
    auto* atc = Button(buttons, "TntSpeedButtonSelectATC", "Select ATC", "Select tool from ATC tool table");
    atc->hide();
    auto* buttonRow = new QHBoxLayout(buttons);
    for (QWidget* w : {static_cast<QWidget*>(defaultRouterButton_), static_cast<QWidget*>(reset),
                       static_cast<QWidget*>(apply_), static_cast<QWidget*>(select_)})
        buttonRow->addWidget(w);
    buttonRow->addStretch();

    auto* routerInfo = new QWidget(this);
    routerInfo->setObjectName("PanelDefaultRouterInfo");
    auto* label = new QLabel("Default Router:", routerInfo);
    label->setObjectName("TntLabel1");
    defaultRouterImage_ = new QLabel(routerInfo);
    defaultRouterImage_->setObjectName("PaintBoxDefRouter");
    defaultRouter_ = new QLabel(routerInfo);
    defaultRouter_->setObjectName("TntLabelDefaultRouter");
    auto* routerRow = new QHBoxLayout(routerInfo);
    routerRow->addWidget(label);
    routerRow->addWidget(defaultRouterImage_);
    routerRow->addWidget(defaultRouter_, 1);

    auto* spot = new QWidget(this);
    spot->setObjectName("PanelSpotDrill");
    spotDrill_ = Button(spot, "TntSpeedButtonSpotDrill", "Marking Drill Tool", "Select Marking Drill Tool");
    spotDrillImage_ = new QLabel(spot);
    spotDrillImage_->setObjectName("PaintBoxSpotDrill");
    spotDrillInfo_ = new QLabel(spot);
    spotDrillInfo_->setObjectName("TntLabelSpotDrillInfo");
    spotDrillEnabled_ = new QCheckBox("Enable Marking Drill ", spot);
    spotDrillEnabled_->setObjectName("TntCheckBoxSpotDrill");
    // Set before the signals are connected; a missing flag counts as off.
    spotDrillEnabled_->setChecked(options_.markingEnabled && *options_.markingEnabled);
    auto* spotRow = new QHBoxLayout(spot);
    spotRow->addWidget(spotDrillEnabled_);
    spotRow->addWidget(spotDrill_);
    spotRow->addWidget(spotDrillImage_);
    spotRow->addWidget(spotDrillInfo_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_->Grid(), 1);
    layout->addWidget(buttons);
    layout->addWidget(routerInfo);
    layout->addWidget(spot);
    ApplyFormLook(this);
    // Must come before FitWidthToGrid, which takes this minimum width as its lower limit.
    grid_->Grid()->setMinimumSize(720, 200);
    FitWidthToGrid();
    grid_->EditRow(-1, 0, false);
    select_->setEnabled(false);
    defaultRouterButton_->setEnabled(!rows_.empty());
    // A row given a drill of its size on loading counts as a change.
    changes_ = changes;

    // Row 0 does not enable Select; a click there turns it off again.
    connect(grid_->Grid(), &QTableWidget::cellClicked, this, [this](int row, int) { select_->setEnabled(row > 0); });
    connect(defaultRouterButton_, &QToolButton::clicked, this, [this] { TntSpeedButtonDefaultDrillRouterClick(); });
    connect(reset, &QToolButton::clicked, this, [this] { TntSpeedButtonResetDrillToolsClick(); });
    connect(apply_, &QToolButton::clicked, this, [this] { TntSpeedButtonApplyClick(); });
    connect(select_, &QToolButton::clicked, this, [this] { TntSpeedButtonToolTableClick(); });
    connect(spotDrill_, &QToolButton::clicked, this, [this] { TntSpeedButtonSpotDrillClick(); });
    connect(spotDrillEnabled_, &QCheckBox::clicked, this, [this] { TntCheckBoxSpotDrillClick(); });
    ShowDefaultRouter();
    // The box's clicked signal comes only from the user, not from setChecked, so the handler is
    // called once by hand to match the marking drill controls to the initial state.
    TntCheckBoxSpotDrillClick();
    RestoreFormPlacement(this, kPlacementSection, false);
}

// The grid shows its columns whole, and the form's width is fixed to it.
void TFormDrillToolTable::FitWidthToGrid() {
    QTableWidget* table = grid_->Grid();
    // Room for the vertical scroll bar is reserved even while it is hidden, so its appearance does
    // not cover the last column.
    int columns = table->frameWidth() * 2 + table->verticalScrollBar()->sizeHint().width();
    if (table->verticalHeader()->isVisible()) columns += table->verticalHeader()->width();
    for (int c = 0; c < table->columnCount(); ++c) columns += table->columnWidth(c);
    // With a minimum of 720, columns adding up to 618 leave the table at 720, while 918 widens it
    // to 918.
    table->setMinimumWidth(std::max(columns, table->minimumWidth()));
    adjustSize();
    setFixedWidth(sizeHint().width());
}

int TFormDrillToolTable::Changes() const {
    // Button changes and the grid's own edits are counted apart, so neither number alone tells
    // whether the list must be stored.
    return changes_ + grid_->Changes();
}

void TFormDrillToolTable::ShowDefaultRouter() {
    // A missing router is shown as a default-built record, so the text and the enabled state come
    // from the same helpers in both cases.
    const ToolRecord router = options_.defaultRouter ? *options_.defaultRouter : ToolRecord{};
    const bool set = DefaultRouterSet(router);
    defaultRouter_->setText(QString::fromLatin1(DefaultRouterText(router).c_str()));
    defaultRouter_->setEnabled(set);
    ShowState(defaultRouterImage_, set);
    apply_->setEnabled(set);
}

void TFormDrillToolTable::ShowMarkingDrill() {
    const ToolRecord tool = options_.markingTool ? *options_.markingTool : ToolRecord{};
    spotDrillInfo_->setText(QString::fromLatin1(MarkingDrillText(tool).c_str()));
}

void TFormDrillToolTable::TntSpeedButtonDefaultDrillRouterClick() {
    if (!options_.defaultRouter) return;
    // The picker works on a copy. Cancelling, or choosing a tool that is not a router or has no
    // positive diameter, leaves the old default in place. A new default alone changes no row and
    // is not counted in changes_.
    ToolRecord router = DefaultRouterSet(*options_.defaultRouter) ? *options_.defaultRouter : ToolRecord{};
    if (DrillRowGridDialogs().pickTool(this, 64, router) && router.Type == kToolTypeRouter && router.Diameter > 0)
        *options_.defaultRouter = router;
    ShowDefaultRouter();
}

void TFormDrillToolTable::TntSpeedButtonApplyClick() {
    if (!options_.defaultRouter) return;
    // Works on rows_ behind the grid's back, so the count is added here and the grid has to be
    // refreshed.
    changes_ += ApplyDefaultRouter(rows_, *options_.defaultRouter);
    grid_->Refresh();
}

void TFormDrillToolTable::TntSpeedButtonResetDrillToolsClick() {
    changes_ += ResetDrillTools(rows_);
    grid_->Refresh();
}

void TFormDrillToolTable::TntSpeedButtonToolTableClick() {
    grid_->EditRow(grid_->CurrentRow(), 0, true);
}

void TFormDrillToolTable::TntSpeedButtonSpotDrillClick() {
    // The editor's result is ignored; the text is read again from the marking tool either way.
    if (options_.editMarkingTool) options_.editMarkingTool(this);
    ShowMarkingDrill();
}

void TFormDrillToolTable::TntCheckBoxSpotDrillClick() {
    // Only the controls follow the box here; the caller's flag is written in FormClose.
    const bool on = spotDrillEnabled_->isChecked();
    spotDrill_->setEnabled(on);
    spotDrillInfo_->setEnabled(on);
    ShowState(spotDrillImage_, on);
    ShowMarkingDrill();
}

void TFormDrillToolTable::closeEvent(QCloseEvent* event) {
    // Stores while the widgets still hold their state, before the base class handles the event.
    FormClose();
    QDialog::closeEvent(event);
}

void TFormDrillToolTable::FormClose() {
    // Closing can reach this twice, from closeEvent and from ShowDrillToolTableDialog; the flag
    // lets only the first call store and renumber.
    if (closed_) return;
    closed_ = true;
    SaveFormPlacement(this, kPlacementSection);
    // Written on every close, whether or not a row changed.
    if (options_.markingEnabled) *options_.markingEnabled = spotDrillEnabled_->isChecked();
    if (changes_ + grid_->Changes() > 0 && options_.list) {
        // The rows must be in the list before renumber runs, since it numbers the list's tools and
        // not rows_.
        StoreDrillToolRows(rows_, *options_.list);
        if (options_.renumber) options_.renumber();
    }
    // Both counts are cleared together, so Changes() gives 0 once the form has closed.
    changes_ = 0;
    grid_->ResetChanges();
}

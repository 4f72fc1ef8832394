// Panels, lists and small commands around the board canvas: the "Project
// Tools" button, the automatic tool-change list, the busy depth's event
// pump, the small menu commands and the machine's prompts.

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/MessagePump.h"
#include "app/core/qt/TFormNotepad.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/SmallCommandRules.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/RubOutRegions.h"
#include "app/update/qt/TFormMvUpdate.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WriterGlobals.h"

namespace {

// How long RestoreAfterBusy lets pending events run at most: a stream of
// posted rows must not hold the long operation forever.
constexpr int kBusyPumpMs = 100;

// A process counts as present when a program exists for either side code, 0 or 1.
bool HasAnyProgram(const ProgramSlots& programs, int32_t topCode) {
    return programs.Has(SideCode(topCode, 0)) || programs.Has(SideCode(topCode, 1));
}

// Selected entries and the current one on 0xF37656 with yellow text, the
// others on the list's colour with black text: "%i %s".
class AutoAtcDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The focused entry is marked even if it is not selected.
        const bool marked = (option.state & QStyle::State_Selected) || (option.state & QStyle::State_HasFocus);
        const QColor back = marked ? QColorFromColorWord(0xF37656) : option.palette.color(QPalette::Base);
        painter->fillRect(option.rect, back);
        // The number shown is the row plus one, so it follows the order of the list. The code
        // comes from the user role that FillAutoAtcList sets, not from the entry's display text.
        const std::string text = AutoAtcItemText(index.row() + 1, index.data(Qt::UserRole).toInt());
        if (text.empty()) return;
        painter->setPen(marked ? Qt::yellow : Qt::black);
        painter->drawText(option.rect.adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          QString::fromUtf8(text));
    }
};

// The list takes drops of its own entries only: the dragged (selected)
// entry goes to the place of the entry under the drop point.
class AutoAtcList final : public QListWidget {
public:
    AutoAtcList(QWidget* parent, TFormCNC& form) : QListWidget(parent), form_(form) {
        // InternalMove lets Qt start and track the drag. The move itself is done by the form in
        // dropEvent.
        setDragDropMode(QAbstractItemView::InternalMove);
    }

protected:
    // A drag from another widget is not accepted, so it never becomes a drop here. Both drag
    // handlers and dropEvent apply the same source test.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->source() == this) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() == this) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        if (event->source() != this) return;
        const QModelIndex target = indexAt(event->position().toPoint());
        // The current row is the dragged entry. A drop below the last entry has no valid target
        // and changes nothing. The form rebuilds the whole list, so indexes taken before this call
        // are stale after it.
        if (target.isValid()) form_.ListBoxAutoATCDragDrop(currentRow(), target.row());
        // The form has already moved the entry. If the drop reported a move, Qt would remove the
        // selected source row when the drag ends, and an entry would be lost from the rebuilt
        // list.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        viewport()->update();
    }

private:
    TFormCNC& form_;
};

// F1 in the information memo.
class MemoInfoKeys final : public QObject {
public:
    // The form is the parent and so owns the filter, which keeps the reference valid while the
    // filter lives.
    explicit MemoInfoKeys(TFormCNC& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // True consumes the key, which happens only when MemoInfoKeyDown handled F1. Any other
        // event goes on to the memo. The cast is valid because the type is tested first.
        return event->type() == QEvent::KeyPress && form_.MemoInfoKeyDown(static_cast<QKeyEvent*>(event)->key());
    }

private:
    TFormCNC& form_;
};

}  // namespace

// ---- "Project Tools" ------------------------------------------------------------

ProjectToolsJob TFormCNC::CurrentProjectToolsJob() const {
    // The job is a snapshot built anew on every call. Its toolSetup callback stays unset here,
    // since counting does not need it; CheckProjectTools adds it before showing the dialog.
    ProjectToolsJob job;
    for (int i = 0; i < ObjectCount; ++i)
        if (const CNCObj* item = ObjectTable[i]; item && item->IsStencilLayer()) job.stencilItems = true;
    job.ruboutRegions = AnyRuboutRegions();
    job.cncMode = cncMode_;
    job.markingDrillEnabled = WriterGlobals.Programs.MarkingDrill;
    job.markingDrillProgram = HasAnyProgram(programSlots_, kProcessMarkingDrillTop);
    job.drillEpProgram = HasAnyProgram(programSlots_, kProcessDrillEpTop);
    job.cutProgram = HasAnyProgram(programSlots_, kProcessCutTop);
    return job;
}

// Without an installed counter the result is 0, which callers cannot tell from a project whose
// tools are all held. CheckProjectTools then opens the dialog only when forced.
int32_t TFormCNC::CountUnheldProjectTools() const {
    const auto& count = InstalledMachineDialogRunners().countProjectTools;
    if (!count) return 0;
    int32_t held = 0, unheld = 0;
    count(CurrentProjectToolsJob(), &held, &unheld);
    return unheld;
}

void TFormCNC::UpdateProjectToolsButton() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonToolsATC");
    if (!button) return;
    const ProjectToolsCaption caption = MakeProjectToolsCaption(CountUnheldProjectTools());
    button->setText(QString::fromUtf8(caption.text));
    const QColor color = QColorFromColorWord(caption.color);
    // The palette is touched only when the colour differs, because setting it sends change events
    // and repaints the button even for an equal result.
    if (button->palette().color(QPalette::ButtonText) != color) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, color);
        button->setPalette(palette);
    }
}

// Returns true while tools of the project are still not held. The dialog opens if tools are
// missing or force is set, and the count is taken again afterwards, because the dialog may have
// changed what is held. In CNC mode nothing is counted or shown and the answer is false.
bool TFormCNC::CheckProjectTools(QWidget* owner, uint8_t* cancel, bool force) {
    if (cncMode_) return false;
    if (CountUnheldProjectTools() > 0 || force) {
        if (const auto& show = InstalledMachineDialogRunners().projectTools) {
            ProjectToolsJob job = CurrentProjectToolsJob();
            // The callback gives the dialog a way back into this window to set up a single tool.
            // It captures this, so it must not outlive the window.
            job.toolSetup = [this](QWidget* form, int32_t key) { return SetUpProjectTool(form, key); };
            show(owner, cancel, job);
        } else
            StandInCall("ShowProjectToolsDialog");
    }
    return CountUnheldProjectTools() > 0;
}

void TFormCNC::TntSpeedButtonToolsATCClick() {
    {
        // The inner block ends both scopes before the summaries are updated. They unwind in
        // reverse order: first the tool number scope, then the handler depth.
        DepthScope hold(MainHandlerDepth);
        // Needed by its lifetime alone: it covers the count, the dialog and the second count.
        const SetToolScope numbers = ShownToolNumbers();
        CheckProjectTools(this, nullptr, true);
    }
    UpdateToolSummaries();
}

void TFormCNC::TntSpeedButtonControlATCClick() {
    ResetPickMode();
}

// ---- busy depth ---------------------------------------------------------------------

void TFormCNC::RestoreAfterBusy() {
    // Works only during a long operation, when the window is disabled and the busy depth is at
    // least 1. An enabled window gets its events from the normal loop.
    if (isEnabled() || busyDepth_ < 1) return;
    RefreshCursor();
    // Events handled by the pump can change the cursor, so it is refreshed a second time when the
    // pump reports a result. Without a canvas nothing is pumped.
    if (canvas_ && PumpMessagesFor(this, kBusyPumpMs)) RefreshCursor();
}

// ---- the automatic tool-change list ----------------------------------------------

void TFormCNC::CreateAutoAtcList() {
    // Each widget gets a Qt parent, so the panel, list and delegate are deleted with the window's
    // widget tree.
    PanelAutoATC = new QWidget(PanelNC_R);
    PanelAutoATC->setObjectName("PanelAutoATC");
    auto* layout = new QVBoxLayout(PanelAutoATC);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBoxAutoATC = new AutoAtcList(PanelAutoATC, *this);
    ListBoxAutoATC->setObjectName("ListBoxAutoATC");
    ListBoxAutoATC->setItemDelegate(new AutoAtcDelegate(ListBoxAutoATC));
    layout->addWidget(ListBoxAutoATC);
    // If the parent panel has no vertical layout, the list panel stays a plain child without a
    // managed place.
    if (auto* column = qobject_cast<QVBoxLayout*>(PanelNC_R->layout())) column->addWidget(PanelAutoATC);
    PanelAutoATC->hide();
    // Connected to a click, not to a change of the current row: ListBoxAutoATCDragDrop sets the
    // current row itself, and that must not load a program.
    connect(ListBoxAutoATC, &QListWidget::itemClicked, this, [this] { ListBoxAutoATCClick(); });
}

void TFormCNC::FillAutoAtcList(const std::vector<int32_t>& codes) {
    // Clearing also drops the current row, so a caller that wants a selection must set it again
    // afterwards.
    ListBoxAutoATC->clear();
    for (int32_t code : codes) {
        // Building the entry with the list as parent appends it and hands over ownership. The code
        // in the user role is what painting, clicking and reading back rely on.
        auto* entry = new QListWidgetItem(QString::number(code), ListBoxAutoATC);
        entry->setData(Qt::UserRole, code);
    }
}

// Reads the codes back in row order, the inverse of FillAutoAtcList. The list widget itself holds
// the order; no second copy is kept here.
std::vector<int32_t> TFormCNC::AutoAtcEntries() const {
    std::vector<int32_t> codes;
    for (int i = 0; i < ListBoxAutoATC->count(); ++i)
        codes.push_back(ListBoxAutoATC->item(i)->data(Qt::UserRole).toInt());
    return codes;
}

void TFormCNC::ListBoxAutoATCClick() {
    const int row = ListBoxAutoATC->currentRow();
    // An empty list, or one without a current entry, reports row -1, for which there is no item to
    // read.
    if (row < 0) return;
    LoadSelectedProgram(ListBoxAutoATC->item(row)->data(Qt::UserRole).toInt());
}

// The move is made on a copy of the codes and the list is rebuilt from it. When MoveListEntry
// refuses the rows, the list and its selection stay as they were. On success the moved entry
// becomes current at its new row.
bool TFormCNC::ListBoxAutoATCDragDrop(int from, int to) {
    std::vector<int32_t> codes = AutoAtcEntries();
    if (!MoveListEntry(codes, from, to)) return false;
    FillAutoAtcList(codes);
    ListBoxAutoATC->setCurrentRow(to);
    ListBoxAutoATC->viewport()->update();
    return true;
}

// ---- menu commands ------------------------------------------------------------------

void TFormCNC::ConnectSmallCommands() {
    // The controls and menu items below are looked up by object name, so this runs from
    // CreateMenus after the File and CAM menus exist. An item not found is left unconnected
    // without an error.
    CreateAutoAtcList();
    MemoInfo->installEventFilter(new MemoInfoKeys(*this));
    auto* tools = findChild<QToolButton*>("TntSpeedButtonToolsATC");
    if (tools) connect(tools, &QToolButton::clicked, this, [this] { TntSpeedButtonToolsATCClick(); });
    if (auto* control = findChild<QToolButton*>("TntSpeedButtonControlATC"))
        connect(control, &QToolButton::clicked, this, [this] { TntSpeedButtonControlATCClick(); });
    if (auto* about = findChild<QAction*>("About1"))
        connect(about, &QAction::triggered, this, [this] { AboutMivra1Click(); });
    if (auto* updates = findChild<QAction*>("CheckForUpdates1"))
        connect(updates, &QAction::triggered, this, [this] { CheckforUpdates1Click(); });
    QMenu* cam = findChild<QMenu*>("CAM1");
    // The printer input and temperature menus both hang under CAM, so neither is made without it.
    if (!cam) return;
    QMenu* input = new QMenu("Printer Driver Input", cam);
    input->setObjectName("PrinterDriverInput1");
    // The submenu goes directly before the flicker item. With a null action Qt would append it at
    // the end instead.
    cam->insertMenu(findChild<QAction*>("FlickerFreeMode1"), input);
    const struct {
        const char* name;
        const char* text;
        int mode;
    } modes[] = {{"GerberPositive1", "Gerber Positive", 1},
                 {"GerberNegative1", "Gerber Negative", 2},
                 {"Engraving1", "Engraving", 0}};
    for (const auto& mode : modes) {
        QAction* action = input->addAction(mode.text);
        action->setObjectName(mode.name);
        action->setCheckable(true);
        // The handler outlives the local table, so it captures a copy of the number and not a
        // reference to the row.
        const int value = mode.mode;
        connect(action, &QAction::triggered, this, [this, value] { SetPrinterDriverInput(value); });
    }
    // A click toggles only the clicked action, so two marks could show at once. Recomputing all
    // three from the setting at each opening leaves one mark at most: with pdi 2 only Gerber
    // Negative is checked.
    connect(input, &QMenu::aboutToShow, this, [input] {
        const int mode = ProgramMainSettings().pdi;
        for (QAction* action : input->actions())
            action->setChecked((action->objectName() == "GerberPositive1" && mode == 1) ||
                               (action->objectName() == "GerberNegative1" && mode == 2) ||
                               (action->objectName() == "Engraving1" && mode == 0));
    });
    // The temperature menu stays hidden: the machine reports no temperature.
    QMenu* temperature = new QMenu("Temperature", cam);
    temperature->setObjectName("Temperature1");
    // addMenu returns the action that stands for the submenu. Hiding that action removes the entry
    // from CAM while the menu and its commands still exist.
    cam->addMenu(temperature)->setVisible(false);
    QAction* celsius = temperature->addAction(QString::fromUtf8("Celsius [\u00b0C]"));
    celsius->setObjectName("Celsius1");
    connect(celsius, &QAction::triggered, this, [this] { SetTemperatureUnit('C'); });
    QAction* fahrenheit = temperature->addAction(QString::fromUtf8("Fahrenheit [\u00b0F]"));
    fahrenheit->setObjectName("Fahrenheit1");
    connect(fahrenheit, &QAction::triggered, this, [this] { SetTemperatureUnit('F'); });
}

void TFormCNC::SetPrinterDriverInput(int mode) {
    // Changes the settings in memory only; nothing is written to the file here. The menu marks
    // follow at the next opening.
    ProgramMainSettings().pdi = mode;
}

void TFormCNC::SetTemperatureUnit(char unit) {
    // The function returns a reference to the stored unit, so this assignment changes it for later
    // readers.
    TemperatureUnit() = unit;
    UpdateTemperaturePanel();
}

// The machine reports no temperature: the panel stays empty.
void TFormCNC::UpdateTemperaturePanel() {
    // The label is made on the first call and found by its name afterwards, so repeated calls do
    // not add more labels to the status bar.
    auto* panel = StatusBar->findChild<QLabel*>("StatusBarTemperature");
    if (!panel) {
        panel = new QLabel(StatusBar);
        panel->setObjectName("StatusBarTemperature");
        StatusBar->addPermanentWidget(panel);
    }
    panel->setText(QString());
}

void TFormCNC::AboutMivra1Click() {
    // The handler depth stays raised until the dialog has closed, and it drops on every way out of
    // the function.
    DepthScope hold(MainHandlerDepth);
    if (const auto& about = InstalledMachineDialogRunners().about)
        about(this);
    else
        StandInCall("ShowAboutDialog");
}

void TFormCNC::CheckforUpdates1Click() {
    DepthScope hold(MainHandlerDepth);
    TFormMvUpdate dialog(this);
    // The service address and key are handed over before exec, which blocks until the user closes
    // the dialog.
    PrepareUpdateDialogForMainWindow(dialog, ProgramMainSettings().updateServiceUrl,
                                     ProgramMainSettings().updatePublicKey);
    dialog.exec();
}

bool TFormCNC::MemoInfoKeyDown(int key) {
    // The result goes straight to the event filter: false lets the memo handle the key as usual,
    // true stops it there.
    if (key != Qt::Key_F1) return false;
    ShowNotepadText(this, MemoInfo->toPlainText().toUtf8().constData(), "Info", true, false);
    return true;
}

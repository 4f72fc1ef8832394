/*
 * Shows a modal list with one row per tool key of the job and lets the selected row's speed, feed,
 * plunge, peck and depth be edited in combo boxes laid over the painted row. ProjectToolKeys
 * decides the rows, FillProjectToolList stores the keys as item texts, and the delegate turns a
 * key back into a tool while painting. SyncToolEditors is the hub: it writes the boxes to the tool
 * named by editKey_, then moves editKey_ to the selected row and refills them. PlaceEditors lays
 * the boxes out and must run after editKey_ is set. Closing by any button stores the last edit,
 * Cancel included.
 */
#include "app/dialogs/TFormToolsATC.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolSlotTables.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/ValueLists.h"
#include "app/machine/ToolChangeSupport.h"
#include "app/machine/ToolValueTexts.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/ToolNames.h"

namespace {

constexpr int kRowHeight = 44;
constexpr int kPictureSize = 32;
constexpr int kNoHolderPicture = 42;
// In the order of Editors(). The sum is 400, so the five columns take the rightmost 400 pixels of
// a row; the delegate's columns, the captions and PlaceEditors all read these widths and so stay
// aligned.
constexpr int kEditorWidths[5] = {76, 76, 76, 84, 88};  // speed, feed, plunge, peck, depth
constexpr int kEditorHeight = 24;
constexpr const char* kPlacementSection = "Project Tools";

// A QPointer becomes null by itself when the form is destroyed, so the pointer cannot outlive the
// form that ShowProjectToolsDialog keeps on its stack.
QPointer<TFormToolsATC>& OpenForm() {
    static QPointer<TFormToolsATC> form;
    return form;
}

// A null list counts as empty, which lets the callers loop over a store that has not been created.
int ListCount(const Tarray* list) {
    return list ? list->Count() : 0;
}

// The drill list can hold tools of other types, so its length alone does not answer this; the
// search stops at the first tool whose Type is a drill.
bool AnyDrillBit() {
    Tarray* drills = GetToolStores().drillTools;
    for (int i = 0; i < ListCount(drills); ++i) {
        ToolRecord tool{};
        int32_t holder = 0;
        if (GetToolByKey(kToolKeyDrill | i, tool, holder) && tool.Type == kToolTypeDrill) return true;
    }
    return false;
}

// The picture of a holder number: the holders' own pictures are not served
// (no tool changer); picture 42 is a tool in no holder.
QPixmap HolderPicture(int number) {
    QPixmap picture(kPictureSize, kPictureSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(QColor(0xB0, 0xB0, 0xB8));
    p.drawRect(10, 2, 12, 14);
    p.setBrush(QColor(0xD8, 0xC0, 0x60));
    p.drawPolygon(QPolygon({QPoint(12, 16), QPoint(20, 16), QPoint(16, 30)}));
    // The question mark in the top right corner sets a tool without a holder apart from the rest,
    // which share one picture.
    if (number == kNoHolderPicture) {
        p.setPen(QPen(Qt::red, 2));
        p.drawText(QRect(0, 0, kPictureSize, 14), Qt::AlignRight, "?");
    }
    return picture;
}

}  // namespace

// A function static behind a reference: the form's constructor reads it into the check box, the
// toggled handler writes it back, and SyncToolEditors passes it on when it stores a depth. The
// choice therefore survives the form.
bool& AutoToolDepthUpdate() {
    static bool on = true;
    return on;
}

// A key is a kind with an index in its low bits, as in kToolKeyDrill | 2 for the third drill. The
// cut tool is added without a condition, so the result is never empty.
std::vector<int32_t> ProjectToolKeys(const ProjectToolsJob& job) {
    const ToolStores& stores = GetToolStores();
    const JobToolSettings& tools = stores.job;
    std::vector<int32_t> keys;
    for (int i = 0; i < 8; ++i)
        if (tools.slots.enabled[i]) keys.push_back(kToolKeyInsulation | i);
    keys.push_back(kToolKeyCut);
    if (job.stencilItems) keys.push_back(kToolKeyStencil);
    if (job.ruboutRegions && stores.ruboutTools)
        for (int i = 0; i < ListCount(stores.ruboutTools); ++i) keys.push_back(kToolKeyRubout | i);
    for (int i = 0; i < ListCount(stores.drillTools); ++i) keys.push_back(kToolKeyDrill | i);
    // In CNC mode a marking drill program must exist; otherwise one real drill bit in the drill
    // list is enough. The two tools below follow the same pattern, except that outside CNC mode
    // their enabled flag suffices.
    if (job.markingDrillEnabled && (job.cncMode ? job.markingDrillProgram : AnyDrillBit()))
        keys.push_back(kToolKeyMarkingDrill);
    if (tools.cut.drillEnabled && (!job.cncMode || job.drillEpProgram)) keys.push_back(kToolKeyDrillEp);
    if (tools.cut.finalCutEnabled && (!job.cncMode || job.cutProgram)) keys.push_back(kToolKeyFinalCut);
    return keys;
}

// The item text is the key in decimal and is the sole link from a row to its tool;
// GetListBoxToolKey parses it back. The delegate paints over it, so the number itself is not seen.
void FillProjectToolList(QListWidget* list, const ProjectToolsJob& job) {
    list->clear();
    for (int32_t key : ProjectToolKeys(job)) list->addItem(QString::number(key));
    if (list->count() > 0) list->setCurrentRow(0);
}

// This does not walk ProjectToolKeys. Insulation slot 0 counts without a look at its enabled flag,
// slot 1 counts when enabled, and cncMode plays no part, so the total can differ from the number
// of rows. Both pointers must be valid, as they are written unconditionally.
bool CountProjectTools(const ProjectToolsJob& job, int32_t* held, int32_t* unheld) {
    *held = *unheld = 0;
    const ToolStores& stores = GetToolStores();
    const auto count = [&](int32_t key) {
        ToolRecord tool{};
        int32_t holder = 0;
        // A key without a tool goes into neither total, so it does not make the result false.
        if (!GetToolByKey(key, tool, holder)) return;
        ++*(holder > 0 ? held : unheld);
    };
    count(kToolKeyInsulation);
    if (stores.job.slots.enabled[1]) count(kToolKeyInsulation | 1);
    count(kToolKeyCut);
    if (job.stencilItems) count(kToolKeyStencil);
    if (job.ruboutRegions && stores.ruboutTools)
        for (int i = 0; i < ListCount(stores.ruboutTools); ++i) count(kToolKeyRubout | i);
    // The marking drill, drill EP and final cut tools count only beside a
    // drill tool list.
    if (stores.drillTools) {
        for (int i = 0; i < ListCount(stores.drillTools); ++i) count(kToolKeyDrill | i);
        if (job.markingDrillEnabled && AnyDrillBit()) count(kToolKeyMarkingDrill);
        if (stores.job.cut.drillEnabled) count(kToolKeyDrillEp);
        if (stores.job.cut.finalCutEnabled) count(kToolKeyFinalCut);
    }
    return *unheld == 0;
}

// Row -2 means the current row, which is itself -1 when nothing is selected; that and a row past
// the end give a null item and so key 0.
int32_t GetListBoxToolKey(const QListWidget* list, int row) {
    if (row == -2) row = list->currentRow();
    const QListWidgetItem* item = row >= 0 ? list->item(row) : nullptr;
    return item ? item->text().toInt() : 0;
}

// Paints background, picture, label, a two-line summary and then the value columns from left to
// right. With a tool number column it may also write to the tool store, so painting is not free of
// side effects there. It leaves the painter's pen changed.
void DrawProjectToolItem(QPainter& painter, const QListWidget* list, int row, const ProjectToolColumns& columns,
                         bool selected, const QRect& rect, bool metric) {
    const QColor background = selected ? QColor(0x56, 0x76, 0xF3) : list->palette().color(QPalette::Base);
    painter.fillRect(rect, background);
    const int32_t key = GetListBoxToolKey(list, row);
    ToolRecord tool{};
    int32_t holder = 0;
    // The background is already filled at this point, so a key without a tool shows as a blank row
    // and not as stale pixels.
    if (!GetToolByKey(key, tool, holder)) return;
    int32_t toolId = tool.ToolID;
    // No number of its own (below 1): the number its program calls it by.
    if (columns.toolNumber > 0 && toolId < 1) {
        int32_t operation = 0;
        toolId = 0;
        ResolveToolNumber(key, &operation, &toolId);
        ToolRecord numbered = tool;
        // The number found is stored in a copy of the record, so a later paint finds an id of its
        // own and skips this branch if that number is 1 or more.
        numbered.ToolID = toolId;
        if (!SetToolByKey(key, numbered, false)) DebugPrintf("ERROR\r\n");
    } else if (columns.toolNumber > 0 && SetToolsOpen()) {
        // In a set a row shows the number called, a row that cannot hold
        // one (a rub-out tool without a list of its own) included.
        int32_t operation = 0;
        ResolveToolNumber(key, &operation, &toolId);
    }
    painter.setPen(selected ? Qt::yellow : Qt::black);
    painter.drawPixmap(rect.left() + 2, rect.top() + 3, HolderPicture(holder > 0 ? holder : kNoHolderPicture));
    const QFontMetrics metrics(painter.font());
    // Beside a number column the row is named by the number its programs
    // call, the number the column shows.
    const std::string label = columns.toolNumber > 0 ? CalledToolLabel(key, toolId) : ToolKeyLabel(key);
    painter.drawText(rect.left() + kPictureSize + 8, rect.top() + 6 + metrics.ascent(), QString::fromStdString(label));
    // The room for the label is measured with one fixed long text and not with the row's own
    // label, so the summaries of all rows start at the same x.
    const int summaryX = rect.left() + kPictureSize + 6 + metrics.horizontalAdvance("Marking Drill T00") + 8;
    std::string line;
    FormatToolSummaryFull(&line, tool, 1);
    // The summary is read as Latin-1, whereas the label and the column texts go through
    // fromStdString, which expects UTF-8.
    painter.drawText(summaryX, rect.top() + 1 + metrics.ascent(), QString::fromLatin1(line.c_str()));
    FormatToolSummaryFull(&line, tool, 2);
    painter.drawText(summaryX, rect.top() + 1 + metrics.height() + metrics.ascent(), QString::fromLatin1(line.c_str()));

    // Columns left to right; each starts where its box and the boxes to its
    // right begin.
    const int widths[6] = {columns.speed,      columns.feed, columns.plunge,
                           columns.toolNumber, columns.peck, columns.depth};
    // Same order as widths; the two arrays are read with one index, so a new column has to go into
    // both at the same place.
    const std::string texts[6] = {FormatToolSpeedText(tool.speed, key),
                                  FormatToolFeedText(tool.FeedRate, key, metric),
                                  FormatToolPlungeText(tool.PlungeRate, key, metric),
                                  "T" + std::to_string(toolId),
                                  FormatToolPeckText(tool.PeckStep, key, metric),
                                  FormatToolDepthText(tool.PDZ, key, metric)};
    for (int c = 0; c < 6; ++c) {
        // A column of width 0 is skipped and adds nothing to the sums below, so the columns to its
        // left move right to close the gap.
        if (widths[c] <= 0) continue;
        int right = 0;
        for (int k = c; k < 6; ++k) right += widths[k];
        // With the dialog's widths the depth column starts 88 pixels from the right edge, peck 84
        // + 88 = 172 and speed 400.
        const int x = rect.right() - right;
        const int y = rect.top() + (rect.height() - columns.height) / 2 + 4;
        // A value column clears everything up to the row's right edge, wiping a long summary or
        // the overflow of the previous column; the columns further right are drawn afterwards. The
        // tool number, column 3, clears just its own box.
        const int fillRight = c == 3 ? x + widths[c] : rect.right();
        painter.fillRect(QRect(QPoint(x - 4, rect.top()), QPoint(fillRight, rect.bottom())), background);
        painter.setPen(c == 3 ? QColor(Qt::darkBlue) : QColor(0x80, 0, 0));
        painter.drawText(x, y + metrics.ascent(), QString::fromStdString(texts[c]));
    }
}

// The list's owner drawing.
class ProjectToolDelegate : public QStyledItemDelegate {
public:
    // The form is the parent because QListWidget does not take ownership of a delegate set on it.
    explicit ProjectToolDelegate(TFormToolsATC* form) : QStyledItemDelegate(form), form_(form) {}
    // toolNumber stays 0 here, so this dialog shows no number column and its painting does not
    // write tool numbers to the store. The save and restore pair keeps the pen changes out of the
    // painting of later rows.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ProjectToolColumns columns;
        columns.speed = kEditorWidths[0];
        columns.feed = kEditorWidths[1];
        columns.plunge = kEditorWidths[2];
        columns.peck = kEditorWidths[3];
        columns.depth = kEditorWidths[4];
        columns.height = kEditorHeight;
        painter->save();
        DrawProjectToolItem(*painter, form_->ListBoxProjectTools, index.row(), columns,
                            option.state & QStyle::State_Selected, option.rect, DisplayIsMetric());
        painter->restore();
        // Reported after a row is painted, so a changed top row is noticed whatever caused the
        // scroll.
        form_->RowDrawn();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {400, kRowHeight}; }

private:
    TFormToolsATC* form_;
};

// The inner block destroys the form before LeaveModal runs. The flag behind cancel is written by
// Continue (0) and Cancel (1) alone; Escape or the window's close button leaves the caller's value
// as it was, so the caller has to preset it.
void ShowProjectToolsDialog(QWidget* owner, uint8_t* cancel, const ProjectToolsJob& job) {
    EnterModal();
    {
        TFormToolsATC form(owner, cancel, job);
        OpenForm() = &form;
        form.exec();
    }
    LeaveModal();
}

// Builds the widgets, fills the list and loads the first row, and connects the signals last, so
// that filling the list does not trigger the handlers. The job is kept as a copy, while cancel is
// kept as a pointer and must outlive the form.
TFormToolsATC::TFormToolsATC(QWidget* owner, uint8_t* cancel, const ProjectToolsJob& job)
    : QDialog(owner), cancel_(cancel), job_(job) {
    setObjectName("FormToolsATC");
    setWindowTitle("Project Tools");
    resize(980, 520);
    auto* layout = new QVBoxLayout(this);
    const auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        SetComponentKind(l, "TTntLabel");
        return l;
    };
    TntLabelProjectTools = label("TntLabelProjectTools", "");
    layout->addWidget(TntLabelProjectTools);
    auto* captions = new QHBoxLayout();
    layout->addLayout(captions);
    captions->addStretch();
    TntLabelSpeedRPM = label("TntLabelSpeedRPM", "");
    TntLabelFeedRate = label("TntLabelFeedRate", "");
    TntLabelPlungeRate = label("TntLabelPlungeRate", "");
    TntLabelPeckStep = label("TntLabelPeckStep", "");
    TntLabelPenetrationDepth = label("TntLabelPenetrationDepth", "");
    const QLabel* columnLabels[5] = {TntLabelSpeedRPM, TntLabelFeedRate, TntLabelPlungeRate, TntLabelPeckStep,
                                     TntLabelPenetrationDepth};
    for (int i = 0; i < 5; ++i) {
        auto* l = const_cast<QLabel*>(columnLabels[i]);
        l->setFixedWidth(kEditorWidths[i]);
        l->setWordWrap(true);
        captions->addWidget(l);
    }
    // Leaves room for the list's scroll bar and for the 4 pixels by which PlaceEditors sets the
    // boxes in from the row's right edge.
    captions->addSpacing(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    ListBoxProjectTools = new QListWidget(this);
    ListBoxProjectTools->setObjectName("ListBoxProjectTools");
    ListBoxProjectTools->setItemDelegate(new ProjectToolDelegate(this));
    ListBoxProjectTools->setUniformItemSizes(true);
    ListBoxProjectTools->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    layout->addWidget(ListBoxProjectTools, 1);
    // The boxes are children of the viewport, so the row rectangles from visualItemRect are
    // already in their coordinates and the list's edge clips them.
    QWidget* cells = ListBoxProjectTools->viewport();
    const char* editorNames[5] = {"ComboBoxSpeedRPM", "ComboBoxFeedRate", "ComboBoxPlungeRate", "ComboBoxPeckStep",
                                  "ComboBoxPenetrationDepth"};
    QComboBox** editors[5] = {&ComboBoxSpeedRPM, &ComboBoxFeedRate, &ComboBoxPlungeRate, &ComboBoxPeckStep,
                              &ComboBoxPenetrationDepth};
    for (int i = 0; i < 5; ++i) {
        auto* box = new QComboBox(cells);
        box->setObjectName(editorNames[i]);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->resize(kEditorWidths[i], kEditorHeight);
        // Key presses arrive at the line edit inside an editable combo box, so the filter goes
        // there; eventFilter compares against the same line edits.
        box->lineEdit()->installEventFilter(this);
        box->hide();
        *editors[i] = box;
    }
    auto* bottom = new QHBoxLayout();
    layout->addLayout(bottom);
    TntCheckBoxAutoSetupPenetrationDepth = new QCheckBox("Auto tool depth update", this);
    TntCheckBoxAutoSetupPenetrationDepth->setObjectName("TntCheckBoxAutoSetupPenetrationDepth");
    TntCheckBoxManualDepthControl = new QCheckBox("Manual Depth Control", this);
    TntCheckBoxManualDepthControl->setObjectName("TntCheckBoxManualDepthControl");
    for (QCheckBox* box : {TntCheckBoxAutoSetupPenetrationDepth, TntCheckBoxManualDepthControl}) {
        SetComponentKind(box, "TTntCheckBox");
        bottom->addWidget(box);
    }
    bottom->addStretch();
    const auto button = [this, bottom](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setMinimumSize(110, 40);
        SetComponentKind(b, "TTntSpeedButton");
        bottom->addWidget(b);
        return b;
    };
    TntSpeedButtonToolSetup = button("TntSpeedButtonToolSetup", "");
    TntSpeedButtonContinue = button("TntSpeedButtonContinue", "Continue");
    TntSpeedButtonCancel = button("TntSpeedButtonCancel", "Cancel");

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    editKey_ = 0;
    // No real top row is -1, so the first painted row makes FollowListScroll place the boxes
    // again, once the list has its final geometry.
    rememberedTop_ = -1;
    TntSpeedButtonCancel->setVisible(cancel_ != nullptr);
    TntSpeedButtonContinue->setVisible(cancel_ != nullptr);
    TntCheckBoxAutoSetupPenetrationDepth->setChecked(AutoToolDepthUpdate());
    const bool metric = DisplayIsMetric();
    TntLabelSpeedRPM->setText(TranslateText("[S324]", "Speed [rpm]:"));
    if (metric) {
        TntLabelPenetrationDepth->setText(TranslateText("[S203]", "Depth [mm]:"));
        TntLabelFeedRate->setText(TranslateText("[S325]", "Feed rate [mm/s]:"));
        TntLabelPlungeRate->setText(TranslateText("[S327]", "Plunge rate [mm/s]:"));
        TntLabelPeckStep->setText(TranslateText("[S329]", "Peck step [mm]:"));
    } else {
        TntLabelPenetrationDepth->setText(TranslateText("[S204]", "Depth [mil]:"));
        TntLabelFeedRate->setText(TranslateText("[S326]", "Feed rate [ipm]:"));
        TntLabelPlungeRate->setText(TranslateText("[S328]", "Plunge rate [ipm]:"));
        TntLabelPeckStep->setText(TranslateText("[S330]", "Peck step [mil]:"));
    }
    TntCheckBoxManualDepthControl->hide();
    FillProjectToolList(ListBoxProjectTools, job_);
    // With editKey_ at 0 this stores nothing and just loads the first row.
    SyncToolEditors(false);
    ToolTextServices services = DefaultToolTextServices();
    services.countProjectTools = [this](int32_t* held, int32_t* unheld) { CountProjectTools(job_, held, unheld); };
    std::u16string count;
    TntLabelProjectTools->setText(QString::fromStdU16String(*FormatProjectToolsCount(&count, services)));
    RestoreFormPlacementWithin(this, kPlacementSection, owner);

    // When this arrives the list already has the new row while editKey_ still names the old one;
    // that difference is how SyncToolEditors knows where the box texts belong.
    connect(ListBoxProjectTools, &QListWidget::currentRowChanged, this, [this] { SyncToolEditors(false); });
    connect(ListBoxProjectTools, &QListWidget::itemDoubleClicked, this, [this] {
        if (TntSpeedButtonToolSetup->isEnabled()) TntSpeedButtonToolSetupClick();
    });
    connect(ListBoxProjectTools->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditors(); });
    connect(TntCheckBoxAutoSetupPenetrationDepth, &QCheckBox::toggled, this,
            [](bool on) { AutoToolDepthUpdate() = on; });
    connect(TntSpeedButtonContinue, &QToolButton::clicked, this, [this] {
        // close() on a visible QDialog passes through reject() to done(), where the pending edit
        // is stored; the flag is set before that.
        if (cancel_) *cancel_ = 0;
        close();
    });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] {
        if (cancel_) *cancel_ = 1;
        close();
    });
    connect(TntSpeedButtonToolSetup, &QToolButton::clicked, this, [this] { TntSpeedButtonToolSetupClick(); });
}

// Runs in three stages: store the box texts under the old key, caption the set-up button for the
// new row, then refill and place the boxes. Without a new key and without store, the texts stay as
// typed and the boxes are merely placed again.
void TFormToolsATC::SyncToolEditors(bool store) {
    const bool metric = DisplayIsMetric();
    const int32_t k = GetListBoxToolKey(ListBoxProjectTools, -2);
    const bool keyChanged = k != editKey_;
    if (keyChanged || store) {
        ToolRecord tool{};
        int32_t holder = 0;
        // Key 0 means the boxes hold no tool's values, so there is nothing to write back. If the
        // old key no longer resolves, its texts are dropped and the new row is loaded all the
        // same.
        if (editKey_ != 0 && GetToolByKey(editKey_, tool, holder)) {
            const auto number = [](const QComboBox* box) {
                return ReadLeadingNumber(box->currentText().toStdString());
            };
            const bool finalCut = ToolKeyKind(editKey_) == kToolKeyFinalCut;
            const auto storeTool = [&](bool propagate) {
                SetToolByKey(editKey_, tool, propagate);
                ListBoxProjectTools->viewport()->update();
            };
            // For the final cut tool the depth and peck boxes are hidden, so their texts must not
            // reach the record.
            if (!finalCut) {
                tool.PDZ = DepthFromDisplayUnits(number(ComboBoxPenetrationDepth), metric);
                // The depth goes in first and by itself because it alone is stored with the auto
                // update flag; the values after it pass false.
                storeTool(AutoToolDepthUpdate());
            }
            tool.speed = number(ComboBoxSpeedRPM);
            storeTool(false);
            tool.PlungeRate = PlungeRateFromDisplay(number(ComboBoxPlungeRate), metric);
            storeTool(false);
            tool.FeedRate = FeedRateFromDisplay(number(ComboBoxFeedRate), metric);
            storeTool(false);
            if (!finalCut) {
                ReadPeckStepCombo(ComboBoxPeckStep, &tool.PeckStep);
                storeTool(false);
            }
        }
        editKey_ = k;
    }

    struct Setup {
        int32_t kind;
        const char* key;
        const char* caption;
        int operation;
    };
    // One entry per key kind. The operation number selects what the Fill...Combo calls offer, and
    // a null key means that the caption is used untranslated.
    static constexpr Setup kSetups[] = {
        {kToolKeyInsulation, "[S264]", "Insulation Tool\n Setup", 0},
        {kToolKeyCut, "[S265]", "Cut Tool\n Setup", 2},
        {kToolKeyStencil, "[S266]", "Stencil Tool\n Setup", 4},
        {kToolKeyRubout, "[S267]", "Rubout Tools\n Setup", 3},
        {kToolKeyDrill, "[S268]", "Drill Tools\n Setup", 1},
        {kToolKeyMarkingDrill, "[S417]", "Marking Drill Tool\n Setup", 1},
        {kToolKeyDrillEp, "[S322]", "Drill Tool\n Setup", 1},
        {kToolKeyFinalCut, nullptr, "Finish Cut Tool\n Setup", 2},
    };
    const Setup* setup = nullptr;
    for (const Setup& s : kSetups)
        if (k != 0 && s.kind == ToolKeyKind(k)) setup = &s;
    QString caption;
    if (setup) caption = setup->key ? TranslateText(setup->key, setup->caption) : QString(setup->caption);
    TntSpeedButtonToolSetup->setText(caption);
    // A kind missing from the table, or no row at all, gives an empty caption and so a disabled
    // button; the double-click handler checks the same state.
    TntSpeedButtonToolSetup->setEnabled(!caption.isEmpty());

    ToolRecord tool{};
    int32_t holder = 0;
    if (k == 0) {
        for (QComboBox* box : Editors()) box->hide();
        return;
    }
    if (GetToolByKey(k, tool, holder)) {
        if (keyChanged || store) {
            const int operation = setup ? setup->operation : -1;
            const std::string defaults[5] = {FormatToolSpeedForKey(k), FormatToolFeedForKey(k, metric),
                                             FormatToolPlungeForKey(k, metric), FormatToolPeckForKey(k, metric),
                                             FormatToolDepthForKey(k, metric)};
            const std::string own[5] = {
                FormatToolSpeedText(tool.speed, k), FormatToolFeedText(tool.FeedRate, k, metric),
                FormatToolPlungeText(tool.PlungeRate, k, metric), FormatToolPeckText(tool.PeckStep, k, metric),
                FormatToolDepthText(tool.PDZ, k, metric)};
            const std::array<QComboBox*, 5> boxes = Editors();
            for (int i = 0; i < 5; ++i) {
                QComboBox* box = boxes[i];
                // Signals are held back while the list is rebuilt, so clearing and adding do not
                // look like a choice by the user.
                QSignalBlocker quiet(box);
                box->clear();
                // The value for this key comes first in the list; the Fill...Combo calls below
                // follow it. The depth box has no such call and offers this one entry at most.
                if (!defaults[i].empty()) box->addItem(QString::fromStdString(defaults[i]));
            }
            FillSpindleSpeedCombo(ComboBoxSpeedRPM, operation, true);
            FillFeedRateCombo(ComboBoxFeedRate, operation, true);
            FillPlungeRateCombo(ComboBoxPlungeRate, operation, true);
            FillPeckStepCombo(ComboBoxPeckStep, operation, true);
            // The tool's own values go in last, because an editable combo box takes over the text
            // of the first item added to it when empty.
            for (int i = 0; i < 5; ++i) {
                QSignalBlocker quiet(boxes[i]);
                boxes[i]->setEditText(QString::fromStdString(own[i]));
            }
        }
        PlaceEditors();
        // Focus is passed along the visible boxes and stays on the last one: normally depth, or
        // plunge for the final cut tool. During construction the form is not visible and the focus
        // is left alone.
        if (keyChanged && isVisible())
            for (QComboBox* box : Editors())
                if (box->isVisible()) box->setFocus();
    }
    if (ToolKeyKind(k) == kToolKeyFinalCut) {
        ComboBoxPeckStep->hide();
        ComboBoxPenetrationDepth->hide();
    }
}

// Moves the boxes onto the current row without touching their texts, so it can run on scroll,
// resize and paint while a value is being typed.
void TFormToolsATC::PlaceEditors() {
    const int row = ListBoxProjectTools->currentRow();
    QListWidgetItem* item = row >= 0 ? ListBoxProjectTools->item(row) : nullptr;
    const std::array<QComboBox*, 5> boxes = Editors();
    if (!item) {
        for (QComboBox* box : boxes) box->hide();
        return;
    }
    const QRect rowRect = ListBoxProjectTools->visualItemRect(item);
    const QRect client = ListBoxProjectTools->viewport()->rect();
    const bool finalCut = ToolKeyKind(editKey_) == kToolKeyFinalCut;
    for (int i = 0; i < 5; ++i) {
        int right = 0;
        for (int k = i; k < 5; ++k) right += kEditorWidths[k];
        // Speed starts 400 + 4 pixels from the row's right edge, depth 88 + 4. The 4 matches the
        // margin by which DrawProjectToolItem clears to the left of a text, so a box covers the
        // value painted under it.
        const QRect place(rowRect.right() - right - 4, rowRect.top() + 3, kEditorWidths[i], kEditorHeight);
        boxes[i]->setGeometry(place);
        // A box must fit entirely inside the viewport: when the row is scrolled partly out of
        // view, the box is hidden instead of being cut off. Indexes 3 and 4 are peck and depth.
        boxes[i]->setVisible(client.contains(place) && !(finalCut && i >= 3));
    }
}

// An empty list gives top row -1. The call is queued on context, so Qt drops it if that object is
// destroyed first.
void FollowListScroll(const QListWidget* list, QObject* context, int& rememberedTop, std::function<void()> place) {
    const QModelIndex top = list->indexAt(QPoint(0, 0));
    const int topRow = top.isValid() ? top.row() : -1;
    if (topRow == rememberedTop) return;
    // Remembered before the call is queued, so the other rows painted in the same pass find no
    // difference and queue nothing more.
    rememberedTop = topRow;
    // Widgets are not moved inside a paint: the placing follows it.
    QMetaObject::invokeMethod(context, std::move(place), Qt::QueuedConnection);
}

void TFormToolsATC::RowDrawn() {
    FollowListScroll(ListBoxProjectTools, this, rememberedTop_, [this] { PlaceEditors(); });
}

bool TFormToolsATC::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (QComboBox* box : Editors()) {
                if (box->lineEdit() != watched) continue;
                SyncToolEditors(true);
                // Has to follow the store, since SyncToolEditors places the boxes and would show
                // this one again. With the box gone the painted value becomes visible.
                box->hide();
                // Consuming the key keeps Enter from reaching the line edit and the dialog's own
                // key handling.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormToolsATC::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceEditors();
    ListBoxProjectTools->viewport()->update();
}

// Stores the boxes first so that the set-up starts from what was typed, then disables and fades
// this form until the set-up returns.
void TFormToolsATC::TntSpeedButtonToolSetupClick() {
    SyncToolEditors(true);
    const int32_t key = GetListBoxToolKey(ListBoxProjectTools, -2);
    setEnabled(false);
    setWindowOpacity(223.0 / 255.0);
    bool changed = false;
    if (job_.toolSetup) {
        changed = job_.toolSetup(this, key);
    } else {
        // The tool set-up dialogs come through the job; without them the
        // set-up is a stand-in that reports a change.
        StandInCall("ProjectToolSetup");
        changed = true;
    }
    if (changed) {
        // The boxes show the tool as the set-up left it.
        editKey_ = 0;
        SyncToolEditors(false);
        ListBoxProjectTools->viewport()->update();
    }
    setWindowOpacity(1.0);
    setEnabled(true);
    // This form is still open and modal, so the main window is told to stay disabled.
    EnableMainWindow(false);
    raise();
}

// Continue, Cancel, Escape and the close button all end here, so an edit is kept whichever way the
// form is left. closing_ makes the work run once even if done is called again.
void TFormToolsATC::done(int result) {
    if (!closing_) {
        closing_ = true;
        // Must come before the two rub-out calls, so that they run on tools that include the last
        // edit.
        SyncToolEditors(true);
        RebuildUsableRuboutTools();
        PrepareRuboutDialogTools();
        SaveFormPlacement(this, kPlacementSection);
        if (OpenForm() == this) OpenForm() = nullptr;
    }
    QDialog::done(result);
}

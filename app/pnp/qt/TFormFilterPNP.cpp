/*
 * Keeps the pick-and-place window in step with the board: the components of the active items'
 * lists that lie on one side are copied into merged_, sorted, and shown as groups, with the
 * designators of the chosen group in a second list. A choice in either list goes back through
 * ApplySelection to the board's own lists, then ShowSelection brings it into view and
 * PublishHighlight passes on the names. Group rows store indexes into merged_ and designator rows
 * store text that ParseEntry takes apart, so the rows must be rebuilt whenever merged_ is. While
 * updating_ is set, the list and combo box signals are ignored; while Busy is set, the board view
 * stays where it is. Preview, PnpFilter and FormFilterPNP live outside the form, so closing has to
 * reset what the board would otherwise go on using.
 */
#include "app/pnp/qt/TFormFilterPNP.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/AsciiText.h"
#include "app/core/SmallRoutines.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/importers/PnpLayerSource.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/pnp/qt/PnpWindowHost.h"
#include "app/writers/PickAndPlaceList.h"

// Set once the constructor has returned and cleared by FormClose or the destructor. A non-null
// value is what counts as an open window, so it is still null while the constructor runs.
TFormFilterPNP* FormFilterPNP = nullptr;

namespace {

constexpr const char* kPlacementSection = "CAM_PNP";
// 10 x sqrt 2 mm in inches: the farthest a board click may lie from the
// component it selects.
constexpr double kClickRadiusInch = 0.5567769930602717;
// Applied twice: the line edit counts characters, while ComboBoxDesignatorChange cuts the UTF-8
// text by bytes.
constexpr int kTypedDesignatorLimit = 30;
constexpr int kHighlightLimit = 254;
constexpr int kPackageNameLimit = 78;
const QColor kSelectedBackground(86, 117, 243);
// Column 0 of a group row keeps under this role the index in merged_ of the group's first record;
// the other records of the group follow it directly.
constexpr int kGroupEntryRole = Qt::UserRole;

// The package of the group shown in the footprint panel.
struct PreviewPackage {
    // Borrowed from the Packages of a board list, which owns it. DrawFootprintPreview checks that
    // some list still holds this pointer before using it.
    const PnpPackageData* data = nullptr;
    int index = -1;
    std::string name;
    PackageSizeRecord size;
};
// Shared by the footprint panel and the package marks on the board, so both show the same package.
PreviewPackage Preview;

// A record's text may fill its array without a terminating zero, so the length is looked for
// within N bytes only.
template <size_t N>
std::string Field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// ASCII letters folded, then the bytes: the order of the groups and of the
// designator list.
int FoldAscii(char c) {
    // Taken as unsigned so that bytes above 127 sort after the ASCII letters, whatever the sign of
    // char is.
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}

// Folded letters decide first, then the length, then the raw bytes. "R10" comes before "R2"
// because '1' is below '2'; "R1" and "r1" fold alike, and the byte comparison puts "R1" first. The
// result is 0 only for identical texts, which GroupLess needs in order to agree with SameGroup.
int CompareFolded(const char* a, size_t na, const char* b, size_t nb) {
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        const int ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (na != nb) return na < nb ? -1 : 1;
    const int bytes = std::memcmp(a, b, n);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

template <size_t N>
int CompareFoldedFields(const char (&a)[N], const char (&b)[N]) {
    return CompareFolded(a, strnlen(a, N), b, strnlen(b, N));
}

// Orders by layer, footprint and comment, the same three fields SameGroup compares. Records of one
// group therefore end up side by side, and the loops that walk a group can stop at the first
// record that differs.
bool GroupLess(const PNP_COMPONENT_STRUCT& a, const PNP_COMPONENT_STRUCT& b) {
    if (a.Layer != b.Layer) return static_cast<unsigned char>(a.Layer) < static_cast<unsigned char>(b.Layer);
    if (const int c = CompareFoldedFields(a.Footprint, b.Footprint)) return c < 0;
    return CompareFoldedFields(a.Comment, b.Comment) < 0;
}

// Bytes after a terminating zero do not count, and a full array without one is compared up to N.
template <size_t N>
bool SameField(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

bool SameGroup(const PNP_COMPONENT_STRUCT& a, const PNP_COMPONENT_STRUCT& b) {
    return a.Layer == b.Layer && SameField(a.Footprint, b.Footprint) && SameField(a.Comment, b.Comment);
}

// A designator entry taken apart: the text before the first " {", then the
// numbers after it up to '.', '.' and '}' (0 when missing).
struct ParsedEntry {
    std::string designator;
    int32_t listId = 0, ownerId = 0, rowIndex = 0;
};

// Undoes EntryText: "R12 {3.7.41}" gives designator "R12", listId 3, ownerId 7 and rowIndex 41.
// Text without " {" becomes the designator as a whole and leaves the three numbers at 0.
ParsedEntry ParseEntry(const std::string& text) {
    ParsedEntry entry;
    const size_t brace = text.find(" {");
    entry.designator = text.substr(0, brace);
    if (brace == std::string::npos) return entry;
    const char* p = text.c_str() + brace + 2;
    int32_t* fields[3] = {&entry.listId, &entry.ownerId, &entry.rowIndex};
    const char ends[3] = {'.', '.', '}'};
    for (int k = 0; k < 3 && *p; ++k) {
        *fields[k] = static_cast<int32_t>(std::atol(p));
        // The number is read before its end mark is looked for, so a missing mark still keeps that
        // number and leaves the later ones at 0.
        const char* end = std::strchr(p, ends[k]);
        if (!end) break;
        p = end + 1;
    }
    return entry;
}

// One list of the board: its item, the item's vector layer and the list.
struct BoardList {
    // The pointers are borrowed from the object table. Callers build the vector anew for each
    // operation instead of keeping it, since items can be deleted in between.
    CNCObj* item;
    CNCVector* layer;
    TPickAndPlaceClass* list;
};

// Null for an item without a layer, which lets BoardLists pass over such items.
TPickAndPlaceClass* ListOf(const CNCObj* item) {
    return item && item->Layer() ? PickAndPlaceOfSource(item->Layer()->PickAndPlace()) : nullptr;
}

// The lists of the active items (or of every item), in table order.
std::vector<BoardList> BoardLists(bool activeOnly) {
    std::vector<BoardList> lists;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || (activeOnly && !item->enabled)) continue;
        TPickAndPlaceClass* list = ListOf(item);
        // The layer may be null although the item has a list, so callers that measure or search
        // the geometry test it first.
        CNCVector* layer = item->Layer() ? item->Layer()->CopperLayer() : nullptr;
        if (list) lists.push_back({item, layer, list});
    }
    return lists;
}

// Both texts are cut to 254 bytes; PublishHighlight therefore compares what was stored, not what
// it passed in. Two empty texts take the highlight away.
void SetHighlight(const std::string& footprint, const std::string& designator) {
    SetPickAndPlaceFilter({footprint.substr(0, kHighlightLimit), designator.substr(0, kHighlightLimit)});
}

// BoardView holds a copy of the answer, which does not follow by itself. This has to run after
// FormFilterPNP or the side has changed.
void PublishBottomView() {
    BoardView.PickAndPlaceShowsBottom = PickAndPlaceShowsBottom();
}

void PostRedraw() {
    PnpHost().Post(UM_REDRAW_BOARD, 0, 0);
}

void ClearPreview() {
    Preview = PreviewPackage{};
}

// The selected rows draw on blue with yellow text, the others on the list's
// colour in black.
void PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option, bool selected) {
    painter->fillRect(option.rect, selected ? kSelectedBackground : option.palette.base().color());
    painter->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::black));
}

class DesignatorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The item's text is the full entry with its numbers, which other methods parse and search
    // for; only the designator in front of them is painted.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        PaintRowBackground(painter, option, option.state & QStyle::State_Selected);
        const std::string text = index.data(Qt::DisplayRole).toString().toStdString();
        const QRect area = option.rect.adjusted(6, 0, 0, 0);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(ParseEntry(text).designator));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A fixed row height of 13 pixels; only the width comes from the base class.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

class GroupDelegate : public QStyledItemDelegate {
public:
    GroupDelegate(const TFormFilterPNP* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        PaintRowBackground(painter, option, option.state & QStyle::State_Selected);
        // Group rows carry no text of their own. Both columns read the index stored in column 0
        // and fetch footprint or comment from merged_.
        const int first = index.siblingAtColumn(0).data(kGroupEntryRole).toInt();
        const auto& merged = form_->MergedCopy();
        // FormClose empties merged_ but leaves the rows, so a row painted after that holds an
        // index out of range and draws no text.
        if (first >= 0 && static_cast<size_t>(first) < merged.size()) {
            const PNP_COMPONENT_STRUCT& r = merged[static_cast<size_t>(first)];
            const std::string text = index.column() == 0 ? Field(r.Footprint) : Field(r.Comment);
            // Keeps a long footprint from running into the comment column.
            painter->setClipRect(option.rect);
            painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::fromUtf8(text.c_str(), static_cast<int>(text.size())));
        }
        // The column separator is drawn by each cell at its right edge, which is why a resized
        // header section has to repaint the viewport.
        painter->setPen(Qt::gray);
        painter->drawLine(option.rect.right(), option.rect.top(), option.rect.right(), option.rect.bottom());
        painter->restore();
    }

private:
    const TFormFilterPNP* form_;
};

// The footprint panel's paint box.
class FootprintBox : public QWidget {
public:
    FootprintBox(QWidget* parent, std::function<void()> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    // The callback opens a painter on this widget, which Qt allows only inside a paint event.
    void paintEvent(QPaintEvent*) override { paint_(); }

private:
    std::function<void()> paint_;
};

// The board's package mark: the shown package centred at a component.
void DrawPackageMark(int x, int y, double angleDegrees, double pixelsPerInch) {
    if (!BoardCanvas) return;
    // The mark is placed by its centre, so an empty rectangle at the component is enough and the
    // request's width and height become 0.
    const TRect point{x, y, x, y};
    DrawFootprintPreview(BoardCanvas, point, false, false, pixelsPerInch, angleDegrees, x, y);
}

}  // namespace

// ---- construction ------------------------------------------------------------------

TFormFilterPNP::TFormFilterPNP(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("FormFilterPNP");
    setWindowTitle("Pick & Place");
    // Filling the combo boxes below changes their current index; handlers that test this flag must
    // not run before the lists exist.
    updating_ = true;
    auto* root = new QVBoxLayout(this);

    GroupBoxDisplay = new QGroupBox(" Display ", this);
    GroupBoxDisplay->setObjectName("TntGroupBox1");
    auto* display = new QHBoxLayout(GroupBoxDisplay);
    TntCheckBoxShowFootprint = new QCheckBox("Footprint", GroupBoxDisplay);
    TntCheckBoxShowFootprint->setObjectName("TntCheckBoxShowFootprint");
    TntCheckBoxShowComment = new QCheckBox("Comment", GroupBoxDisplay);
    TntCheckBoxShowComment->setObjectName("TntCheckBoxShowComment");
    TntCheckBoxShowOnlySelected = new QCheckBox("Only Selected", GroupBoxDisplay);
    TntCheckBoxShowOnlySelected->setObjectName("TntCheckBoxShowOnlySelected");
    for (QCheckBox* box : {TntCheckBoxShowFootprint, TntCheckBoxShowComment, TntCheckBoxShowOnlySelected})
        display->addWidget(box);
    root->addWidget(GroupBoxDisplay);

    auto* middle = new QHBoxLayout;
    auto* designators = new QVBoxLayout;
    auto* designatorHead = new QHBoxLayout;
    auto* designatorLabel = new QLabel("Designators", this);
    designatorLabel->setObjectName("TntLabel1");
    TntLabelCount = new QLabel(this);
    TntLabelCount->setObjectName("TntLabelCount");
    designatorHead->addWidget(designatorLabel);
    designatorHead->addStretch();
    designatorHead->addWidget(TntLabelCount);
    designators->addLayout(designatorHead);
    ListBoxDesignator = new QListWidget(this);
    ListBoxDesignator->setObjectName("ListBoxDesignator");
    ListBoxDesignator->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBoxDesignator->setUniformItemSizes(true);
    ListBoxDesignator->setItemDelegate(new DesignatorDelegate(ListBoxDesignator));
    // Enter in the designator list is caught by eventFilter, which moves on to the next row.
    ListBoxDesignator->installEventFilter(this);
    ListBoxDesignator->setMinimumWidth(110);
    designators->addWidget(ListBoxDesignator, 1);
    PanelFootPrint = new QFrame(this);
    PanelFootPrint->setObjectName("PanelFootPrint");
    PanelFootPrint->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(PanelFootPrint);
    panel->setContentsMargins(2, 2, 2, 2);
    // The child widget only forwards its paint event; the drawing itself is in
    // PaintBoxFootPrintPaint.
    PaintBoxFootPrint = new FootprintBox(PanelFootPrint, [this] { PaintBoxFootPrintPaint(); });
    PaintBoxFootPrint->setObjectName("PaintBoxFootPrint");
    PaintBoxFootPrint->setMinimumSize(110, 110);
    LabelFootPrint = new QLabel(PanelFootPrint);
    LabelFootPrint->setObjectName("LabelFootPrint");
    TntLabelFootPrintDimensions = new QLabel(PanelFootPrint);
    TntLabelFootPrintDimensions->setObjectName("TntLabelFootPrintDimensions");
    panel->addWidget(PaintBoxFootPrint, 1);
    panel->addWidget(LabelFootPrint);
    panel->addWidget(TntLabelFootPrintDimensions);
    // Stays hidden until ShowFootprintInfo finds a package.
    PanelFootPrint->setVisible(false);
    designators->addWidget(PanelFootPrint);
    middle->addLayout(designators);

    auto* groups = new QVBoxLayout;
    auto* groupLabel = new QLabel("Comment && Footprint", this);
    groupLabel->setObjectName("TntLabel2");
    groupLabel->setTextFormat(Qt::PlainText);
    groupLabel->setText("Comment & Footprint");
    groups->addWidget(groupLabel);
    ListBoxCommentFootPrint = new QTreeWidget(this);
    ListBoxCommentFootPrint->setObjectName("ListBoxCommentFootPrint");
    ListBoxCommentFootPrint->setColumnCount(2);
    ListBoxCommentFootPrint->setHeaderLabels({"Footprint", "Comment"});
    ListBoxCommentFootPrint->header()->setObjectName("HeaderControl1");
    // With stretching off, the comment column keeps its 500 pixels and the tree scrolls sideways
    // when the window is narrower.
    ListBoxCommentFootPrint->header()->setStretchLastSection(false);
    ListBoxCommentFootPrint->header()->resizeSection(0, 80);
    ListBoxCommentFootPrint->header()->resizeSection(1, 500);
    ListBoxCommentFootPrint->setRootIsDecorated(false);
    ListBoxCommentFootPrint->setUniformRowHeights(true);
    ListBoxCommentFootPrint->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxCommentFootPrint->setItemDelegate(new GroupDelegate(this, ListBoxCommentFootPrint));
    // Without tracking, mouse moves arrive only while a button is held, and eventFilter repaints
    // the rows on every move.
    ListBoxCommentFootPrint->setMouseTracking(true);
    // Mouse events go to the viewport of a scrolling view and not to the tree itself, so the
    // filter is installed there.
    ListBoxCommentFootPrint->viewport()->installEventFilter(this);
    connect(ListBoxCommentFootPrint->header(), &QHeaderView::sectionResized, this,
            [this] { ListBoxCommentFootPrint->viewport()->update(); });
    groups->addWidget(ListBoxCommentFootPrint, 1);
    middle->addLayout(groups, 1);
    root->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Designator:", this));
    ComboBoxDesignator = new QComboBox(this);
    ComboBoxDesignator->setObjectName("ComboBoxDesignator");
    ComboBoxDesignator->setEditable(true);
    // Typed designators are searched for, not added to the drop-down list.
    ComboBoxDesignator->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxDesignator->setMinimumWidth(100);
    ComboBoxDesignator->lineEdit()->setMaxLength(kTypedDesignatorLimit);
    // The line edit inside the combo box receives the keys, so the filter has to watch it and not
    // the combo box.
    ComboBoxDesignator->lineEdit()->installEventFilter(this);
    bottom->addWidget(ComboBoxDesignator);
    bottom->addWidget(new QLabel("Layer:", this));
    TntComboBoxLayer = new QComboBox(this);
    TntComboBoxLayer->setObjectName("TntComboBoxLayer");
    TntComboBoxLayer->addItems({"Top", "Bottom"});
    bottom->addWidget(TntComboBoxLayer);
    bottom->addStretch();
    TntLabelU1 = new QLabel(this);
    TntLabelU1->setObjectName("TntLabelU1");
    TntLabelU2 = new QLabel(this);
    TntLabelU2->setObjectName("TntLabelU2");
    TntLabelU3 = new QLabel(this);
    TntLabelU3->setObjectName("TntLabelU3");
    for (QLabel* label : {TntLabelU1, TntLabelU2, TntLabelU3}) bottom->addWidget(label);
    root->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // clicked comes from the user only, so setting the boxes from PnpFilter further down does not
    // run these handlers.
    connect(TntCheckBoxShowFootprint, &QCheckBox::clicked, this, [this] { TntCheckBoxShowFootprintClick(); });
    connect(TntCheckBoxShowComment, &QCheckBox::clicked, this, [this] { TntCheckBoxShowCommentClick(); });
    connect(TntCheckBoxShowOnlySelected, &QCheckBox::clicked, this, [this] { TntCheckBoxShowOnlySelectedClick(); });
    connect(ListBoxDesignator, &QListWidget::itemSelectionChanged, this, [this] {
        if (!updating_) ListBoxDesignatorClick();
    });
    // The current row can move without a change of the selection, for example with Ctrl and an
    // arrow key, so the highlight needs a signal of its own.
    connect(ListBoxDesignator, &QListWidget::currentItemChanged, this, [this] {
        if (!updating_) PublishHighlight();
    });
    connect(ListBoxCommentFootPrint, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!updating_) ListBoxCommentFootPrintClick();
    });
    connect(TntComboBoxLayer, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_) TntComboBoxLayerChange();
    });
    connect(ComboBoxDesignator, &QComboBox::currentTextChanged, this, [this] {
        if (!updating_) ComboBoxDesignatorChange();
    });

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    Busy = false;
    BeginWaitCursor();
    // The main window's view selector decides the starting side. Any answer other than 'B' becomes
    // 'T', so Side holds one of these two from here on.
    PnpFilter.Side = PnpHost().QueryMainPnpSetting(PnpFilter.Side) == 'B' ? 'B' : 'T';
    TntComboBoxLayer->setCurrentIndex(PnpFilter.Side == 'T' ? 0 : 1);
    updating_ = false;
    FillComponentLists();
    EndWaitCursor();
    updating_ = true;
    TntCheckBoxShowFootprint->setChecked(PnpFilter.ShowFootprint);
    TntCheckBoxShowComment->setChecked(PnpFilter.ShowComment);
    TntCheckBoxShowOnlySelected->setChecked(PnpFilter.SelectedOnly);
    updating_ = false;
    // The default size is set before the placement is restored, so that it does not overwrite a
    // restored size.
    resize(520, 420);
    RestoreFormPlacement(this, kPlacementSection, false);
    // Board drawing calls this function until FormClose or the destructor passes null.
    SetPackageDrawer(DrawPackageMark);
    Timer1->start();
}

// Destroyed without a close (with its owner): nothing of it stays published.
TFormFilterPNP::~TFormFilterPNP() {
    // After a normal close FormClose has already cleared the pointer and done the rest, so there
    // is nothing left to withdraw.
    if (FormFilterPNP != this) return;
    // Cleared before PublishBottomView below, whose answer depends on this pointer.
    FormFilterPNP = nullptr;
    ClearPreview();
    SetPackageDrawer(nullptr);
    SetHighlight("", "");
    PublishBottomView();
}

// ---- filling -----------------------------------------------------------------------

void TFormFilterPNP::FreeMergedCopy() {
    merged_.clear();
    // clear alone would keep the memory of the old copy.
    merged_.shrink_to_fit();
    SetHighlight("", "");
}

void TFormFilterPNP::ClearLists() {
    // The earlier value is put back, so a caller that has already silenced the signals stays
    // silenced.
    const bool was = updating_;
    updating_ = true;
    ComboBoxDesignator->clear();
    ListBoxDesignator->clear();
    ListBoxCommentFootPrint->clear();
    updating_ = was;
}

// Rebuilds merged_ and both lists from the board and selects the first group. Returns false when
// the side has no components; both ways out end the wait cursor begun here.
bool TFormFilterPNP::FillComponentLists() {
    BeginWaitCursor();
    FreeMergedCopy();
    const std::vector<BoardList> lists = BoardLists(true);
    // Pins serves as the number of pieces in this window. It is set to 1 in the board's own
    // records before they are copied, so with 40 records the ID and Total labels both show 40.
    for (const BoardList& b : lists)
        for (PNP_COMPONENT_STRUCT& r : b.list->Items) r.Pins = 1;
    for (const BoardList& b : lists) {
        if (!b.list->HasComponents()) continue;
        const size_t before = merged_.size();
        try {
            for (const PNP_COMPONENT_STRUCT& r : b.list->Items) {
                if (r.Layer != PnpFilter.Side) continue;
                merged_.push_back(r);
                // Owner and list numbers are written into the copy only. The pair leads a row back
                // to its board list in ApplySelection and matches a clicked component in
                // SelectFoundComponent.
                merged_.back().OwnerObjectId = b.item->placeListNumber;
                merged_.back().ListObjectId = b.list->ObjectId;
            }
        } catch (const std::bad_alloc&) {
            merged_.resize(before);  // the list that does not fit is left out
        }
    }
    // One stable sort orders the copy as sorting it after every list would.
    std::stable_sort(merged_.begin(), merged_.end(), GroupLess);
    // The old rows point into the former copy, so they go before either way out of the method.
    ClearLists();
    ClearPreview();
    if (merged_.empty()) {
        for (QLabel* label :
             {TntLabelU1, TntLabelU2, TntLabelU3, TntLabelCount, LabelFootPrint, TntLabelFootPrintDimensions})
            label->clear();
        PanelFootPrint->setVisible(false);
        EndWaitCursor();
        return false;
    }
    // Keeps setCurrentItem from running the group handler; it is called once by hand when the rows
    // are complete.
    updating_ = true;
    ListBoxCommentFootPrint->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> groupItems;
    QStringList firstDesignators;
    for (size_t i = 0; i < merged_.size(); ++i) {
        // In the sorted copy a group begins where a record differs from the one before. With
        // footprints 0603, 0603, 0805 and equal comments, two rows are made, holding the indexes 0
        // and 2.
        if (i > 0 && SameGroup(merged_[i], merged_[i - 1])) continue;
        auto* item = new QTreeWidgetItem;
        item->setData(0, kGroupEntryRole, static_cast<int>(i));
        groupItems.push_back(item);
        // The drop-down offers one designator for each group; the others can still be typed.
        firstDesignators.push_back(QString::fromStdString(Field(merged_[i].Designator)));
    }
    ListBoxCommentFootPrint->addTopLevelItems(groupItems);
    ComboBoxDesignator->addItems(firstDesignators);
    // Adding items to an empty combo box makes the first one current, which would look like a
    // typed designator.
    ComboBoxDesignator->setEditText("");
    ListBoxCommentFootPrint->setUpdatesEnabled(true);
    ListBoxCommentFootPrint->setCurrentItem(groupItems.front());
    updating_ = false;
    ListBoxCommentFootPrintClick();
    int64_t pieces = 0;
    for (const PNP_COMPONENT_STRUCT& r : merged_) pieces += r.Pins;
    TntLabelU1->setText(QString::asprintf("Unique: %i", static_cast<int>(groupItems.size())));
    TntLabelU2->setText(QString::asprintf("ID: %i", static_cast<int>(merged_.size())));
    TntLabelU3->setText(QString::asprintf("Total: %i", static_cast<int>(pieces)));
    EndWaitCursor();
    return true;
}

// Builds the row text "designator {list.owner.row}", for example "R12 {3.7.41}". ParseEntry reads
// this form, and findItems looks for it by exact match, so both depend on it staying the same. The
// numbers keep equal designators from different lists apart.
std::string TFormFilterPNP::EntryText(size_t index) const {
    const PNP_COMPONENT_STRUCT& r = merged_[index];
    char text[96];
    std::snprintf(text, sizeof text, "%s {%i.%i.%i}", Field(r.Designator).c_str(), r.ListObjectId, r.OwnerObjectId,
                  r.RowIndex);
    return text;
}

QTreeWidgetItem* TFormFilterPNP::SelectedGroup() const {
    const QList<QTreeWidgetItem*> selected = ListBoxCommentFootPrint->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// Returns -1 without a selected group or when the stored index lies outside merged_, so callers
// can index with any result that is not negative.
int TFormFilterPNP::CurrentGroupRecord() const {
    const QTreeWidgetItem* group = SelectedGroup();
    if (!group) return -1;
    const int first = group->data(0, kGroupEntryRole).toInt();
    return first >= 0 && static_cast<size_t>(first) < merged_.size() ? first : -1;
}

// ---- the group and designator lists ----------------------------------------------

void TFormFilterPNP::ListBoxCommentFootPrintClick() {
    // addItems and selectAll below would otherwise start the designator handler while the list is
    // only half filled.
    updating_ = true;
    ListBoxDesignator->clear();
    const int first = CurrentGroupRecord();
    if (first >= 0) {
        std::vector<std::string> entries;
        for (size_t i = static_cast<size_t>(first); i < merged_.size() && SameGroup(merged_[i], merged_[first]); ++i)
            entries.push_back(EntryText(i));
        // Sorted by the whole entry text, so rows with the same designator follow the text of
        // their numbers.
        std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            return CompareFolded(a.data(), a.size(), b.data(), b.size()) < 0;
        });
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(entries.size()));
        for (const std::string& e : entries) texts.push_back(QString::fromStdString(e));
        ListBoxDesignator->addItems(texts);
        // A group chosen is a group selected: every one of its components.
        ListBoxDesignator->selectAll();
    }
    updating_ = false;
    // The selection is applied first, since ShowSelection has to work on the new one. True asks
    // for a redraw even when the view need not move.
    if (ApplySelection()) ShowSelection(true);
    PublishHighlight();
    UpdateCountLabel();
    // The temporary string behind c_str() lives until the call is over, and ShowFootprintInfo
    // takes its own copy of the name.
    ShowFootprintInfo(first >= 0 ? Field(merged_[static_cast<size_t>(first)].Footprint).c_str() : "");
}

void TFormFilterPNP::ListBoxDesignatorClick() {
    if (ApplySelection()) {
        // False, because a redraw is posted right after and a second one from ShowSelection would
        // be superfluous.
        ShowSelection(false);
        PostRedraw();
    }
    UpdateCountLabel();
    PublishHighlight();
}

bool TFormFilterPNP::ApplySelection() {
    const std::vector<BoardList> lists = BoardLists(true);
    // Every active list is cleared first, also when no row is selected, so nothing of an earlier
    // group stays selected on the board.
    for (const BoardList& b : lists) b.list->ClearSelection();
    std::vector<ParsedEntry> entries;
    for (const QListWidgetItem* entry : ListBoxDesignator->selectedItems())
        entries.push_back(ParseEntry(entry->text().toStdString()));
    // In the order of the selection keys, so that each one is appended.
    std::sort(entries.begin(), entries.end(), [](const ParsedEntry& a, const ParsedEntry& b) {
        return std::tie(a.ownerId, a.listId, a.rowIndex) < std::tie(b.ownerId, b.listId, b.rowIndex);
    });
    bool asked = false;
    for (const ParsedEntry& parsed : entries) {
        for (const BoardList& b : lists) {
            // Both numbers must agree: "R12 {3.7.41}" goes to the list with ObjectId 3 in the item
            // whose placeListNumber is 7. The method returns true once a row has found its list,
            // whatever SelectByDesignator did with it.
            if (b.item->placeListNumber != parsed.ownerId || b.list->ObjectId != parsed.listId) continue;
            b.list->SelectByDesignator(parsed.designator.c_str(), parsed.rowIndex, parsed.ownerId);
            asked = true;
        }
    }
    return asked;
}

void TFormFilterPNP::UpdateCountLabel() {
    const int first = CurrentGroupRecord();
    if (first < 0) {
        TntLabelCount->clear();
        return;
    }
    // Compared by full entry text, so equal designators from two lists are counted separately.
    // With 3 of 12 rows selected the label reads "3/12 pcs".
    QSet<QString> selected;
    for (const QListWidgetItem* entry : ListBoxDesignator->selectedItems()) selected.insert(entry->text());
    int pieces = 0;
    for (size_t i = static_cast<size_t>(first); i < merged_.size() && SameGroup(merged_[i], merged_[first]); ++i)
        if (selected.contains(QString::fromStdString(EntryText(i)))) pieces += merged_[i].Pins;
    TntLabelCount->setText(QString::asprintf("%i/%i pcs", pieces, ListBoxDesignator->count()));
}

void TFormFilterPNP::PublishHighlight() {
    // The highlight follows the current row, which need not be the only one selected.
    const QListWidgetItem* current = ListBoxDesignator->currentItem();
    const std::string designator = current ? ParseEntry(current->text().toStdString()).designator : std::string();
    const int first = CurrentGroupRecord();
    const std::string footprint = first >= 0 ? Field(merged_[static_cast<size_t>(first)].Footprint) : std::string();
    // Read back before and after the change, so a redraw is posted only when the stored names
    // really differ.
    const PickAndPlaceFilter before = GetPickAndPlaceFilter();
    SetHighlight(footprint, designator);
    const PickAndPlaceFilter after = GetPickAndPlaceFilter();
    if (before.footprint != after.footprint || before.designator != after.designator) PostRedraw();
}

void TFormFilterPNP::SelectDesignatorAlone(int row) {
    // Setting the row alone would signal both a new current item and a new selection. Callers run
    // ListBoxDesignatorClick once afterwards instead.
    updating_ = true;
    ListBoxDesignator->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    updating_ = false;
}

void TFormFilterPNP::ListBoxDesignatorKeyPress(int key) {
    if (key != '\r') return;
    const int row = ListBoxDesignator->currentRow();
    // Enter on the last row does nothing. Without a current row currentRow is -1, so Enter starts
    // at row 0, and an empty list returns here.
    if (row + 1 >= ListBoxDesignator->count()) return;
    SelectDesignatorAlone(row + 1);
    ListBoxDesignatorClick();
}

// ---- bringing the selection into view ---------------------------------------------

void TFormFilterPNP::ShowSelection(bool repaint) {
    // Set during a click on the board: the view must not move away from the spot just clicked.
    if (Busy) return;
    PnpWindowHost& host = PnpHost();
    const QSize size = host.BoardViewSize();
    const int cx = size.width() / 2, cy = size.height() / 2;
    const std::vector<BoardList> lists = BoardLists(true);
    auto bounds = [&](TRect& rect) {
        // The record is fetched anew on each call, because the second call comes after a change of
        // zoom.
        ViewRecord view = host.CurrentView();
        int32_t count = 0;
        for (const BoardList& b : lists) {
            if (!b.layer) continue;
            b.item->UpdateView(&view);
            b.layer->GetComponentBounds(rect, count, b.item->placeListNumber);
        }
        // The count adds up over the lists; at 0 the rectangle was never filled and must not be
        // used.
        if (count == 0) return 0;
        const CanvasPoint a = ViewRotatePoint({rect.left, rect.top});
        const CanvasPoint c = ViewRotatePoint({rect.right, rect.bottom});
        // Rotation can turn left into right or top into bottom, so the corners are put in order
        // again.
        rect = {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
        return static_cast<int>(count);
    };
    TRect rect{};
    const int count = bounds(rect);
    if (count == 0) return;
    const double width = rect.right - rect.left, height = rect.bottom - rect.top;
    // A single component never changes the zoom, however large it appears. The size tests also
    // keep the divisions below from dividing by zero.
    if (count > 1 && size.width() > 0 && size.height() > 0 && (width > size.width() || height > size.height())) {
        // The tighter direction decides, with a margin of a fifth. A selection of 1500 x 400
        // pixels in a view of 1000 x 800 gives max(1.5, 0.5) = 1.5, so a zoom of 200 becomes 200 /
        // 1.8, about 111.
        const double factor = std::max(width / size.width(), height / size.height());
        host.SetMainViewScale(0, host.GetMainViewScale() / (factor * 1.2));
        // The pixel positions changed with the zoom, so the scroll distance needs new bounds.
        bounds(rect);
    }
    const int dx = (rect.left + rect.right) / 2 - cx, dy = (rect.top + rect.bottom) / 2 - cy;
    // The view scrolls only when the selection's centre is off by more than a quarter of the half
    // view. At a width of 1000, cx is 500 and the limit 125: an offset of 125 stays, 126 scrolls.
    if (std::abs(dx) > cx / 4 || std::abs(dy) > cy / 4)
        host.ScrollMainView(dx, dy);
    else if (repaint)
        PostRedraw();
}

// ---- side, typed designator, board click ------------------------------------------

void TFormFilterPNP::TntComboBoxLayerChange() {
    const char side = TntComboBoxLayer->currentIndex() == 0 ? 'T' : 'B';
    // Choosing the side already shown must not refill the lists and lose the current selection.
    if (side == PnpFilter.Side) return;
    // Set before the two calls below, which both read it.
    PnpFilter.Side = side;
    PublishBottomView();
    FillComponentLists();
    PnpHost().Post(UM_MAIN_COMMAND, kMainCommandPickAndPlaceSide, side);
    PostRedraw();
}

void TFormFilterPNP::ComboBoxDesignatorChange() {
    std::string typed = ComboBoxDesignator->currentText().toStdString().substr(0, kTypedDesignatorLimit);
    // Only the typed text is put in capitals; the stored designators are compared as they are, so
    // typing r12 finds R12.
    for (char& c : typed)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (typed.empty()) return;
    // The size of merged_ stands for "not found"; the first match ends the loop.
    size_t record = merged_.size();
    for (size_t i = 0; i < merged_.size() && record == merged_.size(); ++i)
        if (Field(merged_[i].Designator) == typed) record = i;
    if (record == merged_.size()) return;
    // Rows stand in the order of their first records, so the last one that starts at or before the
    // record holds it. With rows starting at 0, 4 and 9, record 6 belongs to row 1.
    int group = -1;
    for (int e = 0; e < ListBoxCommentFootPrint->topLevelItemCount(); ++e)
        if (ListBoxCommentFootPrint->topLevelItem(e)->data(0, kGroupEntryRole).toInt() <= static_cast<int>(record))
            group = e;
    if (group < 0) return;
    updating_ = true;
    ListBoxCommentFootPrint->setCurrentItem(ListBoxCommentFootPrint->topLevelItem(group));
    updating_ = false;
    // Fills the designator list and selects the whole group; the lines below narrow that down to
    // the one component.
    ListBoxCommentFootPrintClick();
    const QList<QListWidgetItem*> found =
        ListBoxDesignator->findItems(QString::fromStdString(EntryText(record)), Qt::MatchExactly);
    if (found.isEmpty()) return;
    SelectDesignatorAlone(ListBoxDesignator->row(found.front()));
    ListBoxDesignatorClick();
}

void TFormFilterPNP::ComboBoxDesignatorKeyPress(int key) {
    // Enter repeats the search even when the text has not changed and no signal would come.
    if (key == '\r') ComboBoxDesignatorChange();
}

bool TFormFilterPNP::FindComponentAt(bool busy, double x, double y) {
    Busy = busy;
    // A squared distance handed on from list to list, so that a later list competes with the best
    // hit so far. A value of 0.25 means 0.5 inch, which is inside the click radius.
    double best = 1e12;
    PNP_COMPONENT_STRUCT hit{};
    bool any = false;
    ViewRecord view = PnpHost().CurrentView();
    for (const BoardList& b : BoardLists(true)) {
        if (!b.layer) continue;
        b.item->UpdateView(&view);
        PNP_COMPONENT_STRUCT found{};
        uint32_t columns = 0;
        // The call takes y before x.
        if (!b.layer->FindComponentAt(&found, &columns, &best, y, x, PnpFilter.Side)) continue;
        // The same pair of numbers as in merged_, without which SelectFoundComponent could not
        // match the record.
        found.OwnerObjectId = b.item->placeListNumber;
        found.ListObjectId = b.list->ObjectId;
        hit = found;
        any = true;
    }
    // Busy must still be set here, because SelectFoundComponent ends in ShowSelection. It is
    // cleared afterwards, whatever the argument was.
    const bool selected = any && std::sqrt(best) < kClickRadiusInch && SelectFoundComponent(hit);
    Busy = false;
    return selected;
}

bool TFormFilterPNP::SelectFoundComponent(const PNP_COMPONENT_STRUCT& record) {
    if (!record.Designator[0]) return false;
    int index = -1;
    for (size_t i = 0; i < merged_.size() && index < 0; ++i) {
        const PNP_COMPONENT_STRUCT& r = merged_[i];
        if (r.OwnerObjectId == record.OwnerObjectId && r.ListObjectId == record.ListObjectId &&
            SameTextAscii(Field(r.Designator).c_str(), Field(record.Designator).c_str()))
            index = static_cast<int>(i);
    }
    // The component is not in the copy, so there is no row to select.
    if (index < 0) return false;
    const std::string entry = EntryText(static_cast<size_t>(index));
    // From the last row backwards, the first one that starts at or before the index is the group
    // that holds it.
    for (int e = ListBoxCommentFootPrint->topLevelItemCount() - 1; e >= 0; --e) {
        QTreeWidgetItem* group = ListBoxCommentFootPrint->topLevelItem(e);
        if (group->data(0, kGroupEntryRole).toInt() > index) continue;
        const QListWidgetItem* current = ListBoxDesignator->currentItem();
        // A board click on the component that is already current and selected changes nothing, so
        // other rows selected along with it stay selected.
        if (Busy && group == SelectedGroup() && current && current->isSelected() &&
            current->text().toStdString() == entry)
            return true;
        updating_ = true;
        ListBoxCommentFootPrint->setCurrentItem(group);
        updating_ = false;
        ListBoxCommentFootPrintClick();
        const QList<QListWidgetItem*> found =
            ListBoxDesignator->findItems(QString::fromStdString(entry), Qt::MatchExactly);
        if (found.isEmpty()) return false;
        SelectDesignatorAlone(ListBoxDesignator->row(found.front()));
        ListBoxDesignatorClick();
        // Reached only when the selection was made anew, not on the early return above.
        PnpHost().RaiseRefreshRequest();
        return true;
    }
    return false;
}

// ---- footprint ---------------------------------------------------------------------

void TFormFilterPNP::ShowFootprintInfo(const char* name) {
    // Done first, so a name that no list knows leaves no earlier package behind.
    ClearPreview();
    if (!name || !*name) return;
    // Inactive items are searched too, and the first list that has the package supplies it.
    // DrawFootprintPreview checks the same full set of lists.
    for (const BoardList& b : BoardLists(false)) {
        if (!b.list->Packages) continue;
        const int index = b.list->Packages->FindPackage(name);
        if (index < 0) continue;
        Preview.data = b.list->Packages.get();
        Preview.index = index;
        Preview.name = std::string(name).substr(0, kPackageNameLimit);
        b.list->Packages->PackageSize(index, Preview.size);
        break;
    }
    if (Preview.data) {
        // Package sizes are in inches: 0.06 x 0.03 is shown as "1.5 x 0.8mm" or "60 x 30mil". The
        // pitch is given in millimetres in both cases, so 0.05 becomes 1.27.
        const double w = Preview.size.maxX - Preview.size.minX, h = Preview.size.maxY - Preview.size.minY;
        const double pitch = Preview.size.pitch * 25.4;
        const QString text = PnpHost().DisplayUnitIsMm()
                                 ? QString::asprintf("%.1f x %.1fmm\r\npitch: %.2fmm", w * 25.4, h * 25.4, pitch)
                                 : QString::asprintf("%.0f x %.0fmil\r\npitch: %.2fmm", w * 1000, h * 1000, pitch);
        TntLabelFootPrintDimensions->setText(text);
        LabelFootPrint->setText(QString::fromStdString(Preview.name));
        PaintBoxFootPrint->update();
    }
    PanelFootPrint->setVisible(Preview.data != nullptr);
}

void TFormFilterPNP::PaintBoxFootPrintPaint() {
    if (!Preview.data) return;
    const int w = PaintBoxFootPrint->width(), h = PaintBoxFootPrint->height();
    if (w <= 0 || h <= 0) return;
    const ViewRecord& view = CurrentViewRecord;
    const double zoom = view.ViewScaleX > 0 ? view.ViewScaleX : 1;
    // Half the box less a margin of 2 pixels; a width of 110 leaves 53.
    const double roomX = w / 2 - 2, roomY = h / 2 - 2;
    const PackageSizeRecord& s = Preview.size;
    // Measured from the package's origin to its farther edge, so a package that is not centred on
    // its origin still fits on both sides.
    const double extentX = std::max(std::fabs(s.minX), std::fabs(s.maxX));
    const double extentY = std::max(std::fabs(s.minY), std::fabs(s.maxY));
    // The zoom is divided out because it goes into the draw request separately. With room 53, zoom
    // 2 and an extent of 0.25 the scale is 106. An extent of 0 gives a huge value, which leaves
    // the choice to the other direction.
    const double scaleX = extentX == 0 ? 1e6 : roomX / zoom / extentX;
    const double scaleY = extentY == 0 ? 1e6 : roomY / zoom / extentY;
    // Packages with equal extents fill 95 percent of the room, others 60 percent, so the 106 of an
    // oblong package becomes 63.6.
    const double scale = std::min(scaleX, scaleY) * (std::fabs(extentX - extentY) < 0.0001 ? 0.95 : 0.6);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the canvas before the finished image is copied to the widget.
        QImageCanvas canvas(&image);
        DrawFootprintPreview(&canvas, TRect{0, 0, w, h}, true, true, scale, 0, w / 2, h / 2);
    }
    QPainter(PaintBoxFootPrint).drawImage(0, 0, image);
}

// ---- timer, switches, close ------------------------------------------------------------

void TFormFilterPNP::Timer1Timer() {
    // The phase turns every 500 ms, also with nothing selected, so a full blink takes one second.
    PnpFilter.GoldHighlight = !PnpFilter.GoldHighlight;
    // Sent and not posted: the redraw is done before the handler returns, so redraw requests do
    // not pile up behind a slow board.
    if (ListBoxDesignator->selectionModel()->hasSelection())
        PnpHost().Send(UM_MAIN_COMMAND, kMainCommandRedrawPickAndPlace, 0);
}

void TFormFilterPNP::TntCheckBoxShowFootprintClick() {
    // PnpFilter outlives the window; the constructor sets the boxes from it the next time.
    PnpFilter.ShowFootprint = TntCheckBoxShowFootprint->isChecked();
    PostRedraw();
}

void TFormFilterPNP::TntCheckBoxShowCommentClick() {
    PnpFilter.ShowComment = TntCheckBoxShowComment->isChecked();
    PostRedraw();
}

void TFormFilterPNP::TntCheckBoxShowOnlySelectedClick() {
    PnpFilter.SelectedOnly = TntCheckBoxShowOnlySelected->isChecked();
    PostRedraw();
}

void TFormFilterPNP::FormClose() {
    // Stopped first, so no further tick asks for a redraw during the clean-up.
    Timer1->stop();
    SaveFormPlacement(this, kPlacementSection);
    FreeMergedCopy();
    ClearPreview();
    SetPackageDrawer(nullptr);
    // Reset so that the next window starts with this switch off, while the footprint and comment
    // switches keep their state.
    PnpFilter.SelectedOnly = false;
    PnpFilter.GoldHighlight = true;  // the blink phase off
    // Must come before PublishBottomView, which would otherwise still report the bottom side, and
    // it lets the destructor return at once.
    if (FormFilterPNP == this) FormFilterPNP = nullptr;
    PublishBottomView();
    PostRedraw();
    PnpHost().Post(UM_MAIN_COMMAND, kMainCommandRefreshPickAndPlace, 0);
}

void TFormFilterPNP::closeEvent(QCloseEvent* event) {
    FormClose();
    // Qt looks at this attribute after the close event has been accepted and then deletes the
    // window later, from the event loop.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

bool TFormFilterPNP::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Enter keys are passed on as '\r'. Returning true keeps the key from the list and
        // the line edit, which would handle it in their own way.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ListBoxDesignator) {
                ListBoxDesignatorKeyPress('\r');
                return true;
            }
            if (watched == ComboBoxDesignator->lineEdit()) {
                ComboBoxDesignatorKeyPress('\r');
                return true;
            }
        }
    }
    if (event->type() == QEvent::MouseMove && watched == ListBoxCommentFootPrint->viewport())
        ListBoxCommentFootPrint->viewport()->update();
    return QWidget::eventFilter(watched, event);
}

// ---- the free functions -------------------------------------------------------------

bool ShowPickAndPlaceWindow(QWidget* owner) {
    // There is one window at most; an open one is only brought to the front.
    if (!FormFilterPNP) {
        try {
            FormFilterPNP = new TFormFilterPNP(owner);
        } catch (const std::bad_alloc&) {
            FormFilterPNP = nullptr;
            return false;
        }
        // Not possible inside the constructor, since FormFilterPNP is assigned only after it has
        // returned.
        PublishBottomView();
    }
    FormFilterPNP->show();
    FormFilterPNP->raise();
    return true;
}

void ClosePickAndPlaceWindow() {
    // Kept in a local variable because close() clears the global pointer.
    TFormFilterPNP* window = FormFilterPNP;
    if (!window) return;
    window->close();
    // close() has only scheduled the deletion. Deleting here removes the window at once, and Qt
    // drops the pending deletion together with the object.
    delete window;
}

bool PickAndPlaceWindowOpen() {
    return FormFilterPNP != nullptr;
}

bool AnyPickAndPlaceObject() {
    // An active item counts only with both a list and a vector layer.
    for (const BoardList& b : BoardLists(true))
        if (b.layer) return true;
    return false;
}

bool PickAndPlaceShowsBottom() {
    // Side keeps its 'B' after the window has closed, so the pointer is tested as well.
    return FormFilterPNP && PnpFilter.Side == 'B' && !PnpHost().CncModeActive();
}

bool DrawFootprintPreview(CanvasDevice* canvas, const TRect& rect, bool preview, bool centreCross, double scale,
                          double angle, int x, int y) {
    // Serves two callers: the footprint panel, with the view's zoom and neither rotated nor
    // mirrored, and the board marks, with zoom 1, the component's angle and a mirror image on the
    // bottom side.
    if (!Preview.data || !canvas) return false;
    // The package data goes with its list: an item deleted since the
    // package was found takes it along.
    bool held = false;
    // Only the addresses are compared, so nothing is read through a pointer whose list may be
    // gone.
    for (const BoardList& b : BoardLists(false)) held = held || b.list->Packages.get() == Preview.data;
    if (!held) {
        // Forgetting the package lets later calls stop at the first test.
        ClearPreview();
        return false;
    }
    const ViewRecord& view = CurrentViewRecord;
    PackageDrawRequest request;
    request.canvas = canvas;
    request.zoom = preview ? (view.ViewScaleX > 0 ? view.ViewScaleX : 1) : 1;
    request.hairline = (view.ViewFlags & kViewThinToolPen) != 0;
    request.componentOutline = !preview;
    request.left = rect.left;
    request.top = rect.top;
    request.right = rect.right;
    request.bottom = rect.bottom;
    // Absolute values, so a rectangle with swapped corners still gives positive sizes.
    request.width = std::abs(rect.right - rect.left);
    request.height = std::abs(rect.bottom - rect.top);
    request.preview = preview;
    request.centreCross = centreCross;
    request.centreX = x;
    request.centreY = y;
    request.scale = scale;
    request.rotation = angle;
    request.unrotated = preview;
    request.mirrored = !preview && PnpFilter.Side == 'B';
    return Preview.data->DrawPackage(Preview.index, request);
}

const PnpPackageData* PreviewPackageData() {
    // Null when no package is shown. The list keeps ownership, and the pointer is not compared
    // with the lists here as it is when drawing.
    return Preview.data;
}

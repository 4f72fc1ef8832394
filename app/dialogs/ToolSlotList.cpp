/*
 * Shows eight tool slots in an owner-drawn list and edits the selected one in a tool frame. List
 * and dialog refer to the same slot array, which belongs to the caller and must outlive them. A
 * press on another row calls back into the dialog, which stores the frame's tool into its slot
 * before loading the new row; frame messages other than OK store it too. Painting reads the slots
 * afresh, so after a change a repaint of the viewport is enough.
 */
#include "app/dialogs/ToolSlotList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/core/Length.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFrameSingleTool.h"
#include "app/machine/ToolChangeSupport.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int kRowHeight = 40;
// The switch covers x 6 to 22 of a row. mousePressEvent tests 4 to 22 with its own numbers, so
// move both together.
constexpr int kSwitchLeft = 6, kSwitchWidth = 16;
const QColor kSelected(0x56, 0x76, 0xF3);  // 0xF37656 as blue 0xF3, green 0x76, red 0x56

// Converts to the display unit in force at the call: 0.1 inch gives "2.540 mm" or "100.0 mil".
std::string LengthText(double inches) {
    char text[64];
    if (DisplayIsMetric())
        std::snprintf(text, sizeof text, "%.3f mm", RoundToStep(MmFromInch(inches), 0.001));
    else
        std::snprintf(text, sizeof text, "%.1f mil", RoundToStep(MilFromInch(inches), 0.1));
    return text;
}

class SlotDelegate : public QStyledItemDelegate {
public:
    // The list is also the Qt parent, so it owns the delegate and list_ stays valid for the
    // delegate's life.
    explicit SlotDelegate(ToolSlotList* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {600, kRowHeight}; }

    // Draws from the slot array alone; the item's own text is never shown. The row is checked
    // first because it indexes the array.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int i = index.row();
        if (i < 0 || i >= 8) return;
        const ToolSlot& slot = list_->Slots()[static_cast<size_t>(i)];
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses the same painter for other rows, so pen and brush are put back at the end.
        p->save();
        p->fillRect(r, selected ? kSelected : list_->palette().base().color());
        // The on/off switch.
        const QRect on(r.left() + kSwitchLeft, r.top() + 5, kSwitchWidth, 12);
        p->setPen(Qt::black);
        p->setBrush(slot.enabled ? QColor(0, 170, 0) : QColor(170, 170, 170));
        p->drawRoundedRect(on, 5, 5);
        p->setBrush(Qt::white);
        // Leaves one pixel between the 10-pixel knob and the end of the switch on either side.
        const int knob = slot.enabled ? on.right() - 10 : on.left() + 1;
        p->drawEllipse(QRect(knob, on.top() + 1, 10, 10));
        // The holder picture (no changer: holder 0 is shown as picture 42).
        const int holderLeft = r.left() + kSwitchLeft + kSwitchWidth + 14;
        p->setPen(Qt::gray);
        p->setBrush(Qt::NoBrush);
        p->drawRect(holderLeft, r.top() + 3, 14, r.height() - 8);
        const int b = holderLeft + 14 + 4;
        // Enabled and disabled slots stay distinct on both backgrounds: yellow or white when
        // selected, black or light grey when not.
        QColor text =
            selected ? (slot.enabled ? Qt::yellow : Qt::white) : (slot.enabled ? Qt::black : QColor(0xC0, 0xC0, 0xC0));
        p->setPen(text);
        const QFontMetrics fm = p->fontMetrics();
        const int y = r.top() + 6 + fm.ascent();
        p->drawText(b + 4, y, QString("T%1:").arg(i));
        const QString diameter = QString::fromStdString(LengthText(slot.tool.Diameter));
        // The column is sized by sample texts, not by the row's own value, so diameters are
        // right-aligned at the same x in each row and the summaries start at the same place.
        const int columnEnd = b + fm.horizontalAdvance("T0: ") + fm.horizontalAdvance("0.000 mm  ") + 2;
        p->drawText(columnEnd - fm.horizontalAdvance(diameter), y, diameter);
        // This sets a program-wide value that the summaries are meant to use, so it comes before
        // both calls. It is not put back: painting a row leaves the operation changed.
        WriterGlobals.Profile.CurrentOperation = list_->SummaryOperation();
        std::string first, second;
        FormatToolSummary(&first, slot.tool, 1);
        FormatToolSummary(&second, slot.tool, 2);
        const int x = columnEnd + 14;
        p->drawText(x, r.top() + 1 + fm.ascent(), QString::fromLatin1(first.c_str()));
        p->drawText(x, r.top() + 1 + fm.height() + fm.ascent(), QString::fromLatin1(second.c_str()));
        const QString depth = QString::fromStdString(LengthText(slot.tool.PDZ));
        // The start is measured from the right edge by a fixed sample text, so depths of different
        // lengths begin at the same x.
        p->drawText(r.right() - fm.horizontalAdvance("penetration depth:") + 2, y, depth);
        p->restore();
    }

private:
    ToolSlotList* list_;
};

}  // namespace

// The eight items only provide rows for the delegate, and their count must match its limit. The
// minimum height shows them without scrolling: 8 * 40 + 4 = 324 pixels.
ToolSlotList::ToolSlotList(QWidget* parent, ToolSlotArray& slots, int operation)
    : QListWidget(parent), slots_(slots), operation_(operation) {
    setObjectName("ListBoxTools");
    setItemDelegate(new SlotDelegate(this));
    for (int i = 0; i < 8; ++i) addItem(QString::number(i));
    setMinimumHeight(8 * kRowHeight + 4);
}

// The base class runs first because it moves the current row. The row is compared with the one
// loaded in the frame, not with the previous selection, so pressing the loaded row again does not
// reload it.
void ToolSlotList::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    const int row = currentRow();
    if (loadedRow && row != loadedRow() && rowClick) rowClick();
    const QListWidgetItem* item = this->item(row);
    if (row < 0 || row >= 8 || !item) return;
    // Measured from the item's left edge, so the switch is still hit when the list is scrolled
    // sideways.
    const int x = event->position().toPoint().x() - visualItemRect(item).left();
    if (x >= 4 && x <= 22) {
        slots_[static_cast<size_t>(row)].enabled ^= 1;
        viewport()->update();
    }
}

// Qt delivers a normal press before the double click, so the row is already loaded into the frame
// when the callback runs.
void ToolSlotList::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (doubleClick) doubleClick();
}

// The state function must not be empty, as calling it would throw. It is asked at each paint, so
// the owner has to call update() when the option changes.
StatePicture::StatePicture(QWidget* parent, const char* name, std::function<int()> state)
    : QWidget(parent), state_(std::move(state)) {
    setObjectName(name);
    setFixedSize(64, 32);
}

void StatePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const int n = state_();
    p.setPen(Qt::black);
    // Boxes start at x 4, 24 and 44. A count below 0 fills none and one above 3 fills them all.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i < n ? QColor(0xF0, 0x78, 0x00) : Qt::white);
        p.drawRect(4 + i * 20, 8, 14, 14);
    }
}

ToolSlotDialog::ToolSlotDialog(QWidget* owner, ToolSlotArray& slots, SingleToolKind frameKind, int summaryOperation)
    : QDialog(owner), slots_(slots) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    layout->addLayout(left);
    auto* depthLabel = new QLabel(this);
    depthLabel->setObjectName("TntLabelPenetrationDepth");
    depthLabel->setText(DisplayIsMetric() ? TranslateText("[S306]", "Penetration Depth [mm]:")
                                          : TranslateText("[S305]", "Penetration Depth [mil]:"));
    left->addWidget(depthLabel, 0, Qt::AlignRight);
    list_ = new ToolSlotList(this, slots_, summaryOperation);
    left->addWidget(list_);
    grid_ = new QGridLayout();
    left->addLayout(grid_);

    frame_ = new TFrameSingleTool(this);
    layout->addWidget(frame_);
    frame_->SetKind(frameKind);
    // While this constructor runs, the derived class's OkAction cannot be reached, so nothing
    // below may make the frame send UM_TOOLFRAME_OK.
    frame_->toParent = [this](int message) { FrameMessage(message); };
    list_->loadedRow = [this] { return loaded_; };
    list_->rowClick = [this] { ListBoxToolsClick(); };
    // Acts as a press on the frame's select button, and does nothing while that button is hidden
    // or disabled.
    list_->doubleClick = [this] {
        QPushButton* select = frame_->SelectToolButton();
        if (select->isVisible() && select->isEnabled()) select->click();
    };
    list_->setCurrentRow(0);
    // setCurrentRow does not pass through mousePressEvent, so the first slot has to be loaded
    // explicitly.
    ListBoxToolsClick();
}

// Label and box become children of the dialog, which deletes them. Both are returned so that the
// caller can fill the box and adjust its label.
std::pair<QLabel*, QComboBox*> ToolSlotDialog::AddCombo(const char* name, const char* caption, int row, bool editable) {
    auto* label = new QLabel(caption, this);
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setEditable(editable);
    grid_->addWidget(label, row, 0);
    grid_->addWidget(box, row, 1);
    return {label, box};
}

void ToolSlotDialog::ListBoxToolsClick() {
    // Storing must come before LoadTool, which replaces the frame's tool; the other order would
    // lose the edits. A negative slot index means there is nothing to store.
    if (frame_->SlotIndex() >= 0) frame_->StoreTool(slots_);
    const int row = list_->currentRow() < 0 ? 0 : list_->currentRow();
    loaded_ = row;
    frame_->LoadTool(slots_, row);
    list_->viewport()->update();
}

void ToolSlotDialog::FrameMessage(int message) {
    // OK goes straight to OkAction without storing the frame's tool here; other messages store it
    // and repaint the list.
    if (message == UM_TOOLFRAME_OK) {
        OkAction();
        return;
    }
    if (frame_->SlotIndex() >= 0) frame_->StoreTool(slots_);
    list_->viewport()->update();
}

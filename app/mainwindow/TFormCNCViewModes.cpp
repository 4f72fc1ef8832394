// The board view's switches on the window: the draw-mode buttons, the two
// view lists, the side and copper-view buttons, the PCB and stencil views,
// the Options menu, transparent mode, the insulation width and the canvas
// cursor.  The rules themselves are widget-free (ViewModes).

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <cstdio>
#include <set>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/DebugLog.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ProgramClock.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/LanguageTables.h"
#include "app/geometry/ViewRecord.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/InsulationWidthRange.h"
#include "app/mainwindow/CalculatorHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

// Null is accepted, so a findChild result can be passed straight in. The comparison matters
// because these states are refreshed after nearly any switch, and only a real difference should
// reach Qt.
template <typename Widget>
void SetEnabledIfDiffers(Widget* widget, bool enabled) {
    if (widget && widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

// QToolButton ignores setChecked while it is not checkable, so that property is set first.
// setChecked emits toggled but not clicked, so showing a state here does not run the click
// handlers again.
void SetDownIfDiffers(QToolButton* button, bool down) {
    if (!button) return;
    if (!button->isCheckable()) button->setCheckable(true);
    if (button->isChecked() != down) button->setChecked(down);
}

// Side 1 is given only for LayerGroup 1; another group, or an item without a layer, counts as side
// 0. The result is used directly as an array index, so it must stay 0 or 1.
int ItemSide(const CNCObj& item) {
    return item.Layer() && item.Layer()->LayerGroup == 1 ? 1 : 0;
}

// The Options menu's owner-drawn items and the buttons they mirror.
struct OptionItem {
    const char* item;
    const char* text;
    const char* button;
};
// The position in this table is also the item's picture number, because CreateViewModeControls
// numbers the items as it walks the table. Moving or inserting a row therefore means changing the
// cases of OptionPicture too.
constexpr OptionItem kOptionItems[] = {
    {"ShowSpindlePath1", "Show spindle path", "TntSpeedButtonDrawRawGerberView"},
    {"Showthumbtags1", "Show thumb tacks", "TntSpeedButtonTacks"},
    {"ProblemDetector1", "Design Rules Violation", "TntSpeedButtonProblemDetector"},
    {"ForcedInsulation1", "Forced Insulation", "TntSpeedButtonForcedInsulation"},
    {"FullRubout1", "Full rubout", "TntSpeedButtonFullRubout"},
};

// The pictures of the view lists and the Options menu, drawn here: any
// pictures that tell the views and states apart will do.
constexpr int kPictureSize = 24;

QPixmap BlankPicture(int width, int height) {
    QPixmap picture(width, height);
    picture.fill(Qt::transparent);
    return picture;
}

// A view of the first list: the layers its draw-mode word shows, as
// stripes (copper, tool width, second tool width, tool paths, vectors).
QPixmap View1Picture(uint32_t word) {
    QPixmap picture = BlankPicture(32, 16);
    QPainter p(&picture);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, 31, 15);
    const struct {
        uint32_t bit;
        QColor colour;
    } stripes[] = {{0x10000, QColor(200, 120, 40)},
                   {0x2000, QColor(230, 200, 60)},
                   {0x4000, QColor(80, 140, 230)},
                   {0x8000, QColor(60, 190, 80)},
                   {0x10, Qt::white}};
    // x moves on even when a stripe is left out, so a layer keeps its own column (2, 8, 14, 20,
    // 26) in all the pictures. A word with 0x10000 and 0x8000 fills columns 2 and 20; the last
    // column ends at pixel 29, inside the frame.
    int x = 2;
    for (const auto& stripe : stripes) {
        if (word & stripe.bit) p.fillRect(x, 3, 4, 10, stripe.colour);
        x += 6;
    }
    return picture;
}

// A view of the second list: the top (red) and bottom (blue) sides in
// their drawing order, one side alone, or a copper view.
QPixmap View2Picture(int index) {
    QPixmap picture = BlankPicture(32, 16);
    QPainter p(&picture);
    const QColor top(220, 60, 60), bottom(60, 90, 220), copper(200, 120, 40);
    // The two cards overlap from x 12 to 19 and y 5 to 11, so whichever is filled last covers the
    // other and shows which side lies in front.
    const QRect back(2, 2, 18, 10), front(12, 5, 18, 10);
    switch (index) {
        case 0:
            p.fillRect(back, bottom);
            p.fillRect(front, top);
            break;
        case 1:
            p.fillRect(back, top);
            p.fillRect(front, bottom);
            break;
        case 2:
            p.fillRect(front, top);
            break;
        case 3:
            p.fillRect(front, bottom);
            break;
        // Indexes 4 and 5 end up here: a copper card with a strip in the colour of its side, top
        // for 4 and bottom for 5.
        default:
            p.fillRect(front, copper);
            p.fillRect(QRect(2, 2, 8, 12), index == 4 ? top : bottom);
            break;
    }
    return picture;
}

// The check pictures of the owner-drawn items: 2 down, 4 up, 0 none.
QPixmap CheckPicture(int image) {
    QPixmap picture = BlankPicture(16, 16);
    // The blank picture has the same 16 by 16 size as the others, so the item pictures stay
    // aligned whether or not a check is drawn.
    if (image != 2 && image != 4) return picture;
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.drawRect(1, 1, 13, 13);
    if (image == 2) {
        p.setPen(QPen(QColor(20, 120, 20), 2));
        p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
    }
    return picture;
}

// The pictures of the Options items: 0 spindle path, 1 tacks, 2 design
// rules, 3 forced insulation, 4 full rub-out, 5 transparent mode.
QPixmap OptionPicture(int index) {
    QPixmap picture = BlankPicture(kPictureSize, kPictureSize);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
        case 0:
            p.setPen(QPen(QColor(60, 190, 80), 2));
            p.drawPolyline(QPolygon({QPoint(3, 20), QPoint(8, 6), QPoint(14, 16), QPoint(21, 4)}));
            break;
        case 1:
            p.setPen(QPen(Qt::darkGray, 2));
            p.drawLine(12, 12, 12, 22);
            p.setBrush(QColor(220, 60, 60));
            p.drawEllipse(QPoint(12, 8), 6, 6);
            break;
        case 2:
            p.setPen(QPen(QColor(200, 140, 0), 2));
            p.setBrush(QColor(250, 210, 60));
            p.drawPolygon(QPolygon({QPoint(12, 3), QPoint(22, 21), QPoint(2, 21)}));
            p.drawLine(12, 9, 12, 15);
            break;
        case 3:
            p.setPen(QPen(QColor(200, 120, 40), 2));
            p.drawRect(7, 7, 10, 10);
            p.setPen(QPen(QColor(230, 200, 60), 1));
            p.drawRect(3, 3, 18, 18);
            break;
        case 4:
            p.setPen(QPen(QColor(80, 140, 230), 1));
            // The nine diagonals make a hatch from the top left corner. The longer ones, up to d =
            // 32 from (34, 2) to (2, 34), run past the 24 pixel picture and are clipped by the
            // painter.
            for (int d = 0; d < 36; d += 4) p.drawLine(2 + d, 2, 2, 2 + d);
            break;
        // The half-transparent fills (alpha 150) mix where the squares overlap, which is what
        // tells this picture apart.
        default:
            p.setBrush(QColor(220, 60, 60, 150));
            p.drawRect(3, 3, 12, 12);
            p.setBrush(QColor(60, 90, 220, 150));
            p.drawRect(9, 9, 12, 12);
            break;
    }
    return picture;
}

// The ids come from CanvasCursorFor. An id without a case becomes the arrow, so different ids can
// give the same shape.
Qt::CursorShape CursorShapeOf(int id) {
    switch (id) {
        case 11002:
            return Qt::PointingHandCursor;
        case 11004:
            return Qt::SizeAllCursor;
        case 11005:
            return Qt::CrossCursor;
        case 11009:
            return Qt::UpArrowCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

// The two view lists' items, the buttons' clicks and the Options menu.
void TFormCNC::CreateViewModeControls() {
    ComboBoxView1->clear();
    // An entry takes its picture from the draw-mode word of the button it stands for. The lookup
    // result is dereferenced at once, so each name in kView1Buttons must be one that
    // FindDrawModeButton knows.
    for (int i = 0; i < kView1Count; ++i)
        ComboBoxView1->addItem(View1Picture(FindDrawModeButton(kView1Buttons[i])->value), QString::number(i + 1));
    ComboBoxView2->clear();
    // Entries 0 to 3 are side arrangements and 4 and 5 the copper views; View2Picture and
    // ComboBoxView2Change rely on the same numbering.
    for (int i = 0; i < 6; ++i) ComboBoxView2->addItem(View2Picture(i), QString::number(i + 1));
    ComboBoxView1->setIconSize(QSize(32, 16));
    ComboBoxView2->setIconSize(QSize(32, 16));
    // QComboBox emits activated for a user's choice, even of the entry already current, and not
    // for setCurrentIndex. SetComboIndex can therefore follow the state without starting these
    // handlers.
    connect(ComboBoxView1, &QComboBox::activated, this, [this](int) { ComboBoxView1Change(); });
    connect(ComboBoxView2, &QComboBox::activated, this, [this](int) { ComboBoxView2Change(); });
    for (const DrawModeButton& spec : kDrawModeButtons) {
        if (auto* button = findChild<QToolButton*>(spec.name)) {
            // A checkable button flips its own look before clicked is emitted. The handlers must
            // therefore end by refreshing the states, or a click that changes nothing would leave
            // the button looking wrong.
            button->setCheckable(true);
            const char* name = spec.name;
            connect(button, &QToolButton::clicked, this, [this, name] { DrawModeButtonClick(name); });
        }
    }
    // A name that is not on the form is passed over, so the other buttons still get their
    // handlers.
    auto connectButton = [this](const char* name, void (TFormCNC::*handler)()) {
        if (auto* button = findChild<QToolButton*>(name)) {
            button->setCheckable(true);
            connect(button, &QToolButton::clicked, this, handler);
        }
    };
    connectButton("TntSpeedButtonDrawMode29", &TFormCNC::TntSpeedButtonDrawMode29Click);
    connectButton("TntSpeedButton1", &TFormCNC::TntSpeedButton1Click);
    connectButton("TntSpeedButtonViewTop", &TFormCNC::TntSpeedButtonViewTopClick);
    connectButton("TntSpeedButtonViewBottom", &TFormCNC::TntSpeedButtonViewBottomClick);
    connectButton("TntSpeedButtonCOPPER_TOP", &TFormCNC::TntSpeedButtonCOPPER_TOPClick);
    connectButton("TntSpeedButtonCOPPER_BOTTOM", &TFormCNC::TntSpeedButtonCOPPER_BOTTOMClick);
    // The loop index is the view number SetBoardView expects: 0 for the PCB, 1 for the top
    // stencil, 2 for the bottom one.
    for (int view = 0; view < 3; ++view) {
        static const char* const kNames[3] = {"TntSpeedButtonSetPCB", "TntSpeedButtonSetStencilTop",
                                              "TntSpeedButtonSetStencilBottom"};
        if (auto* button = findChild<QToolButton*>(kNames[view])) {
            button->setCheckable(true);
            connect(button, &QToolButton::clicked, this, [this, view] { SetBoardView(view); });
        }
    }
    if (auto* options = findChild<QToolButton*>("TntSpeedButtonOptions"))
        connect(options, &QToolButton::clicked, this, &TFormCNC::TntSpeedButtonOptionsClick);
    if (auto* calc = findChild<QToolButton*>("TntSpeedButtonCalc"))
        connect(calc, &QToolButton::clicked, this, &TFormCNC::TntSpeedButtonCalcClick);
    PanelToolBar1Resize();

    TntPopupMenuOptions = new QMenu(this);
    TntPopupMenuOptions->setObjectName("TntPopupMenuOptions");
    // The owner-drawn items measure 260 by 32 pixels.
    TntPopupMenuOptions->setStyleSheet("QMenu::item { min-height: 32px; }");
    TntPopupMenuOptions->setMinimumWidth(260);
    int picture = 0;
    for (const OptionItem& spec : kOptionItems) {
        QAction* action = TntPopupMenuOptions->addAction(QString::fromUtf8(spec.text));
        action->setObjectName(spec.item);
        action->setCheckable(true);
        // DrawCheckMenuItem reads this number back to choose the item's picture.
        action->setProperty("menuPicture", picture++);
        const char* name = spec.button;
        const bool spindlePath = std::string(spec.item) == "ShowSpindlePath1";
        // A triggered action also flips its own check, but that is not the state that counts:
        // TntPopupMenuOptionsPopup copies the button's state over it at the next opening. The
        // button is looked up at trigger time, and a missing one makes the item do nothing.
        connect(action, &QAction::triggered, this, [this, name, spindlePath] {
            auto* button = findChild<QToolButton*>(name);
            if (!button) return;
            if (spindlePath) {
                // Only an enabled button is toggled; its handler only repaints.
                if (!button->isEnabled()) return;
                button->setCheckable(true);
                button->setChecked(!button->isChecked());
                InvalidateBoardView();
                return;
            }
            // click() takes the same path as a user's click, handlers included, and has no effect
            // on a disabled button.
            button->click();
        });
    }
    TntPopupMenuOptions->addSeparator();
    for (const char* name : {"InsulationproblemDetector1", "FishTailOptimizations1"}) {
        QAction* action =
            TntPopupMenuOptions->addAction(name[0] == 'I' ? "Insulation problem Detector" : "Fish tail optimizations");
        action->setObjectName(name);
        action->setCheckable(true);
    }
    QAction* transparent = TntPopupMenuOptions->addAction("Transparent Mode");
    transparent->setObjectName("TransparentGerberMode1");
    transparent->setCheckable(true);
    transparent->setProperty("menuPicture", 5);
    connect(transparent, &QAction::triggered, this, [this] { TransparentGerberMode1Click(); });
    // aboutToShow comes before the menu is drawn, so the item states and pictures are rebuilt at
    // each opening and need not be kept up to date in between.
    connect(TntPopupMenuOptions, &QMenu::aboutToShow, this, &TFormCNC::TntPopupMenuOptionsPopup);
}

// ---- draw modes ----------------------------------------------------------

void TFormCNC::DrawModeButtonClick(const char* name) {
    // The buttons and the first view list both arrive here with a button name; an unknown name is
    // ignored.
    const DrawModeButton* button = FindDrawModeButton(name);
    if (!button) return;
    if (DrawModeInForce(*button, drawMode_)) {
        // The click toggled the button's look only.
        UpdateViewModeStates();
        return;
    }
    // The whole word is replaced, so bits flipped separately, such as the element vectors, take
    // whatever value the button's word has. It must be stored before UpdateCaptions, which works
    // out the button looks from it.
    drawMode_ = button->value;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

// The exclusive or flips only the element vector bits and keeps the rest of the draw mode, so a
// second click restores the earlier word.
void TFormCNC::TntSpeedButtonDrawMode29Click() {
    drawMode_ ^= kDrawModeElementVectors;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

// Works like the element vector switch, on the modifier bits: the chosen draw mode stays and a
// second click undoes the first.
void TFormCNC::TntSpeedButton1Click() {
    drawMode_ ^= kDrawModeModifier;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

// ---- the two view lists ----------------------------------------------------

void TFormCNC::ComboBoxView1Change() {
    // currentIndex is -1 when nothing is selected, so the range is tested before it is used on
    // kView1Buttons.
    const int index = ComboBoxView1->currentIndex();
    if (index < 0 || index >= kView1Count) return;
    DrawModeButtonClick(kView1Buttons[index]);
}

// The choice is stored before anything else, so it is remembered even when the switches already
// match and the handler leaves early.
void TFormCNC::ComboBoxView2Change() {
    StoreViewSelection();
    const int index = ComboBoxView2->currentIndex();
    if (index >= 0 && index <= 3) {
        // ApplyView2Side works on a copy of the three switches, so all of them are written back
        // afterwards; leaving one out would lose part of the chosen view.
        ViewSwitches s{drawMode_, viewModes_.layerViewFlags, viewModes_.sideOrder};
        const bool changed = ApplyView2Side(s, index);
        drawMode_ = s.drawMode;
        viewModes_.layerViewFlags = s.layerViewFlags;
        viewModes_.sideOrder = s.sideOrder;
        if (!changed) return;
        // A side view makes the first list usable again, while a copper view below disables it.
        // UpdateViewModeStates applies the same rule from the copper bits of the draw mode.
        SetEnabledIfDiffers(ComboBoxView1, true);
        InvalidateBoardView();
        UpdateCaptions(true);
    } else if (index == 4 || index == 5) {
        SetEnabledIfDiffers(ComboBoxView1, false);
        if (index == 4)
            TntSpeedButtonCOPPER_TOPClick();
        else
            TntSpeedButtonCOPPER_BOTTOMClick();
    }
}

// The previous index goes in with the word and the result is kept for the next call. This is why
// the method is not const, unlike GetView2Index, which reads the switches and stores nothing.
int TFormCNC::GetView1Index() {
    viewModes_.view1Index = View1IndexForWord(drawMode_, viewModes_.view1Index);
    return viewModes_.view1Index;
}

int TFormCNC::GetView2Index() const {
    return View2IndexFor({drawMode_, viewModes_.layerViewFlags, viewModes_.sideOrder});
}

// In CNC mode -1 replaces any earlier stored choice instead of the list's position.
void TFormCNC::StoreViewSelection() {
    viewModes_.storedView2 = cncMode_ ? -1 : ComboBoxView2->currentIndex();
}

// ---- sides and copper views ------------------------------------------------

void TFormCNC::TntSpeedButtonViewTopClick() {
    // Bit 1 of the flags is the top side and bit 2 the bottom, the same bits UpdateViewModeStates
    // tests for the pressed look. Which combination follows a click is settled by ToggleLayerView.
    viewModes_.layerViewFlags = ToggleLayerView(viewModes_.layerViewFlags, 1);
    InvalidateBoardView();
    UpdateCaptions(true);
}

void TFormCNC::TntSpeedButtonViewBottomClick() {
    viewModes_.layerViewFlags = ToggleLayerView(viewModes_.layerViewFlags, 2);
    InvalidateBoardView();
    UpdateCaptions(true);
}

// The board is repainted only if a side was hidden, but the captions are refreshed in either case
// so the buttons agree with the flags.
void TFormCNC::ShowBothSides() {
    if (viewModes_.layerViewFlags != 3) {
        viewModes_.layerViewFlags = 3;
        InvalidateBoardView();
    }
    UpdateCaptions(true);
}

// Counts enabled items that are not stencil layers, by side. Two on top, one at the bottom and one
// stencil give top 2, bottom 1 and a result of 3. Either pointer may be null when only the sum is
// wanted.
int TFormCNC::CountVisibleSideItems(int* top, int* bottom) const {
    int counts[2] = {0, 0};
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled || item->IsStencilLayer()) continue;
        ++counts[ItemSide(*item)];
    }
    if (top) *top = counts[0];
    if (bottom) *bottom = counts[1];
    return counts[0] + counts[1];
}

void TFormCNC::TntSpeedButtonCOPPER_TOPClick() {
    // When the view is already in force nothing is redrawn, but the captions still need refreshing
    // because the click has flipped the button's look.
    if (drawMode_ == kDrawModeCopperTop && viewModes_.sideOrder == 0) {
        UpdateCaptions(true);
        return;
    }
    viewModes_.sideOrder = 0;
    drawMode_ = kDrawModeCopperTop;
    UpdateCaptions(true);
    RefreshCopperView();
}

void TFormCNC::TntSpeedButtonCOPPER_BOTTOMClick() {
    if (drawMode_ == kDrawModeCopperBottom && viewModes_.sideOrder == 0) {
        UpdateCaptions(true);
        return;
    }
    // The bottom copper view also uses side order 0; the draw mode alone tells the two copper
    // views apart.
    viewModes_.sideOrder = 0;
    drawMode_ = kDrawModeCopperBottom;
    UpdateCaptions(true);
    RefreshCopperView();
}

void TFormCNC::RefreshCopperView() {
    RefreshCurrentViewRecord();
    UpdateAllObjectViews();
}

// Both words are compared whole, so a draw mode with any other bit pattern refreshes nothing.
void TFormCNC::ReapplyCopperView() {
    if (drawMode_ == kDrawModeCopperTop || drawMode_ == kDrawModeCopperBottom) RefreshCopperView();
}

// ---- PCB and stencil views ---------------------------------------------------

bool TFormCNC::SetBoardView(int view) {
    // A change of board view shows both sides again, whatever the side buttons had hidden before.
    viewModes_.layerViewFlags = 3;
    int have[3] = {0, 0, 0};
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item) continue;
        // Hidden items count too: a view whose items are all switched off must still be open to
        // selection. Index 0 is the PCB, 1 and 2 the stencil sides.
        ++have[item->IsStencilLayer() ? 1 + ItemSide(*item) : 0];
    }
    // A number out of range or a view without items falls back to the first view that has some.
    // With counts {0, 4, 2}, asking for view 0 gives view 1; with no items at all the view stays
    // 0.
    if (view < 0 || view > 2 || have[view] == 0) {
        view = 0;
        for (int v = 0; v < 3; ++v)
            if (have[v] > 0) {
                view = v;
                break;
            }
    }
    viewModes_.viewState = view;
    bool changed = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item) continue;
        const int itemView = item->IsStencilLayer() ? 1 + ItemSide(*item) : 0;
        const uint8_t visible = itemView == view ? 1 : 0;
        // The flag is set from the view alone, so items of the chosen view that were hidden one by
        // one become visible again.
        if (item->enabled != visible) {
            item->enabled = visible;
            changed = true;
        }
    }
    // Only the tree depends on a real change. The remaining steps run regardless, because the
    // click flipped the button. The result tells whether some item's visibility changed, not
    // whether the view number did.
    if (changed) RebuildObjectTree();
    InvalidateBoardView();
    UpdateViewButtons();
    BuildMenus();
    UpdateCaptions(true);
    return changed;
}

// Derives the view from the items themselves, so the buttons also come out right after items were
// shown or hidden one by one. It replaces the viewState that SetBoardView has just stored.
void TFormCNC::UpdateViewButtons() {
    ViewItemCounts c;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item) continue;
        const bool stencil = item->IsStencilLayer();
        const int side = ItemSide(*item);
        // Picks one of six counters by visibility, stencil and side, and holds it by reference so
        // a single increment serves them all. A hidden stencil item on side 0 adds to
        // hiddenStencilTop.
        int& count = item->enabled ? (!stencil    ? c.visiblePcb
                                      : side == 0 ? c.visibleStencilTop
                                                  : c.visibleStencilBottom)
                                   : (!stencil    ? c.hiddenPcb
                                      : side == 0 ? c.hiddenStencilTop
                                                  : c.hiddenStencilBottom);
        ++count;
    }
    viewModes_.viewState = ViewStateFor(c);
    auto* pcb = findChild<QToolButton*>("TntSpeedButtonSetPCB");
    auto* top = findChild<QToolButton*>("TntSpeedButtonSetStencilTop");
    auto* bottom = findChild<QToolButton*>("TntSpeedButtonSetStencilBottom");
    const int stencilTop = c.visibleStencilTop + c.hiddenStencilTop;
    const int stencilBottom = c.visibleStencilBottom + c.hiddenStencilBottom;
    // A button is enabled by visible and hidden items together; with visible ones alone, a view
    // could not be chosen once its items were hidden.
    SetEnabledIfDiffers(pcb, c.visiblePcb + c.hiddenPcb > 0);
    SetEnabledIfDiffers(top, stencilTop > 0);
    SetEnabledIfDiffers(bottom, stencilBottom > 0);
    SetDownIfDiffers(pcb, viewModes_.viewState == 0);
    SetDownIfDiffers(top, viewModes_.viewState == 1);
    SetDownIfDiffers(bottom, viewModes_.viewState == 2);
    ShowStencilPanel(stencilTop + stencilBottom > 0);
    BuildMenus();
}

void TFormCNC::ShowStencilPanel(bool show) {
    // isVisibleTo ignores whether the window itself is on screen. isVisible would report false
    // while the window is still hidden, and the comparison would then be wrong.
    if (!PanelStencilViewButtons || PanelStencilViewButtons->isVisibleTo(this) == show) return;
    PanelStencilViewButtons->setVisible(show);
    if (auto* panel = findChild<QWidget*>("PanelStencilButtons")) panel->setVisible(show);
}

// ---- the tool bar's right end ---------------------------------------------------

// From the right edge, 2 pixels apart: "Options", the first view list and
// the second; the bar's layout keeps them there as it is resized, and a
// hidden control takes no room.
void TFormCNC::PanelToolBar1Resize() {
    auto* bar = PanelToolBar1 ? qobject_cast<QHBoxLayout*>(PanelToolBar1->layout()) : nullptr;
    auto* options = findChild<QToolButton*>("TntSpeedButtonOptions");
    // The named layout marks the bar as already rebuilt, so later calls return here and the
    // controls are moved only once.
    if (!bar || !options || bar->findChild<QHBoxLayout*>("RightAlignedViewControls")) return;
    auto* right = new QHBoxLayout;
    right->setObjectName("RightAlignedViewControls");
    right->setSpacing(2);
    // The list runs from left to right, which puts the Options button at the outer edge. These
    // three must leave the bar before the loop below, which moves all remaining widgets into the
    // strip.
    for (QWidget* widget :
         {static_cast<QWidget*>(ComboBoxView2), static_cast<QWidget*>(ComboBoxView1), static_cast<QWidget*>(options)}) {
        bar->removeWidget(widget);
        right->addWidget(widget);
    }
    // The other controls keep their whole captions (the job tools' sizes):
    // they lie at their natural widths in a strip that the right end clips
    // in a narrow window, instead of a row that cuts every long caption.
    auto* strip = new QWidget;
    strip->setObjectName("PanelToolBarStrip");
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(bar->spacing());
    // The strip is held at its size hint, so it follows when a caption grows or shrinks instead of
    // squeezing its buttons.
    row->setSizeConstraint(QLayout::SetFixedSize);
    // takeAt hands over ownership of the layout item, so it is deleted here. That does not delete
    // the widget, which addWidget has moved to the strip; spacers have no widget and disappear.
    while (QLayoutItem* item = bar->takeAt(0)) {
        if (QWidget* widget = item->widget()) row->addWidget(widget);
        delete item;
    }
    auto* clip = new QScrollArea(PanelToolBar1);
    clip->setObjectName("ScrollBoxToolBar");
    clip->setFrameShape(QFrame::NoFrame);
    clip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With an ignored width the strip does not set a minimum for the window, and the stretch of 1
    // below gives it the room that the right end leaves.
    clip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The scroll area takes ownership of the strip, which was created without a parent. The strip
    // needs its layout before this call.
    clip->setWidget(strip);
    clip->viewport()->setAutoFillBackground(false);
    // setWidget turns the background fill of its widget on, so it has to be switched off after
    // that call, not before.
    strip->setAutoFillBackground(false);
    bar->addWidget(clip, 1);
    bar->addLayout(right);
}

void TFormCNC::TntSpeedButtonCalcClick() {
    InstalledCalculatorHooks().show(this);
}

// ---- Options menu -------------------------------------------------------------

void TFormCNC::TntSpeedButtonOptionsClick() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonOptions");
    if (!button || !TntPopupMenuOptions) return;
    // popup returns at once, without waiting for a choice; the actions do their work through their
    // own connections.
    TntPopupMenuOptions->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Copies the current state into the menu items, so the buttons and settings stay the source and
// the menu only shows them.
void TFormCNC::TntPopupMenuOptionsPopup() {
    auto setIfDiffers = [](QAction* action, bool enabled, bool visible, bool checked) {
        if (!action) return;
        if (action->isEnabled() != enabled) action->setEnabled(enabled);
        if (action->isVisible() != visible) action->setVisible(visible);
        if (action->isChecked() != checked) action->setChecked(checked);
    };
    for (const OptionItem& spec : kOptionItems) {
        auto* button = findChild<QToolButton*>(spec.button);
        auto* action = TntPopupMenuOptions->findChild<QAction*>(spec.item);
        if (!action) continue;
        // An item whose button is missing becomes disabled, hidden and unchecked.
        setIfDiffers(action, button && button->isEnabled(), button && button->isVisible(),
                     button && button->isChecked());
    }
    const MainSettings& settings = ProgramMainSettings();
    auto item = [this](const char* name) { return TntPopupMenuOptions->findChild<QAction*>(name); };
    // Shows the check of the same button as ProblemDetector1, but stays visible, and is enabled by
    // the CNC mode rather than by that button.
    setIfDiffers(item("InsulationproblemDetector1"), !cncMode_, true,
                 findChild<QToolButton*>("TntSpeedButtonProblemDetector") &&
                     findChild<QToolButton*>("TntSpeedButtonProblemDetector")->isChecked());
    setIfDiffers(item("FishTailOptimizations1"), true, true, settings.fishTailFix);
    setIfDiffers(item("TransparentGerberMode1"), !cncMode_, !cncMode_, viewModes_.transparent);
    // The pictures contain the check mark, so they are drawn after the checks have been set; the
    // other way round they would show the previous state.
    for (const OptionItem& spec : kOptionItems)
        if (QAction* action = item(spec.item)) DrawCheckMenuItem(action);
    DrawCheckMenuItem(item("TransparentGerberMode1"));
}

// The check picture of the item's state, then the item's own picture
// right of it; the menu draws the text after them.
void TFormCNC::DrawCheckMenuItem(QAction* action) {
    if (!action) return;
    const int image = CheckStateToImage(action->isChecked() ? 1 : 0);
    const QPixmap check = CheckPicture(image);
    // With a 16 pixel check the picture is 2 + 16 + 4 + 24 = 46 wide and 24 high: the check sits
    // at y 4 and the item's own picture starts at x 22.
    QPixmap picture = BlankPicture(2 + check.width() + 4 + kPictureSize, kPictureSize);
    QPainter p(&picture);
    p.drawPixmap(2, (kPictureSize - check.height()) / 2, check);
    p.drawPixmap(2 + check.width() + 4, 0, OptionPicture(action->property("menuPicture").toInt()));
    // The painter is ended before the pixmap goes into the icon, because it must not be copied
    // while it is being painted on.
    p.end();
    action->setIcon(QIcon(picture));
    action->setProperty("checkPicture", image);
}

// ---- transparent mode -----------------------------------------------------------

void TFormCNC::TransparentGerberMode1Click() {
    viewModes_.transparent = !viewModes_.transparent;
    // viewModes_.transparent and the board view's flag must change together, here and in
    // LeaveTransparentMode, or the menu check and the drawing would disagree.
    BoardView.LayerMergeOption = viewModes_.transparent;
    const bool bothSides = (viewModes_.layerViewFlags & 3) == 3;
    // With one side shown and a desktop colour of 0, neither the merging of sides nor the
    // background changes, so the repaint is skipped.
    if (bothSides || MapColor(kColorDesktop) != 0) {
        // Only switching on touches the desktop colour; switching off leaves it as it stands.
        if (viewModes_.transparent) ColorMap[kColorDesktop].color = 0;
        ErasePanelPaint();
        InvalidateBoardView();
        UpdateCaptions(true);
    }
}

// Unlike the menu click this only ever switches off, and calling it when the mode is already off
// does nothing. The repaint is needed only with both sides shown.
void TFormCNC::LeaveTransparentMode() {
    if (!viewModes_.transparent) return;
    viewModes_.transparent = false;
    BoardView.LayerMergeOption = false;
    if ((viewModes_.layerViewFlags & 3) == 3) {
        InvalidateBoardView();
        UpdateCaptions(true);
    }
}

// ---- cursor and insulation width ------------------------------------------------

void TFormCNC::UpdateCanvasCursor() {
    if (!canvas_) return;
    CursorInputs in;
    in.cncMode = cncMode_;
    // queryKeyboardModifiers asks for the keys as they are now, not as of the last event, so Ctrl
    // is right even if its key press went to another window.
    in.ctrlDown = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    in.chaseMouse = chaseMouse_;
    in.selectMode = input_.selectMode;
    in.draggingBand = input_.bandActive;
    const int id = CanvasCursorFor(in);
    // Both the stored id and the real shape are compared, because the canvas cursor may have been
    // set elsewhere. An id that maps to the same shape is still stored as the current one.
    if (id == viewModes_.cursorId && canvas_->cursor().shape() == CursorShapeOf(id)) return;
    viewModes_.cursorId = id;
    canvas_->setCursor(CursorShapeOf(id));
}

// The insulation (route) tool, slot 0, has a new width: the copper and
// combined layers compute their paths again, each shared layer once.  No
// item moves: a tool's width changes the paths around the copper, never
// where the board lies (the holes, copper and outline of every program stay
// put).
bool TFormCNC::ComputeInsulation() {
    // A width that cannot be computed returns false before anything has been started, so the begin
    // and end calls stay paired.
    if (!InsulationWidthComputable(JobInsulationWidth())) return false;
    const uint32_t start = GetTicks2ms();
    BeginLongOperation();
    CountObjectChange();
    UpdateInsulateCaption();

    // Items can share a layer, and the set makes sure it is calculated once: three items on one
    // layer give one Calculate and add 1 to the count.
    std::set<const CNCObject*> started;
    int counted = 0;
    // The placements of vector texts are committed in a pass of their own, before any layer starts
    // its calculation.
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCObj* item = ObjectTable[i]; item && item->kind == LayerKind::kVectorText) item->CommitPlacement();
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer()) continue;
        // Vector texts are not calculated in this loop, but they count towards the repaint; their
        // new width is applied after the jobs have finished.
        if (item->kind == LayerKind::kVectorText) {
            ++counted;
            continue;
        }
        if (!IsIsolatedKind(item->kind) || item->IsStencilLayer()) continue;
        if (!started.insert(item->Layer()).second) continue;
        item->Calculate();
        ++counted;
    }
    // The jobs must be finished before the operation is closed and before ApplyToolWidth runs on
    // the texts.
    FinishObjectJobs();
    EndLongOperation();
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCObj* item = ObjectTable[i]; item && item->kind == LayerKind::kVectorText) item->ApplyToolWidth();
    // If an enclosing operation is still open after this one has ended, the repaint is left out
    // here. Without any affected item there is nothing new to draw.
    if (!IsLongOperationRunning() && counted > 0) InvalidateBoardView();
    if (canvas_) canvas_->setFocus();
    UpdateToolSummaries();
    UpdateObjectInfo();
    // One tick is 2 ms, so the difference is doubled: 150 ticks are reported as 300 ms.
    DebugPrintf("INSULATION %i ms\r\n", static_cast<int>((GetTicks2ms() - start) * 2));
    return true;
}

void TFormCNC::UpdateInsulateCaption() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonInsulateTool");
    if (!button) return;
    const std::string prefix = TranslateText("[S307]", "Insulate:").toStdString();
    button->setText(
        QString::fromStdString(InsulateCaption(prefix, GetToolStores().job.slots, ProgramMainSettings().unitsMm != 0)));
}

// ---- the controls' states ------------------------------------------------------

void TFormCNC::SetComboIndex(QComboBox* box, int index) {
    if (!box || box->currentIndex() == index) return;
    // The flag is up just while setCurrentIndex runs, which marks the resulting index change as
    // the program's own and not a user's choice.
    viewModes_.settingCombos = true;
    box->setCurrentIndex(index);
    viewModes_.settingCombos = false;
}

// The view-mode part of UpdateCaptions.
void TFormCNC::UpdateViewModeStates() {
    // Works out the looks from drawMode_ and viewModes_ alone, so handlers must store their new
    // values before calling it.
    auto button = [this](const char* name) { return findChild<QToolButton*>(name); };
    SetDownIfDiffers(button("TntSpeedButtonCOPPER_TOP"), drawMode_ == kDrawModeCopperTop);
    SetDownIfDiffers(button("TntSpeedButtonCOPPER_BOTTOM"), drawMode_ == kDrawModeCopperBottom);
    for (const DrawModeButton& spec : kDrawModeButtons)
        SetDownIfDiffers(button(spec.name), DrawModeButtonDown(spec, drawMode_));
    SetDownIfDiffers(button("TntSpeedButtonDrawMode29"), drawMode_ & 0x10);
    SetDownIfDiffers(button("TntSpeedButton1"), drawMode_ & 0x800);
    SetDownIfDiffers(button("TntSpeedButton98"), drawMode_ & 0x200);
    int top = 0, bottom = 0;
    const int pcb = CountVisibleSideItems(&top, &bottom);
    // The side buttons make sense only with visible items on both sides and outside CNC mode. With
    // three items on top and none at the bottom, both are disabled and shown released, even if the
    // flags are 3.
    const bool sidesEnabled = !cncMode_ && pcb >= 1 && top > 0 && bottom > 0;
    for (int side = 0; side < 2; ++side) {
        auto* b = button(side == 0 ? "TntSpeedButtonViewTop" : "TntSpeedButtonViewBottom");
        SetEnabledIfDiffers(b, sidesEnabled);
        SetDownIfDiffers(b, sidesEnabled && (viewModes_.layerViewFlags & (side == 0 ? 1u : 2u)));
    }
    // Both lists are set from the switches, so they also follow changes made through the buttons.
    SetComboIndex(ComboBoxView1, GetView1Index());
    SetComboIndex(ComboBoxView2, GetView2Index());
    SetEnabledIfDiffers(ComboBoxView1, (drawMode_ & kDrawModeCopperBits) == 0);
    // Read after the second list has been set above, since an earlier read would give the old
    // view. Index 1 is the arrangement with the bottom side in front; the other entries give 0.
    BoardView.ViewSide = ComboBoxView2->currentIndex() == 1 ? 1 : 0;
}

// The board view's switches on the window: the draw-mode buttons, the two
// view lists, the side and copper-view buttons, the PCB and stencil views,
// the Options menu, transparent mode, the insulation width and the canvas
// cursor.  The rules themselves are widget-free (ViewModes).

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>
#include <cstdio>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/DebugLog.h"
#include "app/geometry/ViewRecord.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

template <typename Widget>
void SetEnabledIfDiffers(Widget* widget, bool enabled) {
    if (widget && widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void SetDownIfDiffers(QToolButton* button, bool down) {
    if (!button) return;
    if (!button->isCheckable()) button->setCheckable(true);
    if (button->isChecked() != down) button->setChecked(down);
}

int ItemSide(const CNCObj& item) {
    return item.Layer() && item.Layer()->LayerGroup == 1 ? 1 : 0;
}

// The Options menu's owner-drawn items and the buttons they mirror.
struct OptionItem {
    const char* item;
    const char* text;
    const char* button;
};
constexpr OptionItem kOptionItems[] = {
    {"ShowSpindlePath1", "Show spindle path", "TntSpeedButtonDrawRawGerberView"},
    {"Showthumbtags1", "Show thumb tacks", "TntSpeedButtonTacks"},
    {"ProblemDetector1", "Design Rules Violation", "TntSpeedButtonProblemDetector"},
    {"ForcedInsulation1", "Forced Insulation", "TntSpeedButtonForcedInsulation"},
    {"FullRubout1", "Full rubout", "TntSpeedButtonFullRubout"},
};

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
    for (int i = 1; i <= kView1Count; ++i) ComboBoxView1->addItem(QString::number(i));
    ComboBoxView2->clear();
    for (int i = 1; i <= 6; ++i) ComboBoxView2->addItem(QString::number(i));
    connect(ComboBoxView1, &QComboBox::activated, this, [this](int) { ComboBoxView1Change(); });
    connect(ComboBoxView2, &QComboBox::activated, this, [this](int) { ComboBoxView2Change(); });
    for (const DrawModeButton& spec : kDrawModeButtons) {
        if (auto* button = findChild<QToolButton*>(spec.name)) {
            button->setCheckable(true);
            const char* name = spec.name;
            connect(button, &QToolButton::clicked, this, [this, name] { DrawModeButtonClick(name); });
        }
    }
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

    TntPopupMenuOptions = new QMenu(this);
    TntPopupMenuOptions->setObjectName("TntPopupMenuOptions");
    for (const OptionItem& spec : kOptionItems) {
        QAction* action = TntPopupMenuOptions->addAction(QString::fromUtf8(spec.text));
        action->setObjectName(spec.item);
        action->setCheckable(true);
        const char* name = spec.button;
        const bool spindlePath = std::string(spec.item) == "ShowSpindlePath1";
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
    connect(transparent, &QAction::triggered, this, [this] { TransparentGerberMode1Click(); });
    connect(TntPopupMenuOptions, &QMenu::aboutToShow, this, &TFormCNC::TntPopupMenuOptionsPopup);
}

// ---- draw modes ----------------------------------------------------------

void TFormCNC::DrawModeButtonClick(const char* name) {
    const DrawModeButton* button = FindDrawModeButton(name);
    if (!button) return;
    if (DrawModeInForce(*button, drawMode_)) {
        // The click toggled the button's look only.
        UpdateViewModeStates();
        return;
    }
    drawMode_ = button->value;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

void TFormCNC::TntSpeedButtonDrawMode29Click() {
    drawMode_ ^= kDrawModeElementVectors;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

void TFormCNC::TntSpeedButton1Click() {
    drawMode_ ^= kDrawModeModifier;
    UpdateCaptions(true);
    UpdateAllObjectViews();
}

// ---- the two view lists ----------------------------------------------------

void TFormCNC::ComboBoxView1Change() {
    const int index = ComboBoxView1->currentIndex();
    if (index < 0 || index >= kView1Count) return;
    DrawModeButtonClick(kView1Buttons[index]);
}

void TFormCNC::ComboBoxView2Change() {
    StoreViewSelection();
    const int index = ComboBoxView2->currentIndex();
    if (index >= 0 && index <= 3) {
        ViewSwitches s{drawMode_, viewModes_.layerViewFlags, viewModes_.sideOrder};
        const bool changed = ApplyView2Side(s, index);
        drawMode_ = s.drawMode;
        viewModes_.layerViewFlags = s.layerViewFlags;
        viewModes_.sideOrder = s.sideOrder;
        if (!changed) return;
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

int TFormCNC::GetView1Index() {
    viewModes_.view1Index = View1IndexForWord(drawMode_, viewModes_.view1Index);
    return viewModes_.view1Index;
}

int TFormCNC::GetView2Index() const {
    return View2IndexFor({drawMode_, viewModes_.layerViewFlags, viewModes_.sideOrder});
}

void TFormCNC::StoreViewSelection() {
    viewModes_.storedView2 = cncMode_ ? -1 : ComboBoxView2->currentIndex();
}

// ---- sides and copper views ------------------------------------------------

void TFormCNC::TntSpeedButtonViewTopClick() {
    viewModes_.layerViewFlags = ToggleLayerView(viewModes_.layerViewFlags, 1);
    InvalidateBoardView();
    UpdateCaptions(true);
}

void TFormCNC::TntSpeedButtonViewBottomClick() {
    viewModes_.layerViewFlags = ToggleLayerView(viewModes_.layerViewFlags, 2);
    InvalidateBoardView();
    UpdateCaptions(true);
}

void TFormCNC::ShowBothSides() {
    if (viewModes_.layerViewFlags != 3) {
        viewModes_.layerViewFlags = 3;
        InvalidateBoardView();
    }
    UpdateCaptions(true);
}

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
    viewModes_.sideOrder = 0;
    drawMode_ = kDrawModeCopperBottom;
    UpdateCaptions(true);
    RefreshCopperView();
}

void TFormCNC::RefreshCopperView() {
    RefreshCurrentViewRecord();
    UpdateAllObjectViews();
}

void TFormCNC::ReapplyCopperView() {
    if (drawMode_ == kDrawModeCopperTop || drawMode_ == kDrawModeCopperBottom) RefreshCopperView();
}

void TFormCNC::LeaveCopperView() {
    if (!(drawMode_ & 0x40000)) return;
    drawMode_ &= 0xFFE3FFFF;
    InvalidateBoardView();
    UpdateCaptions(true);
}

// ---- PCB and stencil views ---------------------------------------------------

bool TFormCNC::SetBoardView(int view) {
    viewModes_.layerViewFlags = 3;
    int have[3] = {0, 0, 0};
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item) continue;
        ++have[item->IsStencilLayer() ? 1 + ItemSide(*item) : 0];
    }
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
        if (item->enabled != visible) {
            item->enabled = visible;
            changed = true;
        }
    }
    if (changed) RebuildObjectTree();
    InvalidateBoardView();
    UpdateViewButtons();
    BuildMenus();
    UpdateCaptions(true);
    return changed;
}

void TFormCNC::UpdateViewButtons() {
    ViewItemCounts c;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        if (!item) continue;
        const bool stencil = item->IsStencilLayer();
        const int side = ItemSide(*item);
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
    if (!PanelStencilViewButtons || PanelStencilViewButtons->isVisibleTo(this) == show) return;
    PanelStencilViewButtons->setVisible(show);
    if (auto* panel = findChild<QWidget*>("PanelStencilButtons")) panel->setVisible(show);
}

// ---- Options menu -------------------------------------------------------------

void TFormCNC::TntSpeedButtonOptionsClick() {
    auto* button = findChild<QToolButton*>("TntSpeedButtonOptions");
    if (!button || !TntPopupMenuOptions) return;
    TntPopupMenuOptions->popup(button->mapToGlobal(QPoint(0, button->height())));
}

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
        setIfDiffers(action, button && button->isEnabled(), button && button->isVisible(),
                     button && button->isChecked());
    }
    const MainSettings& settings = ProgramMainSettings();
    auto item = [this](const char* name) { return TntPopupMenuOptions->findChild<QAction*>(name); };
    setIfDiffers(item("InsulationproblemDetector1"), !cncMode_, true,
                 findChild<QToolButton*>("TntSpeedButtonProblemDetector") &&
                     findChild<QToolButton*>("TntSpeedButtonProblemDetector")->isChecked());
    setIfDiffers(item("FishTailOptimizations1"), true, true, settings.fishTailFix);
    setIfDiffers(item("TransparentGerberMode1"), !cncMode_, !cncMode_, viewModes_.transparent);
}

// ---- transparent mode -----------------------------------------------------------

void TFormCNC::TransparentGerberMode1Click() {
    viewModes_.transparent = !viewModes_.transparent;
    BoardView.LayerMergeOption = viewModes_.transparent;
    const bool bothSides = (viewModes_.layerViewFlags & 3) == 3;
    if (bothSides || MapColor(kColorDesktop) != 0) {
        if (viewModes_.transparent) ColorMap[kColorDesktop].color = 0;
        ErasePanelPaint();
        InvalidateBoardView();
        UpdateCaptions(true);
    }
}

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
    in.ctrlDown = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    in.chaseMouse = chaseMouse_;
    in.selectMode = input_.selectMode;
    in.draggingBand = input_.bandActive;
    const int id = CanvasCursorFor(in);
    if (id == viewModes_.cursorId && canvas_->cursor().shape() == CursorShapeOf(id)) return;
    viewModes_.cursorId = id;
    canvas_->setCursor(CursorShapeOf(id));
}

bool TFormCNC::ComputeInsulation(int /*slot*/, double widthMil) {
    // The fixed lower bound stays: the computation is not proven below it.
    if (!(widthMil >= 2.95 && widthMil <= 250.000001)) return false;
    BeginLongOperation();
    const double dpi = CurrentViewRecord.ViewResolution;
    CurrentViewRecord.ViewRouteWidthMil = widthMil;
    CurrentViewRecord.ViewRouteWidth = widthMil * 0.001 * dpi;
    ProgramMainSettings().routeToolMil = widthMil;
    EndLongOperation();
    InvalidateBoardView();
    UpdateObjectInfo();
    return true;
}

// ---- the controls' states ------------------------------------------------------

void TFormCNC::SetComboIndex(QComboBox* box, int index) {
    if (!box || box->currentIndex() == index) return;
    viewModes_.settingCombos = true;
    box->setCurrentIndex(index);
    viewModes_.settingCombos = false;
}

// The view-mode part of UpdateCaptions.
void TFormCNC::UpdateViewModeStates() {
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
    const bool sidesEnabled = !cncMode_ && pcb >= 1 && top > 0 && bottom > 0;
    for (int side = 0; side < 2; ++side) {
        auto* b = button(side == 0 ? "TntSpeedButtonViewTop" : "TntSpeedButtonViewBottom");
        SetEnabledIfDiffers(b, sidesEnabled);
        SetDownIfDiffers(b, sidesEnabled && (viewModes_.layerViewFlags & (side == 0 ? 1u : 2u)));
    }
    SetComboIndex(ComboBoxView1, GetView1Index());
    SetComboIndex(ComboBoxView2, GetView2Index());
    SetEnabledIfDiffers(ComboBoxView1, (drawMode_ & kDrawModeCopperBits) == 0);
    BoardView.ViewSide = ComboBoxView2->currentIndex() == 1 ? 1 : 0;
}

// The layer preview window: construction, the layer list, the tool buttons,
// region delete, panning and the read-out.  Zoom and scrolling are in
// PaintViewZoom.cpp, the picture in PaintViewFrame.cpp.

#include "app/gerberview/TFormPaintView.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/qt/LanguageTables.h"
#include "app/geometry/CNCVector.h"
#include "app/gerberview/PaintViewBox.h"
#include "app/gerberview/PreviewColour.h"
#include "app/objects/ObjectGlobals.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr int kToolBarHeight = 30;
constexpr int kScrollPanelSize = 22;
// A window whose status panels start at this index hides the region delete tools; see
// UpdateButtons.
constexpr int kCamImportFirstPanel = 2;

// Keep these ascending: the zoom buttons take the first larger or smaller item they meet, reading
// the number from the text.
const char* const kZoomItems[] = {"10 %",  "20 %",  "30 %",  "40 %",  "50 %",   "60 %",   "70 %",  "80 %",
                                  "90 %",  "100 %", "150 %", "200 %", "300 %",  "400 %",  "500 %", "600 %",
                                  "700 %", "800 %", "900 %", "1000 %", "1500 %", "2000 %"};

// Millimetres of inches on the read-out's 0.0001 grid.
double ReadoutMillimetres(double inch) {
    // 0.12345 inch is 3.13563 mm, which becomes 31356 steps and so 3.1356.
    return std::floor(inch * 25.4 * 10000 + 0.5) * 0.0001;
}

QString PositionText(double x, double y, bool mm) {
    return mm ? QString::asprintf(" X%6.4f, Y%6.4f mm", ReadoutMillimetres(x), ReadoutMillimetres(y))
              : QString::asprintf(" X%5.4f, Y%5.4f\"", x, y);
}

QString DeltaText(double dx, double dy, bool mm) {
    // The straight distance from the reference point: 3 and 4 give 5.
    const double d = std::sqrt(dx * dx + dy * dy);
    return mm ? QString::asprintf(" dX%6.4f, dY%6.4f, d%6.4f mm", ReadoutMillimetres(dx), ReadoutMillimetres(dy),
                                  ReadoutMillimetres(d))
              : QString::asprintf(" dX%5.4f, dY%5.4f, d%5.4f\"", dx, dy, d);
}

}  // namespace

// The writer keeps the bare label pointers, so the labels must outlive it. A panel outside the
// list or with a null label is skipped, which lets a caller supply fewer labels than the window
// writes.
StatusPanelWriter StatusPanelsOfLabels(std::vector<QLabel*> labels) {
    return [labels = std::move(labels)](int panel, const QString& text) {
        if (panel >= 0 && panel < static_cast<int>(labels.size()) && labels[static_cast<size_t>(panel)])
            labels[static_cast<size_t>(panel)]->setText(text);
    };
}

// One object for all preview windows, handed out by reference: a change to the screen DPI or wheel
// threshold counts from the next calculation on.
PaintViewSettings& PaintViewEnvironment() {
    static PaintViewSettings settings;
    return settings;
}

// ---- construction ---------------------------------------------------------------

TFormPaintView::TFormPaintView(QWidget* parent, StatusPanelWriter status, int firstPanel)
    : QWidget(parent), status_(std::move(status)), firstPanel_(firstPanel) {
    setObjectName("TFormPaintView");
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    // Closing the window deletes it, so it has to be created with new and pointers to it end with
    // the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    resize(580, 348);
    // Takes over the current global values, then sets its own resolution and zeroes the origin,
    // item and scroll fields.
    record_ = CurrentViewRecord;
    record_.ViewResolution = TGerberView::kDefaultDotsPerInch;
    record_.ViewScreenOriginX = record_.ViewScreenOriginY = 0;
    record_.ViewItemX = record_.ViewItemY = 0;
    record_.ViewScrollX = record_.ViewScrollY = 0;
    // The controls come first, because UpdateButtons uses them without checking for null.
    BuildControls();
    SetScale(1.0);
    UpdateButtons();
}

TFormPaintView::~TFormPaintView() {
    // From here on the mouse handlers return at once.
    closing_ = true;
}

// Buttons join the tool bar in the order of the calls, so PanelTop must already have its layout. A
// name without an entry in the table gets the caption "?".
QToolButton* TFormPaintView::AddToolButton(const char* name, const QString& hint, bool checkable) {
    // Short captions stand for the buttons' pictures.
    static const std::map<std::string, const char*> kCaptions = {
        {"TntSpeedButtonZoomMinus", "-"},        {"TntSpeedButtonZoomPlus", "+"},
        {"TntSpeedButtonPanToFit", "Fit"},       {"TntSpeedButton83", "Fill"},
        {"TntSpeedButtonDrawMode183", "Fill+"},  {"TntSpeedButtonDrawMode141", "Line"},
        {"TntSpeedButtonSelectGerber", "Del"},   {"TntSpeedButtonAllLayers", "All"},
        {"TntSpeedButtonExcludeSelected", "Out"}, {"TntSpeedButtonUndo", "Undo"},
        {"TntSpeedButtonPrint", "Print"}};
    auto* button = new QToolButton(PanelTop);
    button->setObjectName(name);
    button->setToolTip(hint);
    const auto caption = kCaptions.find(name);
    button->setText(caption != kCaptions.end() ? caption->second : "?");
    button->setCheckable(checkable);
    button->setFixedHeight(26);
    button->setMinimumWidth(26);
    PanelTop->layout()->addWidget(button);
    return button;
}

// Builds the tool bar, then the picture with the vertical bar at its right, then the horizontal
// bar below. Signals are connected last, so that filling the controls does not set off their
// handlers.
void TFormPaintView::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PanelTop = new QWidget(this);
    PanelTop->setObjectName("PanelTop");
    PanelTop->setFixedHeight(kToolBarHeight);
    auto* row = new QHBoxLayout(PanelTop);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    TntSpeedButtonZoomMinus = AddToolButton("TntSpeedButtonZoomMinus", TranslateText("[04.001H]", "Zoom Out"), false);
    ComboBoxZoom = new QComboBox(PanelTop);
    ComboBoxZoom->setObjectName("ComboBoxZoom");
    ComboBoxZoom->setEditable(true);
    ComboBoxZoom->setMaxVisibleItems(25);
    // Typed zooms must not join the list, or its ascending order would be lost.
    ComboBoxZoom->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxZoom->lineEdit()->setMaxLength(10);
    for (const char* item : kZoomItems) ComboBoxZoom->addItem(item);
    ComboBoxZoom->setEditText("20000 %");
    ComboBoxZoom->setFixedWidth(90);
    row->addWidget(ComboBoxZoom);
    TntSpeedButtonZoomPlus = AddToolButton("TntSpeedButtonZoomPlus", TranslateText("[04.002H]", "Zoom In"), false);
    TntSpeedButtonPanToFit = AddToolButton("TntSpeedButtonPanToFit", TranslateText("[04.003H]", "Panorame view"), false);
    TntSpeedButton83 = AddToolButton("TntSpeedButton83", "Filled", true);
    TntSpeedButtonDrawMode183 = AddToolButton("TntSpeedButtonDrawMode183", "Filled with outlines", true);
    TntSpeedButtonSelectGerber = AddToolButton("TntSpeedButtonSelectGerber", "Delete gerber region", true);
    TntSpeedButtonAllLayers = AddToolButton("TntSpeedButtonAllLayers", "All layers", true);
    TntSpeedButtonExcludeSelected = AddToolButton("TntSpeedButtonExcludeSelected", "Exclude selected", true);
    TntSpeedButtonUndo = AddToolButton("TntSpeedButtonUndo", "Undo", false);
    TntSpeedButtonDrawMode141 = AddToolButton("TntSpeedButtonDrawMode141", "Outlines", true);
    TntSpeedButtonPrint = AddToolButton("TntSpeedButtonPrint", TranslateText("[04.004H]", "Print"), false);
    // UpdateButtons shows the four region buttons again unless the window starts at the import's
    // panel.
    for (QToolButton* hidden : {TntSpeedButtonSelectGerber, TntSpeedButtonAllLayers, TntSpeedButtonExcludeSelected,
                                TntSpeedButtonUndo, TntSpeedButtonDrawMode141, TntSpeedButtonPrint})
        hidden->setVisible(false);
    row->addStretch(1);
    column->addWidget(PanelTop);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    paintBox_ = new PaintBoxView(*this);
    middle->addWidget(paintBox_, 1);
    PanelVert = new QWidget(this);
    PanelVert->setObjectName("PanelVert");
    PanelVert->setFixedWidth(kScrollPanelSize);
    ScrollBarVert = new QScrollBar(Qt::Vertical, PanelVert);
    ScrollBarVert->setObjectName("ScrollBarVert");
    (new QVBoxLayout(PanelVert))->addWidget(ScrollBarVert);
    PanelVert->layout()->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(PanelVert);
    column->addLayout(middle, 1);

    PanelHorz = new QWidget(this);
    PanelHorz->setObjectName("PanelHorz");
    PanelHorz->setFixedHeight(kScrollPanelSize);
    auto* bottom = new QHBoxLayout(PanelHorz);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    ScrollBarHorz = new QScrollBar(Qt::Horizontal, PanelHorz);
    ScrollBarHorz->setObjectName("ScrollBarHorz");
    bottom->addWidget(ScrollBarHorz, 1);
    // Fills the corner under the vertical bar, so that the horizontal one ends where the picture
    // does.
    PanelCorner = new QWidget(PanelHorz);
    PanelCorner->setObjectName("PanelCorner");
    PanelCorner->setFixedWidth(kScrollPanelSize);
    bottom->addWidget(PanelCorner);
    column->addWidget(PanelHorz);
    // UpdateScrollBars shows them once the content outgrows the room.
    PanelVert->hide();
    PanelHorz->hide();

    connect(TntSpeedButtonZoomMinus, &QToolButton::clicked, this, [this] { TntSpeedButtonZoomMinusClick(); });
    connect(TntSpeedButtonZoomPlus, &QToolButton::clicked, this, [this] { TntSpeedButtonZoomPlusClick(); });
    connect(TntSpeedButtonPanToFit, &QToolButton::clicked, this, [this] { FitToWindow(); });
    connect(TntSpeedButton83, &QToolButton::clicked, this, [this] { SetDrawModeButton(kDrawFilled); });
    connect(TntSpeedButtonDrawMode183, &QToolButton::clicked, this, [this] { SetDrawModeButton(kDrawFilledOutline); });
    connect(TntSpeedButtonDrawMode141, &QToolButton::clicked, this, [this] { SetDrawModeButton(kDrawOutline); });
    connect(TntSpeedButtonSelectGerber, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectGerberClick(); });
    connect(TntSpeedButtonAllLayers, &QToolButton::clicked, this, [this] { TntSpeedButtonAllLayersClick(); });
    connect(TntSpeedButtonExcludeSelected, &QToolButton::clicked, this,
            [this] { TntSpeedButtonExcludeSelectedClick(); });
    connect(TntSpeedButtonUndo, &QToolButton::clicked, this, [this] { TntSpeedButtonUndoClick(); });
    connect(TntSpeedButtonPrint, &QToolButton::clicked, this, [this] { TntSpeedButtonPrintClick(); });
    connect(ComboBoxZoom, &QComboBox::textActivated, this, [this](const QString&) { ApplyZoomText(); });
    connect(ComboBoxZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { ApplyZoomText(); });
    // textEdited comes only from the user's typing, not from setEditText, so the text that
    // ApplyZoomText writes back does not call it again. A closing percent sign applies the zoom
    // without Enter.
    connect(ComboBoxZoom->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.endsWith('%')) ApplyZoomText();
    });
    // ScrollBy takes a difference: a bar moved to 120 while the offset is -100 gives -120 + 100 =
    // -20. Changes made by the program itself are skipped through settingBars_.
    connect(ScrollBarHorz, &QScrollBar::valueChanged, this, [this](int value) {
        if (!settingBars_) ScrollBy(static_cast<int>(-value - offsetX_), 0);
    });
    connect(ScrollBarVert, &QScrollBar::valueChanged, this, [this](int value) {
        if (!settingBars_) ScrollBy(0, static_cast<int>(-value - offsetY_));
    });
    // eventFilter serves both objects: the zoom text for its loss of focus, the window itself for
    // keys and the wheel.
    ComboBoxZoom->lineEdit()->installEventFilter(this);
    installEventFilter(this);
}

// The parent owns the window through Qt, so the caller must not delete it as well once the parent
// is gone. A parent without a layout gets one without margins, so the window fills it; without a
// parent the result is null.
TFormPaintView* CreatePaintView(QWidget* parent, StatusPanelWriter status, int firstPanel) {
    if (!parent) return nullptr;
    auto* view = new TFormPaintView(parent, std::move(status), firstPanel);
    if (!parent->layout()) {
        auto* fill = new QVBoxLayout(parent);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(view);
    parent->setAutoFillBackground(false);
    view->show();
    return view;
}

TFormPaintView* CreatePaintViewWide(QWidget* parent, StatusPanelWriter status, int firstPanel) {
    return CreatePaintView(parent, std::move(status), firstPanel);
}

QWidget* TFormPaintView::PaintBox() const {
    return paintBox_;
}

const QImage& TFormPaintView::Frame() const {
    return paintBox_->frame;
}

// ---- layers -----------------------------------------------------------------------

void TFormPaintView::ClearViews() {
    // Only the pointers are dropped; the views themselves are not deleted.
    slots_.fill(Slot{});
    count_ = 0;
    RecomputeBounds();
    UpdateButtons();
}

// The window keeps the bare pointer, so a view has to be removed here before its owner deletes it.
// A null view or a full list is refused and changes nothing.
bool TFormPaintView::AddView(TGerberView* view, PreviewColour colour) {
    if (!view || count_ >= kMaxViews) return false;
    slots_[static_cast<size_t>(count_++)] = Slot{view, colour};
    RecomputeBounds();
    UpdateButtons();
    return true;
}

void TFormPaintView::RemoveView(TGerberView* view) {
    for (int i = 0; i < count_; ++i) {
        if (slots_[static_cast<size_t>(i)].view != view) continue;
        // Closes the gap, because the loops over the layers rely on the used slots being 0 to
        // count_ - 1. The freed last slot is then emptied.
        for (int k = i; k + 1 < count_; ++k) slots_[static_cast<size_t>(k)] = slots_[static_cast<size_t>(k + 1)];
        slots_[static_cast<size_t>(--count_)] = Slot{};
        if (selected_ >= count_) selected_ = -1;
        RecomputeBounds();
        UpdateButtons();
        return;
    }
}

int TFormPaintView::FindView(const char* path) const {
    if (!path) return -1;
    // The path must match exactly; of several equal ones the first counts.
    for (int i = 0; i < count_; ++i)
        if (slots_[static_cast<size_t>(i)].view->Path() == path) return i;
    return -1;
}

void TFormPaintView::SetSelectedView(int index) {
    selected_ = index;
    UpdateButtons();
}

TGerberView* TFormPaintView::View(int index) const {
    return index >= 0 && index < count_ ? slots_[static_cast<size_t>(index)].view : nullptr;
}

PreviewColour TFormPaintView::ViewColour(int index) const {
    return index >= 0 && index < count_ ? slots_[static_cast<size_t>(index)].colour : PreviewColour{};
}

// Compares the name after cutting it to 260 bytes, and returns true only when the stored name
// changed.
bool TFormPaintView::SetFileName(const std::string& path) {
    const std::string stored = path.substr(0, 260);
    if (stored == fileName_) return false;
    fileName_ = stored;
    return true;
}

bool TFormPaintView::IsEdited() const {
    for (int i = 0; i < count_; ++i)
        if (slots_[static_cast<size_t>(i)].view->History().HasEditHistory()) return true;
    return false;
}

void TFormPaintView::ResetEdited() {
    for (int i = 0; i < count_; ++i) slots_[static_cast<size_t>(i)].view->History().ResetEditHistoryCount();
}

// ---- buttons --------------------------------------------------------------------

void TFormPaintView::SetDrawModeButton(uint32_t mode) {
    if (mode != drawMode_) {
        drawMode_ = mode;
        Repaint();
    }
    // Needed even when the mode stays: a click toggles a checkable button, so clicking the active
    // mode would otherwise leave it unchecked.
    UpdateButtons();
}

// Sets the buttons and the cursor from the window's fields, so call it after changing the mode,
// the selection or the layers. setChecked does not emit clicked, so the click handlers are not
// called from here.
void TFormPaintView::UpdateButtons() {
    TntSpeedButton83->setChecked(drawMode_ == kDrawFilled);
    TntSpeedButtonDrawMode183->setChecked(drawMode_ == kDrawFilledOutline);
    TntSpeedButtonDrawMode141->setChecked(drawMode_ == kDrawOutline);
    QToolButton* const regionButtons[] = {TntSpeedButtonSelectGerber, TntSpeedButtonAllLayers,
                                          TntSpeedButtonExcludeSelected, TntSpeedButtonUndo};
    if (firstPanel_ == kCamImportFirstPanel) {
        for (QToolButton* button : regionButtons) button->setVisible(false);
        TntSpeedButtonSelectGerber->setEnabled(false);
    } else {
        // Without layers there is nothing to delete from, so region mode ends.
        if (count_ == 0) regionMode_ = false;
        for (QToolButton* button : regionButtons) button->setVisible(true);
        TntSpeedButtonSelectGerber->setChecked(regionMode_);
        TntSpeedButtonSelectGerber->setEnabled(selected_ >= 0 && selected_ < kMaxViews && count_ > 0);
        TntSpeedButtonAllLayers->setChecked(allLayers_);
        TntSpeedButtonAllLayers->setEnabled(regionMode_);
        TntSpeedButtonExcludeSelected->setChecked(excludeSelected_);
        TntSpeedButtonExcludeSelected->setEnabled(regionMode_);
        int steps = 0;
        // Counts the undo steps of the layers in scope only, since Undo reaches no others.
        ForScope([&](TGerberView& view) { steps += view.History().StepCount(); });
        TntSpeedButtonUndo->setEnabled(steps > 0);
    }
    if (regionMode_)
        paintBox_->setCursor(excludeSelected_ ? Qt::PointingHandCursor : Qt::CrossCursor);
    else
        paintBox_->setCursor(Qt::OpenHandCursor);
}

// ---- region delete ----------------------------------------------------------------

template <typename Visit>
int TFormPaintView::ForScope(Visit visit) {
    // The scope is each layer with allLayers_ on, otherwise the selected one; with neither it is
    // empty. Layers without a vector are passed over, so a visitor may dereference Vector(). The
    // returned count tells callers whether a repaint is due.
    if (selected_ < 0 && !allLayers_) return 0;
    int visited = 0;
    for (int i = 0; i < count_; ++i) {
        if (!allLayers_ && i != selected_) continue;
        TGerberView* view = slots_[static_cast<size_t>(i)].view;
        if (!view || !view->Vector()) continue;
        visit(*view);
        ++visited;
    }
    return visited;
}

// Called when region mode or the scope switches: Undo takes one step from each layer in scope, and
// steps recorded under another scope would no longer belong together.
void TFormPaintView::ClearAllUndo() {
    for (int i = 0; i < count_; ++i) slots_[static_cast<size_t>(i)].view->History().ClearEditHistory();
}

void TFormPaintView::TntSpeedButtonSelectGerberClick() {
    // Qt has toggled the button before clicked arrives, so isChecked is already the new state.
    regionMode_ = TntSpeedButtonSelectGerber->isChecked();
    ClearAllUndo();
    UpdateButtons();
}

void TFormPaintView::TntSpeedButtonAllLayersClick() {
    allLayers_ = TntSpeedButtonAllLayers->isChecked();
    ClearAllUndo();
    UpdateButtons();
}

void TFormPaintView::TntSpeedButtonExcludeSelectedClick() {
    // The scope stays the same here, so the undo steps are kept.
    excludeSelected_ = TntSpeedButtonExcludeSelected->isChecked();
    UpdateButtons();
}

void TFormPaintView::TntSpeedButtonUndoClick() {
    // A drill layer also hands over its drill data, so that vector and holes go back together;
    // other layers pass null.
    const int taken = ForScope([](TGerberView& view) {
        view.History().UndoRegionDelete(*view.Vector(), view.IsDrillLayer() ? view.Drill() : nullptr);
    });
    if (taken > 0) Repaint();
    UpdateButtons();
}

// ---- mouse ------------------------------------------------------------------------

void TFormPaintView::PixelToBoard(double px, double py, double* x, double* y) const {
    // With offset -100, 10 dots per pixel, minX 500 and 1000 dots per inch, pixel 50 is (150 x 10
    // + 500) / 1000 = 2 inches. Y is negated because pixels count downwards.
    const double dpi = record_.ViewResolution;
    *x = ((px - offsetX_) * Scale() + bounds_.minX) / dpi;
    *y = -((py - offsetY_) * Scale() + bounds_.minY) / dpi;
}

void TFormPaintView::SetReferencePoint(double xInch, double yInch) {
    refX_ = xInch;
    // The deltas of the read-out are measured from this point, so it is rewritten at once.
    refY_ = yInch;
    UpdateStatus();
}

void TFormPaintView::TakeReferencePoint() {
    double x, y;
    PixelToBoard(cursor_.x(), cursor_.y(), &x, &y);
    SetReferencePoint(x, y);
}

void TFormPaintView::UpdateStatus() {
    if (!status_) return;
    double x, y;
    PixelToBoard(cursor_.x(), cursor_.y(), &x, &y);
    // The third panel repeats the delta in the unit that is not chosen, so both units can be read
    // together.
    const double dx = x - refX_, dy = y - refY_;
    const bool mm = WriterGlobals.Programs.DisplayMillimetres;
    status_(firstPanel_, PositionText(x, y, mm));
    status_(firstPanel_ + 1, DeltaText(dx, dy, mm));
    status_(firstPanel_ + 2, DeltaText(dx, dy, !mm));
}

// The right button sets the reference point. The left one starts a region drag in region mode and
// otherwise a pan; both run on through MouseMove until MouseRelease.
void TFormPaintView::MousePress(QMouseEvent* event) {
    if (closing_) return;
    cursor_ = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        TakeReferencePoint();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (regionMode_) {
        dragStart_ = cursor_;
        dragging_ = true;
        // No rectangle is on screen yet, so the first move has no old one to deal with.
        rubberShown_ = false;
        return;
    }
    panning_ = true;
    panLast_ = event->globalPosition().toPoint();
    paintBox_->setCursor(Qt::ClosedHandCursor);
}

void TFormPaintView::MouseMove(QMouseEvent* event) {
    if (closing_) return;
    cursor_ = event->position().toPoint();
    UpdateStatus();
    if (dragging_) {
        // Has to happen while rubber_ still holds the old rectangle, since the drawing call gets
        // no argument.
        if (rubberShown_) DrawRubberRectangle();
        rubber_ = QRect(dragStart_, cursor_).normalized();
        DrawRubberRectangle();
        rubberShown_ = true;
        double x1, y1, x2, y2;
        // Board Y runs against pixel Y, so the top corner gives y1 as the larger value.
        PixelToBoard(rubber_.left(), rubber_.top(), &x1, &y1);
        PixelToBoard(rubber_.right(), rubber_.bottom(), &x2, &y2);
        const ViewRectangle area{x1, y1, x2, y2};
        // The hit test is repeated on each move, so the marks follow the rectangle while it is
        // dragged. MouseRelease then records the result.
        ForScope([&](TGerberView& view) {
            if (view.IsDrillLayer())
                HitTestViewHoles(*view.Drill(), view.Vector(), area, excludeSelected_);
            else
                HitTestView(*view.Vector(), area, excludeSelected_);
        });
        paintBox_->update();
        return;
    }
    if (panning_) {
        const QPoint now = event->globalPosition().toPoint();
        const QPoint moved = now - panLast_;
        const double oldX = offsetX_, oldY = offsetY_;
        const int pageW = paintBox_->width(), pageH = paintBox_->height();
        // Keeps the content's edges from entering the box: 1000 pixels of content in a box of 400
        // allow -600 to 0. Content smaller than the box stays at 0.
        const double newX = std::clamp(offsetX_ + moved.x(), std::min(0.0, double(pageW - contentWidth_)), 0.0);
        const double newY = std::clamp(offsetY_ + moved.y(), std::min(0.0, double(pageH - contentHeight_)), 0.0);
        ScrollBy(static_cast<int>(newX - oldX), static_cast<int>(newY - oldY));
        // An axis held at its limit keeps its old start point. After dragging 30 pixels past the
        // edge, the pointer must come back those 30 before the picture moves again.
        if (newX != oldX) panLast_.setX(now.x());
        if (newY != oldY) panLast_.setY(now.y());
    }
}

void TFormPaintView::MouseRelease(QMouseEvent* event) {
    if (closing_) return;
    cursor_ = event->position().toPoint();
    if (panning_ && event->button() == Qt::LeftButton) {
        panning_ = false;
        // Brings back the open hand in place of the closed one set by MousePress.
        UpdateButtons();
    }
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    if (rubberShown_) DrawRubberRectangle();
    rubberShown_ = false;
    // Records one undo step on each layer in scope, matching the one step that Undo takes from
    // each.
    const int pushed = ForScope([](TGerberView& view) {
        view.History().PushRegionDelete(*view.Vector(), view.IsDrillLayer() ? view.Drill() : nullptr);
    });
    if (pushed > 0) Repaint();
    paintBox_->update();
    dragging_ = false;
    UpdateButtons();
}

bool TFormPaintView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Must come before the return below, which would swallow the keys typed into the zoom box.
        if (watched == ComboBoxZoom->lineEdit()) return false;
        if (key->key() == Qt::Key_Space) TakeReferencePoint();
        // Other keys stop here; space alone has an effect, taking the point under the cursor as
        // reference.
        return true;
    }
    if (event->type() == QEvent::FocusOut && watched == ComboBoxZoom->lineEdit()) {
        // Text typed but not applied is replaced by the zoom actually in force.
        ComboBoxZoom->setEditText(QString::asprintf("%5.f%%", Zoom()));
        return false;
    }
    if (event->type() == QEvent::Wheel && watched == this) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The wheel position is relative to the window, while WheelZoom expects picture pixels.
        // Over the tool bar or scroll bars the wheel does not zoom, but an event that reaches the
        // window is still consumed.
        const QPoint at = paintBox_->mapFrom(this, wheel->position().toPoint());
        if (paintBox_->rect().contains(at)) WheelZoom(wheel->angleDelta().y(), at);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Lets the user drag a rectangle over a picture of the current layer to delete the elements it
 * hits, and undo that. The nested picture widget turns mouse events into view points and passes
 * them to MarkDrag during the drag and to EndDrag on release; both, like undo, reach the layers
 * through ForTargetLayers. Each slot has its own delete history, and the Undo button is refreshed
 * after the histories change here.
 */
#include "app/boarddraw/qt/TFormPaintView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/GerberShape.h"

// The picture: the current layer's element points (marked ones red) and the
// rectangle while it is dragged.
class TFormPaintView::Picture : public QWidget {
public:
    explicit Picture(TFormPaintView& view) : QWidget(&view), view_(view) {
        setObjectName("PaintBox1");
        setMinimumSize(400, 300);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A drag can start only while the region button is down; the move and release handlers
        // rely on dragging_ alone.
        if (event->button() != Qt::LeftButton || !view_.deleteRegion_->isChecked()) return;
        dragging_ = true;
        from_ = to_ = event->position();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_) return;
        to_ = event->position();
        view_.MarkDrag(view_.PixelToView(from_), view_.PixelToView(to_));
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_ || event->button() != Qt::LeftButton) return;
        dragging_ = false;
        to_ = event->position();
        // Marked once more with the final point, before EndDrag, so the deletion matches where the
        // button was released. A click without any move is thus marked here for the first time,
        // with a rectangle of no size.
        view_.MarkDrag(view_.PixelToView(from_), view_.PixelToView(to_));
        view_.EndDrag();
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // The index is used unchecked, so current_ has to lie between 0 and kLayers - 1.
        const Slot& slot = view_.slots_[static_cast<size_t>(view_.current_)];
        const Tarray* list = slot.layer ? slot.layer->ArrayVectorInfo : nullptr;
        for (int i = 0; list && i < list->Count(); ++i) {
            GerberShape e;
            if (!list->GetAt(i, &e)) break;
            const double r = slot.layer->Resolution;
            painter.setPen(e.deleted ? Qt::red : Qt::green);
            // The inverse of PixelToView, with stored units divided by the resolution to get
            // inches. The stored Y runs opposite to view Y, hence the plus sign: with origin Y 2,
            // scale 100 and e.b / r = -0.5, the point lands on pixel row 150, which PixelToView
            // turns back into 0.5.
            painter.drawPoint(QPointF((e.a / r - view_.ViewOrigin.x()) * view_.ViewScale,
                                      (view_.ViewOrigin.y() + e.b / r) * view_.ViewScale));
        }
        if (dragging_) {
            painter.setPen(Qt::white);
            // Normalized because a drag to the left or upwards gives a negative width or height.
            painter.drawRect(QRectF(from_, to_).normalized());
        }
    }

private:
    TFormPaintView& view_;
    bool dragging_ = false;
    QPointF from_, to_;
};

namespace {

QToolButton* AddButton(QWidget* owner, QHBoxLayout* row, const char* name, const char* text, bool checkable) {
    auto* button = new QToolButton(owner);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(text);
    button->setCheckable(checkable);
    row->addWidget(button);
    return button;
}

}  // namespace

TFormPaintView::TFormPaintView(QWidget* parent) : QDialog(parent) {
    setObjectName("TFormPaintView");
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    deleteRegion_ = AddButton(this, row, "SpeedButtonDeleteRegion", "Delete gerber region", true);
    exclude_ = AddButton(this, row, "SpeedButtonExclude", "Exclude selected", true);
    allLayers_ = AddButton(this, row, "SpeedButtonAllLayers", "All layers", true);
    undo_ = AddButton(this, row, "SpeedButtonUndo", "Undo", false);
    row->addStretch();
    picture_ = new Picture(*this);
    column->addWidget(picture_, 1);
    // clicked fires on user clicks and not on setChecked, so checking a button from code leaves
    // the histories alone. The exclude button needs no handler, as MarkDrag reads its state each
    // time.
    connect(deleteRegion_, &QToolButton::clicked, this, [this] { SpeedButtonDeleteRegionClick(); });
    connect(allLayers_, &QToolButton::clicked, this, [this] { SpeedButtonAllLayersClick(); });
    connect(undo_, &QToolButton::clicked, this, [this] { SpeedButtonUndoClick(); });
    // Reads allLayers_ and undo_, so it must follow the creation of the buttons.
    UpdateUndoButton();
}

TFormPaintView::~TFormPaintView() = default;

// An index out of range is ignored. The history is dropped because its steps were recorded against
// the layer being replaced.
void TFormPaintView::SetLayer(int index, CNCVector* layer, TDrill* drill) {
    if (index < 0 || index >= kLayers) return;
    Slot& slot = slots_[static_cast<size_t>(index)];
    slot.layer = layer;
    slot.drill = drill;
    slot.history.ClearEditHistory();
    UpdateUndoButton();
}

// Pixel Y grows downwards and view Y upwards, so Y is subtracted. With origin (1, 2) and scale
// 100, pixel (50, 150) becomes (1.5, 0.5). ViewScale must not be zero.
QPointF TFormPaintView::PixelToView(QPointF pixel) const {
    return {ViewOrigin.x() + pixel.x() / ViewScale, ViewOrigin.y() - pixel.y() / ViewScale};
}

template <typename Visit>
int TFormPaintView::ForTargetLayers(Visit visit) {
    // Counts the slots visited, whatever the visit achieved; slots without a layer are skipped, so
    // visitors may dereference slot.layer.
    int handled = 0;
    for (int i = 0; i < kLayers; ++i) {
        if (!allLayers_->isChecked() && i != current_) continue;
        Slot& slot = slots_[static_cast<size_t>(i)];
        if (!slot.layer) continue;
        visit(slot);
        ++handled;
    }
    return handled;
}

void TFormPaintView::MarkDrag(QPointF from, QPointF to) {
    // The corners stay in drag order, from the press point to the present one, and are not sorted
    // here.
    const ViewRectangle rectangle{from.x(), from.y(), to.x(), to.y()};
    const bool exclude = exclude_->isChecked();
    ForTargetLayers([&](Slot& slot) {
        if (slot.drill)
            HitTestViewHoles(*slot.drill, slot.layer, rectangle, exclude);
        else
            HitTestView(*slot.layer, rectangle, exclude);
    });
}

void TFormPaintView::EndDrag() {
    ForTargetLayers([](Slot& slot) { slot.history.PushRegionDelete(*slot.layer, slot.drill); });
    UpdateUndoButton();
}

void TFormPaintView::SpeedButtonUndoClick() {
    // A positive count means that some target layer was there to act on, not that a step was
    // undone; the repaint is harmless in that case.
    if (ForTargetLayers([](Slot& slot) { slot.history.UndoRegionDelete(*slot.layer, slot.drill); }) > 0)
        picture_->update();
    UpdateUndoButton();
}

void TFormPaintView::SpeedButtonDeleteRegionClick() {
    ClearAllHistories();
}

void TFormPaintView::SpeedButtonAllLayersClick() {
    ClearAllHistories();
}

// Covers all slots, not just the target layers. A drag under "All layers" adds to several
// histories, and after a switch of that button an undo would reach a different set of layers.
void TFormPaintView::ClearAllHistories() {
    for (Slot& slot : slots_) slot.history.ClearEditHistory();
    UpdateUndoButton();
}

void TFormPaintView::UpdateUndoButton() {
    bool any = false;
    for (int i = 0; i < kLayers; ++i) {
        // The same choice of layers as in ForTargetLayers, so the button is enabled when one of
        // the layers an undo would act on has a step.
        if (!allLayers_->isChecked() && i != current_) continue;
        any = any || slots_[static_cast<size_t>(i)].history.StepCount() > 0;
    }
    undo_->setEnabled(any);
}

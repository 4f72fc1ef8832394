// Screen rotation and touch gestures of the main window: the orientation
// command with the jog buttons placed from their start-up cells, scrolling
// by a screen delta, and Qt's pinch and pan gestures turned into plain
// records for ProcessGesture (ScreenGestures).

#include <QGestureEvent>
#include <QGridLayout>
#include <QPanGesture>
#include <QPinchGesture>
#include <QScrollBar>
#include <QToolButton>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/DebugLog.h"
#include "app/core/qt/InfoTips.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ScreenGestures.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"

namespace {

// Which home cell each jog button (X-, X+, Y-, Y+) takes per orientation.
constexpr int kJogCell[4][4] = {
    {0, 1, 2, 3},
    {2, 3, 1, 0},
    {1, 0, 3, 2},
    {3, 2, 0, 1},
};

// Turns the canvas's gesture events into records for the window.
class GestureFilter : public QObject {
public:
    // The window is the filter's QObject parent, so it deletes the filter; nothing else has to
    // keep the pointer.
    explicit GestureFilter(TFormCNC* window) : QObject(window), window_(window) {}

protected:
    // Events other than gestures take the normal path. A gesture event may carry a pinch and a pan
    // at once, so both are looked up and each becomes its own record.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Gesture) return QObject::eventFilter(watched, event);
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* canvas = static_cast<QWidget*>(watched);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            const QPoint at = window_->mapFromGlobal(canvas->mapToGlobal(pinch->centerPoint().toPoint()));
            const bool begin = pinch->state() == Qt::GestureStarted;
            // The total scale stands for the finger distance (100 at the start).
            window_->ProcessGesture({kGestureZoom, begin, at.x(), at.y(), 100 * pinch->totalScaleFactor(), 0});
            // The start sends a rotate record even without any turn, so that ProcessGesture sees a
            // begin for the rotation as well as for the zoom. Later events send one only once the
            // angle has changed during this pinch. The angle is the total since the start, with
            // its sign turned round.
            if (pinch->totalChangeFlags() & QPinchGesture::RotationAngleChanged || begin)
                window_->ProcessGesture({kGestureRotate, begin, at.x(), at.y(), 0, -pinch->totalRotationAngle()});
            gestures->accept(pinch);
        }
        if (auto* pan = static_cast<QPanGesture*>(gestures->gesture(Qt::PanGesture))) {
            const QPoint at = window_->mapFromGlobal(QCursor::pos());
            const QPointF offset = pan->offset();
            const bool begin = pan->state() == Qt::GestureStarted;
            window_->ProcessGesture({kGesturePan, begin, at.x() + static_cast<int>(offset.x()),
                                     at.y() + static_cast<int>(offset.y()), 0, 0});
            gestures->accept(pan);
        }
        // Gesture events end here, handled or not; the canvas itself does not get them.
        return true;
    }

private:
    TFormCNC* window_;
};

}  // namespace

// Takes the cells the buttons occupy now as their home, so it has to run before ArrangeJogButtons
// first moves them; a later call would make the turned layout the home. Without a grid nothing is
// stored and ArrangeJogButtons does nothing.
void TFormCNC::StoreJogButtonPositions() {
    auto* grid =
        TntSpeedButtonJog[0] ? qobject_cast<QGridLayout*>(TntSpeedButtonJog[0]->parentWidget()->layout()) : nullptr;
    if (!grid) return;
    for (int b = 0; b < 4; ++b) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(TntSpeedButtonJog[b]), &row, &column, &rows, &columns);
        jogHome_[b][0] = row, jogHome_[b][1] = column;
    }
    jogHomeStored_ = true;
}

// Works from the stored home cells, not from the current ones, so repeated calls with the same
// rotation give the same layout.
void TFormCNC::ArrangeJogButtons() {
    if (!jogHomeStored_) return;
    auto* grid = qobject_cast<QGridLayout*>(TntSpeedButtonJog[0]->parentWidget()->layout());
    if (!grid) return;
    const int q = view_.rotation & 3;
    // All four buttons leave the grid before the first goes back, because they trade cells among
    // themselves.
    for (int b = 0; b < 4; ++b) grid->removeWidget(TntSpeedButtonJog[b]);
    for (int b = 0; b < 4; ++b) {
        // With rotation 1, button 0 (X-) reads kJogCell[1][0] = 2 and takes the home cell of Y-.
        const int* home = jogHome_[kJogCell[q][b]];
        grid->addWidget(TntSpeedButtonJog[b], home[0], home[1]);
    }
}

void TFormCNC::RefreshScreenRotation() {
    ArrangeJogButtons();
    UpdateUnitsLabel();
}

void TFormCNC::RotateScreen1Click() {
    SetRotation(view_.rotation + 1);
    // The setting takes the rotation read back from the view, as SetRotation left it, not the sum
    // passed in.
    ProgramMainSettings().screenRotationQuarterTurns = view_.rotation;
    if (!canvas_) return;
    ArrangeJogButtons();
    ShowInfoTip(13001, 500, " Screen Orientation: %3i\u00b0 ", view_.rotation * 90);
    UpdateUnitsLabel();
    InvalidateBoardView();
}

bool TFormCNC::ScrollViewBy(int dx, int dy) {
    // The bars are the screen's: each keeps its value within its range.
    const int h = ScrollBarHorz->value(), v = ScrollBarVert->value();
    ScrollBarHorz->setValue(h + dx);
    ScrollBarVert->setValue(v + dy);
    // The values are compared after the bars have limited them: a step of 50 with 20 left still
    // counts as moved, while a step against the end stop returns false and paints nothing.
    const bool moved = ScrollBarHorz->value() != h || ScrollBarVert->value() != v;
    if (moved) PaintPending();
    return moved;
}

bool TFormCNC::InitGestureSupport() {
    if (!canvas_) return false;
    // Qt delivers gesture events only for the kinds a widget has grabbed, so each kind the filter
    // reads needs its own call here.
    canvas_->grabGesture(Qt::PinchGesture);
    canvas_->grabGesture(Qt::PanGesture);
    canvas_->installEventFilter(new GestureFilter(this));
    return true;
}

// The free function of the same name decides what to do from the record, the state kept in
// gestureState_ and this context; the method only carries out the returned actions.
void TFormCNC::ProcessGesture(const GestureRecord& record) {
    const MainSettings& settings = ProgramMainSettings();
    GestureContext context;
    context.zoomPercent = GetZoomPercent(view_);
    context.hasSelection = CountSelected() > 0;
    context.orientation = view_.rotation;
    // Screen pixels per board inch: 1000 dots per inch at scale 10 give 100.
    context.pixelsPerInch = view_.dotsPerInch / view_.scale;
    context.angularStep = settings.angularGrig;
    context.stepDegrees = settings.angularGrigDeg;
    const GestureActions a = ::ProcessGesture(gestureState_, record, context);
    if (!a.log.empty()) DebugPrintf("%s", a.log.c_str());
    if (a.zoom) SetZoom(true, a.zoomPercent);
    if (a.moveItems) MoveSelectedItems({a.moveX, -a.moveY});  // the offset counts Y downwards
    if (a.scroll) ScrollViewBy(a.scrollX, a.scrollY);
    // Recorded before RotateSelection runs, so that the step precedes the change it belongs to.
    if (a.recordUndo) RecordEditStep(UndoOperation::kRotate);
    if (a.rotateItems) {
        gestureRotation_ = true;
        RotateSelection(a.rotateRadians);
        gestureRotation_ = false;
    }
    // A negative orientation means no change. For target 2, SetRotation gets 5 and the command
    // adds 1, making 6: a full turn beyond 2, hence the same orientation. Going through the
    // command also updates the setting, the jog buttons, the tip and the units label.
    if (a.orientation >= 0) {
        // The command adds the last quarter turn.
        SetRotation(a.orientation + 3);
        RotateScreen1Click();
    }
}

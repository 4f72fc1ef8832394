// The central line of double-sided boards and what goes symmetric to it:
// the objects pop-up's "Central Line" submenu ("Set" through the pop-up
// point, "Reset", "Insert Registration Pin(s)", "Insert Fiducial Mark(s)")
// and Ctrl+F5, which puts the line through the mouse cursor.  Pins and
// marks are inserted with "UseOrigin" off and the progress window quiet.

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ModalBrackets.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/CentralLine.h"
#include "app/mainwindow/ExportDialogs.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"

namespace {
// SetCentralLineOffset applies this limit, so it holds for the menu commands as well as for the
// mouse cursor: a point 4.2 inches from the unshifted line moves the line by 3.0 only, and the
// line then stops short of the point.
constexpr double kLargestCentralLineOffset = 3.0;  // inches either way
}  // namespace

double TFormCNC::CentralLineY() const {
    return GetDeskTop(view_, ProgramMainSettings().centralLineOffsetYInch);
}

// The stored setting and the global that the desk's drawing reads change together here, with
// opposite signs: an offset of 0.5 leaves CentralLineOffsetY at -0.5. The result is true even when
// the offset was clamped or did not change.
bool TFormCNC::SetCentralLineOffset(double offset) {
    offset = std::clamp(offset, -kLargestCentralLineOffset, kLargestCentralLineOffset);
    const double before = ProgramMainSettings().centralLineOffsetYInch;
    ProgramMainSettings().centralLineOffsetYInch = offset;
    // The desk's drawing reads the offset as set, before its negation.
    CentralLineOffsetY = -offset;
    // Compared after clamping, so asking for 5.0 while the line already stands at 3.0 redraws
    // nothing.
    if (offset != before) {
        // The desk frame is erased with the shapes it was drawn with and
        // drawn again with the moved line.
        if (overlays_.deskFrame.shown) {
            HideSelectionFrame();
            ShowSelectionFrame();
        }
        InvalidateBoardView();
        update();
    }
    return true;
}

// The offset is zeroed first because CentralLineY includes the current one; the new offset must be
// measured from the unshifted line, or the old shift would distort it.
void TFormCNC::PutCentralLineThrough(double boardY) {
    SetCentralLineOffset(0);
    SetCentralLineOffset(CentralLineOffsetThrough(CentralLineY(), boardY));
}

void TFormCNC::CentralLineSet1Click() {
    PutCentralLineThrough(input_.popupBoardY);
}

void TFormCNC::CentralLineReset1Click() {
    SetCentralLineOffset(0);
}

// Adds nothing to the object table: it turns the cursor's canvas position into board coordinates
// and moves the line to that height.
void TFormCNC::InsertPinAtCursor() {
    const QPoint cursor = GetCursorOnCanvas();
    double x = 0, y = 0;
    ScreenToBoard(cursor.x(), cursor.y(), x, y);
    PutCentralLineThrough(y);
}

int TFormCNC::InsertCentralLinePins(double x, double pointerY) {
    int made = 0;
    // The setting holds a diameter and InsertHole takes half of it, so 0.125 is passed as 0.0625.
    // A place where the insertion fails is left out of the count.
    for (double y : CentralLinePinPlaces(CentralLineY(), pointerY))
        if (InsertHole(ProgramMainSettings().fiducialHoleIn / 2, x, y)) ++made;
    return made;
}

// Marks and holes share one count, so two places where everything succeeds give 4. A failed mark
// does not stop the hole at the same place.
int TFormCNC::InsertCentralLineMarks(double x, double pointerY) {
    const std::vector<double> places = CentralLinePinPlaces(CentralLineY(), pointerY);
    int made = 0;
    for (double y : places)
        if (InsertSpecialObject(ProgramMainSettings().targetMvf, x, y)) ++made;
    for (double y : places)
        if (InsertHole(ProgramMainSettings().fiducialHoleIn / 2, x, y)) ++made;
    return made;
}

void TFormCNC::InsertCentralLineFiducialPin1Click() {
    DepthScope quiet(ProgressWindowSuppressDepth);
    OriginModeScope origin;
    if (!InsertionDialogs().pinHole) {
        StandInCall("TFormInsertHole");
        return;
    }
    // The dialog works on a copy, so cancelling leaves the stored diameter as it was.
    double diameter = ProgramMainSettings().fiducialHoleIn;
    EnterModal();
    ++MainHandlerDepth;
    const bool confirmed = InsertionDialogs().pinHole(this, diameter);
    --MainHandlerDepth;
    LeaveModal();
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // diameters.
    if (!confirmed || !(diameter > 0)) return;
    // Must be stored before the insertion, since InsertCentralLinePins reads the diameter from the
    // settings.
    ProgramMainSettings().fiducialHoleIn = diameter;
    if (InsertCentralLinePins(input_.popupBoardX, input_.popupBoardY) > 0) AfterTableChange();
}

void TFormCNC::InsertCentralLineFiducialMarks1Click() {
    DepthScope quiet(ProgressWindowSuppressDepth);
    OriginModeScope origin;
    const QPoint screen = canvas_ ? canvas_->mapToGlobal(QPoint(input_.popupX, input_.popupY)) : QPoint();
    // A point 16 pixels inside the window's lower right corner: an 800 by 600 window gives (784,
    // 584) before the mapping to the screen.
    const QPoint corner = mapToGlobal(QPoint(width() - 16, height() - 16));
    EnterModal();
    ++MainHandlerDepth;
    // Without a dialog the comma expression yields false, so nothing is inserted, and the modal
    // bracket and handler depth are still unwound below.
    const bool confirmed = InsertionDialogs().fiducialHole
                               ? InsertionDialogs().fiducialHole(this, screen.x(), screen.y(), corner.x(), corner.y())
                               : (StandInCall("ShowInsertFiducialHoleDialog"), false);
    --MainHandlerDepth;
    LeaveModal();
    if (confirmed && InsertCentralLineMarks(input_.popupBoardX, input_.popupBoardY) > 0) AfterTableChange();
}

void TFormCNC::CreateCentralLineMenu() {
    QMenu* menu = TntPopupMenuObjects->addMenu("Central Line");
    menu->setObjectName("CentralLineMenu");
    menu->menuAction()->setObjectName("CentralLine1");
    const std::pair<const char*, const char*> entries[] = {
        {"CentralLineSet1", "Set"},
        {"CentralLineReset1", "Reset"},
        {"InsertCentralLineFiducialPin1", "Insert Registration Pin(s)"},
        {"InsertCentralLineFiducialMarks1", "Insert Fiducial Mark(s)"},
    };
    // The object names are set before the connections because the handlers below find their
    // actions by name; a name changed in one place only would make findChild return null.
    for (auto [name, text] : entries) menu->addAction(text)->setObjectName(name);
    auto on = [this, menu](const char* name, auto handler) {
        connect(menu->findChild<QAction*>(name), &QAction::triggered, this, handler);
    };
    on("CentralLineSet1", [this] { CentralLineSet1Click(); });
    on("CentralLineReset1", [this] { CentralLineReset1Click(); });
    on("InsertCentralLineFiducialPin1", [this] { InsertCentralLineFiducialPin1Click(); });
    on("InsertCentralLineFiducialMarks1", [this] { InsertCentralLineFiducialMarks1Click(); });
    // Brought up to date at each opening, as both the mode and the offset can change in between.
    // The exact comparison with 0 works because Reset stores exactly 0.
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this, [this, menu] {
        const bool cam = !CncMode();
        menu->menuAction()->setVisible(cam);
        for (QAction* action : menu->actions()) action->setVisible(cam);
        menu->findChild<QAction*>("CentralLineReset1")->setEnabled(ProgramMainSettings().centralLineOffsetYInch != 0);
    });
}

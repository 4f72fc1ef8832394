// Turning and shifting the selection: the rotate dialog's command and the
// operations it calls through MainWindowSelection.h.

#include <QAction>

#include "app/core/ModalBrackets.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowSelection.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormRotate.h"
#include "app/objects/ObjectGlobals.h"

namespace {

// Carries a rotation or shift of the selection from the dialog to the object table. The free
// functions look up the main window and report false when there is none; its members do the work
// and redraw all object views once the operation has succeeded.
TFormCNC* MainWindow() {
    return qobject_cast<TFormCNC*>(MainWindowMessageTarget());
}

}  // namespace

bool RotateSelectedObjects(double angle) {
    TFormCNC* window = MainWindow();
    return window && window->RotateSelection(angle);
}

bool MoveSelectedObjects(BoardOffset offset) {
    TFormCNC* window = MainWindow();
    return window && window->MoveSelectedItems(offset);
}

void TFormCNC::RotateSelectedObjects1Click() {
    ++MainHandlerDepth;
    auto* dialog = new TFormRotate(this);
    dialog->exec();
    MarkJobChanged();
    --MainHandlerDepth;
}

bool TFormCNC::RotateSelection(double angle) {
    double centreY = 0, centreX = 0;
    if (!SelectionRotationCentre(centreY, centreX)) return false;
    if (!RotateSelectedItems(centreY, centreX, angle, &CurrentViewRecord)) return false;
    UpdateAllObjectViews();
    return true;
}

bool TFormCNC::MoveSelectedItems(BoardOffset offset) {
    MarkJobChanged();
    // The leading :: selects the free function of the same name; without it the call would name
    // this one-argument member and not compile.
    if (!::MoveSelectedItems(offset, view_.dotsPerInch)) return false;
    UpdateAllObjectViews();
    return true;
}

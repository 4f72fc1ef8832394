// DataMatrix and QR codes on the board: the objects pop-up's "Insert" >
// "DataMatrix" and "QR code".  The code form writes the code's Gerber layer
// and drill file; the window imports them as top and/or bottom copper and
// drill, centred on the pointer, optionally with a rub-out region over each
// copper item, turned by the form's rotation about the pointer, and keeps
// the form's settings per code type for the next insertion.

#include <QAction>
#include <QMenu>
#include <cmath>

#include "app/core/ModalBrackets.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/CodeInsertion.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {
// Both menu clicks end in InsertDataMatrixQr, which runs the form, imports the files it names,
// adds rub-out regions, turns the result and then stores the settings. That order matters: the
// regions are measured on the unturned items, and the turn needs the placement handed to the
// import. Board points are inches with y growing upwards, while placements are dots with y growing
// downwards, so the code converts between them.
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Takes degrees and turns either the whole group or, without one, the single item. The centre is
// passed as y before x. A rotation of 0 returns false without any redraw.
bool TFormCNC::RotateInsertedObjects(const ImportPlacement& placement) {
    if (placement.rotation == 0) return false;
    const double theta = placement.rotation * kPi / 180.0;
    if (placement.group) {
        placement.group->Rotate(placement.y, placement.x, theta);
    } else if (placement.item) {
        // The single item gets the current view before it is turned; the group branch has no such
        // step.
        placement.item->UpdateView(&CurrentViewRecord);
        placement.item->RotateAbout(placement.y, placement.x, theta);
    }
    UpdateAllObjectViews();
    InvalidateBoardView();
    return true;
}

// With existing set, its settings and, if it has one, its point replace the stored slot and the
// pop-up position. It gets the confirmed request back even if the import then fails, and the slot
// stays untouched.
bool TFormCNC::InsertDataMatrixQr(int kind, DataMatrixQrRequest* existing) {
    if (ObjectCount > kCodeInsertItemLimit - 1) return false;
    OriginModeScope origin;
    DataMatrixQrRequest request;
    double px = input_.popupBoardX, py = input_.popupBoardY;
    if (existing) {
        request = *existing;
        request.Regenerate = true;
        if (existing->hasPoint) px = existing->pointX, py = existing->pointY;
    } else {
        request.Settings = DataMatrixQrSlot(kind);
        request.Settings.Mode = kind;
        request.Regenerate = false;
    }
    if (!InsertionDialogs().code) {
        StandInCall("ShowDataMatrixQrDialog");
        return false;
    }
    ++MainHandlerDepth;
    const bool confirmed = InsertionDialogs().code(this, request);
    --MainHandlerDepth;
    if (!confirmed) return false;
    if (existing) *existing = request;

    const DataMatrixQrSettings& s = request.Settings;
    LayerImportRequest import;
    if (s.Gerber && s.TopLayer) import.topCopper = request.GerberPath;
    if (s.Gerber && s.BottomLayer) import.bottomCopper = request.GerberPath;
    if (s.Excellon) import.drills[0] = request.ExcellonPath;
    // Leaves before the undo step is recorded, so a form with no output selected adds no empty
    // step.
    if (import.topCopper.empty() && import.bottomCopper.empty() && import.drills[0].empty()) return false;
    RecordEditStep(UndoOperation::kInsertPad);
    ImportPlacement placement;
    import.placement = &placement;
    // Items from this index on are taken as the new ones, so the rub-out loop leaves older items
    // alone.
    const int before = ObjectCount;
    if (!ImportCentredOn(import, px, py)) return false;

    const double dpi = view_.dotsPerInch;
    if (s.AddRubout)
        for (int i = before; i < ObjectCount; ++i) {
            CNCObj* item = ObjectTable[i];
            double x0, y0, x1, y1;
            if (!item->Layer() || !item->Layer()->CopperGerber() || !item->ComputeExtent(x0, y0, x1, y1, false))
                continue;
            item->AddRuboutRegion({x0 / dpi, y0 / dpi, x1 / dpi, y1 / dpi});
        }
    // Example: at 100 dots per inch on a desk 12 inches high, the point (3, 2) becomes x 300, y
    // 1000.
    placement.x = px * dpi;
    placement.y = (view_.deskHeightIn - py) * dpi;
    // The form's angle is in radians and the placement's in degrees: pi/2 becomes 90 here and is
    // turned back in RotateInsertedObjects.
    placement.rotation = s.Rotate * 180 / kPi;
    RotateInsertedObjects(placement);
    if (!existing) {
        DataMatrixQrSettings& slot = DataMatrixQrSlot(kind);
        // The count comes from the slot, since the assignment below overwrites it with the form's
        // copy.
        const int32_t count = slot.InsertCount + 1;
        slot = s;
        slot.InsertCount = count;
    }
    AfterTableChange();
    return true;
}

void TFormCNC::DataMatrix1Click() {
    DepthScope quiet(ProgressWindowSuppressDepth);
    InsertDataMatrixQr(kCodeDataMatrix, nullptr);
}

void TFormCNC::QRcode1Click() {
    DepthScope quiet(ProgressWindowSuppressDepth);
    InsertDataMatrixQr(kCodeQr, nullptr);
}

void TFormCNC::CreateCodeMenuItems() {
    QMenu* menu = TntPopupMenuObjects->addMenu("Insert");
    menu->setObjectName("InsertMenu");
    menu->menuAction()->setObjectName("Insert1");
    QAction* dataMatrix = menu->addAction("DataMatrix");
    dataMatrix->setObjectName("DataMatrix1");
    QAction* qr = menu->addAction("QR code");
    qr->setObjectName("QRcode1");
    connect(dataMatrix, &QAction::triggered, this, [this] { DataMatrix1Click(); });
    connect(qr, &QAction::triggered, this, [this] { QRcode1Click(); });
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this, [dataMatrix, qr] {
        // Uses the same limit as InsertDataMatrixQr, checked afresh at each opening of the menu.
        for (QAction* action : {dataMatrix, qr}) action->setEnabled(ObjectCount < kCodeInsertItemLimit);
    });
}

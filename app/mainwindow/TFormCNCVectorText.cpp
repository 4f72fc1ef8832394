// Vector text on the board: the objects pop-up's "Vector Text" opens the
// text editor for a new program in the work folder and places the item it
// wrote at the pop-up point; AddVectorFileObject makes a board item from
// any vector program.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/UniqueNames.h"
#include "app/core/WorkFolder.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/PncLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {
constexpr int kPathBytes = 4096;
constexpr double kNoVectorPoint = -1.2345e23;
constexpr int32_t kVectorTextKind = 8;
}  // namespace

std::unique_ptr<CNCObj> TFormCNC::MakeVectorProgramItem(const std::string& path, int side) {
    std::string error;
    std::unique_ptr<TPNCClass> program = ReadPncProgram(path, &error);
    if (!program) {
        DebugPrintf("Vector program %s\r\n", error.c_str());
        return nullptr;
    }
    auto item = std::make_unique<CNCObj>();
    item->SetLayer(side);
    if (!item->ImportVectorText(std::make_unique<PncLayerSource>(path, nullptr), true, 0, 0) ||
        !item->Layer()->CopperLayer())
        return nullptr;
    // The program's extents are the item's size (inches).
    item->textMinX = program->MinX;
    item->textMaxX = program->MaxX;
    item->textMinY = program->MinY;
    item->textMaxY = program->MaxY;
    item->Layer()->CopperLayer()->PncProgram = std::move(program);
    item->SetKind(kVectorTextKind);
    item->UpdateView(nullptr);
    return item;
}

CNCObj* TFormCNC::AddVectorFileObject(const std::string& file, int side, double x, double y) {
    std::unique_ptr<CNCObj> item = MakeVectorProgramItem(file, side);
    if (!item) return nullptr;
    const double dpi = view_.dotsPerInch;
    double px = 0, py = 0;
    if (x != kNoVectorPoint && y != kNoVectorPoint) {
        // The text's top left corner at the point.
        px = x * dpi;
        py = (view_.deskHeightIn - y) * dpi;
        ClampToNonNegative(px, py);
    } else {
        ::FitToDesk(view_, item->GetViewWidthDots(), item->GetViewHeightDots(), px, py);
    }
    item->SetPosition(false, py, px);
    if (!AddObjectToTable(item.get())) return nullptr;
    CNCObj* made = item.release();
    AfterTableChange();
    return made;
}

bool TFormCNC::InsertVectorText(const char16_t* text, double x, double y) {
    if (!InsertionDialogs().vectorText) {
        StandInCall("ShowVectorTextDialog");
        return false;
    }
    OriginModeScope origin;
    char name[64], path[kPathBytes];
    if (!MakeUniqueName("VTxt", name, sizeof name, ".PNC") || !MakeTempFilePath(path, sizeof path, name))
        return false;
    ++MainHandlerDepth;
    const bool accepted = InsertionDialogs().vectorText(this, path, nullptr, text);
    --MainHandlerDepth;
    if (!accepted) return false;
    RecordEditStep(kUndoInsertVectorText);
    return AddVectorFileObject(path, 0, x, y) != nullptr;
}

void TFormCNC::VectorText1Click() {
    InsertVectorText(nullptr, input_.popupBoardX, input_.popupBoardY);
}

void TFormCNC::CreateVectorTextMenuItem() {
    QAction* action = TntPopupMenuObjects->addAction("Vector Text");
    action->setObjectName("VectorText1");
    connect(action, &QAction::triggered, this, [this] { VectorText1Click(); });
}

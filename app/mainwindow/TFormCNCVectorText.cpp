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
}  // namespace

CNCObj* TFormCNC::AddVectorFileObject(const std::string& file, int side, double x, double y) {
    std::string error;
    std::unique_ptr<TPNCClass> program = LoadPncProgram(file, &error);
    if (!program) {
        DebugPrintf("%s\r\n", error.c_str());
        return nullptr;
    }
    auto item = std::make_unique<CNCObj>();
    item->SetLayer(side);
    const double minX = program->MinX, maxX = program->MaxX, minY = program->MinY, maxY = program->MaxY;
    auto source = std::make_unique<PncLayerSource>(file, nullptr);
    if (!AddObjectToTable(item.get())) return nullptr;
    CNCObj* made = item.release();
    if (!made->ImportVectorText(std::move(source), true, 0, 0) || !made->Layer()->CopperLayer()) {
        RemoveObjectFromTable(made, false);
        delete made;
        return nullptr;
    }
    made->Layer()->CopperLayer()->PncProgram = std::move(program);
    made->textMinX = minX, made->textMaxX = maxX, made->textMinY = minY, made->textMaxY = maxY;
    made->UpdateView(nullptr);
    const double dpi = view_.dotsPerInch;
    double px = 0, py = 0;
    if (x != kNoVectorPoint && y != kNoVectorPoint) {
        // The text's top left corner at the point.
        px = x * dpi;
        py = (view_.deskHeightIn - y) * dpi;
        ClampToNonNegative(px, py);
    } else {
        ::FitToDesk(view_, made->GetViewWidthDots(), made->GetViewHeightDots(), px, py);
    }
    made->SetPosition(false, py, px);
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

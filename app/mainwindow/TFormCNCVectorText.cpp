// Vector text on the board: the objects pop-up's "Vector Text" opens the
// text editor for a new program in the work folder and places the item it
// wrote at the pop-up point; a double click on a placed text opens the
// editor again with the text and settings its program keeps, and "OK"
// rewrites the program and the item as one undo step.  AddVectorFileObject
// makes a board item from any vector program.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <filesystem>
#include <system_error>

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
#include "app/mainwindow/VectorTextEditing.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {
constexpr int kPathBytes = 4096;
constexpr double kNoVectorPoint = -1.2345e23;
// The longest text handed back to the editor (code units).
constexpr size_t kEditableTextUnits = 65533;

// Reads the program and makes it the item's (re)filled layer; false, with
// the item as it was, when the file does not load.
bool FillVectorProgramItem(CNCObj& item, const std::string& path) {
    std::string error;
    std::unique_ptr<TPNCClass> program = ReadPncProgram(path, &error);
    if (!program) {
        DebugPrintf("Vector program %s\r\n", error.c_str());
        return false;
    }
    // The program's extents are the item's size (inches).
    const double extents[4] = {program->MinX, program->MaxX, program->MinY, program->MaxY};
    if (!item.ImportVectorText(std::make_unique<PncLayerSource>(path, nullptr), true, 0, 0) ||
        !item.Layer()->CopperLayer())
        return false;
    item.Layer()->CopperLayer()->PncProgram = std::move(program);
    item.textMinX = extents[0];
    item.textMaxX = extents[1];
    item.textMinY = extents[2];
    item.textMaxY = extents[3];
    item.SetKind(LayerKind::kVectorText);
    item.UpdateView(nullptr);
    return true;
}

// The program an item draws, when it is a vector text.
const TPNCClass* ItemVectorProgram(const CNCObj& item) {
    const CNCObject* layer = item.Layer();
    if (!layer || !layer->VectorText() || !layer->CopperLayer()) return nullptr;
    return layer->CopperLayer()->PncProgram.get();
}
}  // namespace

std::unique_ptr<CNCObj> TFormCNC::MakeVectorProgramItem(const std::string& path, int side) {
    auto item = std::make_unique<CNCObj>();
    item->SetLayer(side);
    if (!FillVectorProgramItem(*item, path)) return nullptr;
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
    RecordEditStep(UndoOperation::kInsertVectorText);
    return AddVectorFileObject(path, 0, x, y) != nullptr;
}

bool EditVectorText(TFormCNC& window, CNCObj* item) {
    const TPNCClass* program = item ? ItemVectorProgram(*item) : nullptr;
    if (!program) return false;
    const std::string file = item->Layer()->VectorText()->SourceName();
    if (file.empty() || program->Text().empty()) return false;
    if (!InsertionDialogs().vectorText) {
        StandInCall("ShowVectorTextDialog");
        return false;
    }
    const std::u16string text = program->Text().substr(0, kEditableTextUnits);
    const VectorTextSettings settings = program->Settings();
    char name[64], scratch[kPathBytes];
    if (!MakeUniqueName("VTxt", name, sizeof name, ".PNC") || !MakeTempFilePath(scratch, sizeof scratch, name))
        return false;
    ++MainHandlerDepth;
    const bool accepted = InsertionDialogs().vectorText(&window, scratch, &settings, text.c_str());
    --MainHandlerDepth;
    std::error_code ignored;
    bool changed = false;
    if (accepted && ReadPncProgram(scratch, nullptr)) {
        RecordUndoStep(UndoOperation::kVectorTextChanged);
        std::error_code error;
        std::filesystem::rename(scratch, file, error);
        if (error)
            DebugPrintf("Vector text: '%s' not replaced: %s\r\n", file.c_str(), error.message().c_str());
        else
            changed = FillVectorProgramItem(*item, file);
        // A layer with another program is another layer: undo then loads
        // the saved one instead of keeping this one as the live copy.
        if (changed) item->Layer()->LayerNumber = CNCObject::NewLayerNumber();
    }
    // Clones share the layer: they take the new size too.
    for (int i = 0; changed && i < ObjectCount; ++i) {
        CNCObj* other = ObjectTable[i];
        if (!other || other == item || other->Layer() != item->Layer()) continue;
        other->textMinX = item->textMinX;
        other->textMaxX = item->textMaxX;
        other->textMinY = item->textMinY;
        other->textMaxY = item->textMaxY;
        other->UpdateView(nullptr);
    }
    std::filesystem::remove(scratch, ignored);
    if (changed) {
        CountObjectChange();
        window.RebuildObjectTree();
        window.UpdateObjectInfo();
        if (window.PaintBoxPanorame) window.PaintBoxPanorame->update();
        window.InvalidateBoardView();
    }
    if (accepted) window.UpdateCaptions(true);
    return changed;
}

void TFormCNC::VectorText1Click() {
    InsertVectorText(nullptr, input_.popupBoardX, input_.popupBoardY);
}

void TFormCNC::CreateVectorTextMenuItem() {
    QAction* action = TntPopupMenuObjects->addAction("Vector Text");
    action->setObjectName("VectorText1");
    connect(action, &QAction::triggered, this, [this] { VectorText1Click(); });
}

// The main window's part of the layer import: the window is the importer's
// host (a Gerber file as a new item, the desk placement, the settings the
// import reads and writes), brackets the import as a long handler and
// refreshes the object tree, the menus and the board afterwards.  Also the
// drill side of the job ("Drill on Top Layer", "Drill on Bottom Layer").

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <filesystem>

#include "app/core/DebugLog.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/importers/DrillLayerSource.h"
#include "app/importers/LayerImport.h"
#include "app/importers/PnpLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

class MainWindowImportHost : public LayerImportHost {
public:
    explicit MainWindowImportHost(TFormCNC& window) : window_(window) {}

    // The item is loaded before it joins the table, so a failed load leaves
    // nothing behind; it lies centred on the usable desk until the import
    // stacks it on the set's first item.
    // What the Gerber reader found for the user (a layer cut short) joins
    // the import's notes.
    CNCObj* AddGerberObject(const std::string& path, LayerKind kind, int side, int, int, int, bool stencil) override {
        CNCObj* item = window_.AddGerberObject(path, kind, side, stencil, false);
        const CNCGerber* reader = item && item->Layer() ? item->Layer()->CopperGerber() : nullptr;
        if (reader && reader->Layer())
            for (const std::string& warning : reader->Layer()->warnings)
                ReportImportNote(std::filesystem::path(path).filename().string() + ": " + warning);
        return item;
    }
    CNCObj* AddVCutObject(const std::string& path, int side, int) override { return window_.AddVCutObject(path, side); }
    CNCObj* AddVectorProgramObject(const std::string& path, int side) override {
        return window_.AddVectorProgramObject(path, side);
    }
    CNCObj* AddPickAndPlaceObject(const std::string& path, int mirror, const CNCObj* reference) override {
        std::string note;
        CNCObj* item = window_.AddPickAndPlaceObject(path, mirror, reference, &note);
        if (!note.empty()) ReportImportNote(note);
        return item;
    }

    // A drill layer has no raster: its size is that of its hole centres.
    void FitToDesk(CNCObj& item) override {
        double w = item.GetViewWidthDots(), h = item.GetViewHeightDots();
        if (const TDrill* drill = item.Layer() ? DrillOfSource(item.Layer()->Drill()) : nullptr) {
            w = (drill->MaxX - drill->MinX) * Resolution();
            h = (drill->MaxY - drill->MinY) * Resolution();
        }
        double x = 0, y = 0;
        ::FitToDesk(window_.View(), w, h, x, y);
        item.SetPosition(false, y, x);
    }
    void RedrawItem(CNCObj&) override { window_.InvalidateBoardView(); }
    // The set's drawn extent (dots) centred on the machine's travel.
    void PlaceImportedSet(const std::vector<CNCObj*>& items, bool centre) override {
        double extent[4] = {0, 0, 0, 0};
        bool any = false;
        for (const CNCObj* item : items) {
            double e[4];
            if (item->ComputeDrawnExtent(e[0], e[1], e[2], e[3])) UniteExtent(extent, e, any);
        }
        if (!any) return;
        const BoardViewState& view = window_.View();
        const double w = extent[2] - extent[0], h = extent[3] - extent[1];
        if (centre) {
            double x = 0, y = 0;
            ::FitToDesk(view, w, h, x, y);
            for (CNCObj* item : items) item->SetPosition(false, item->y + y - extent[1], item->x + x - extent[0]);
        }
        const std::string note =
            DeskOversizeNote(view, w / view.dotsPerInch, h / view.dotsPerInch, ProgramMainSettings().unitsMm == 1);
        if (!note.empty()) ReportImportNote(note);
    }
    // "UseOrigin"/"RAZIREZO": every item's file origin on the configured
    // origin (X right, Y up from the desk's usable corner), less the tool
    // allowance of items that are not vector programs; one undo step.
    void FinishImport(const std::vector<CNCObj*>& items) override {
        if (items.empty()) return;
        RecordUndoStep(UndoOperation::kMove);
        const MainSettings& settings = ProgramMainSettings();
        const double dpi = Resolution();
        const BoardViewState& view = window_.View();
        bool placed = false;
        for (CNCObj* item : items) {
            const CNCVector* layer = item && item->Layer() ? item->Layer()->CopperLayer() : nullptr;
            if (!layer) continue;
            const double allowance = item->Layer()->VectorText() ? 0 : JobInsulationWidth().Dots(dpi);
            item->SetPosition(false, view.deskHeightIn * dpi - layer->OriginY - allowance - settings.originYInch * dpi,
                              settings.originXInch * dpi - layer->OriginX - allowance);
            placed = true;
        }
        if (placed) window_.RepaintAll();
    }
    void RecomputeAllProcesses() override { window_.RecomputeAllProcesses(false); }

    int DefDrillLayer() override { return ProgramMainSettings().defDrillLayer == 1 ? kBottomSide : kTopSide; }
    void SetDefDrillLayer(int side) override { ProgramMainSettings().defDrillLayer = side == kBottomSide ? 1 : 0; }
    bool PlaceAtOrigin() override { return ProgramMainSettings().useOrigin || ProgramMainSettings().razirezo; }
    double Resolution() override { return window_.View().dotsPerInch; }
    // Shown once the import has ended.
    void ReportImportNote(const std::string& text) override {
        LayerImportHost::ReportImportNote(text);
        notes += (notes.empty() ? "" : "\n\n") + text;
    }

    std::string notes;

private:
    TFormCNC& window_;
};

}  // namespace

// Whatever the import did, the window leaves the long operation and shows
// the job as it now is.
bool TFormCNC::ImportLayerFile(LayerImportRequest& request) {
    DepthScope handler(MainHandlerDepth);
    BeginLongOperation();
    MainWindowImportHost host(*this);
    const bool imported = ::ImportLayerFile(request, host);
    EndLongOperation();
    RebuildObjectList();
    UpdateAllObjectViews();
    UpdateCaptions(true);
    BuildMenus();
    UpdateToolSummaries();
    if (!host.notes.empty() && ImportDialogs().showWarning)
        ImportDialogs().showWarning(this, "Mivra -> Import", host.notes);
    return imported;
}

bool TFormCNC::SetDrillLayerSide(int side, bool refresh) {
    MainWindowImportHost host(*this);
    const bool changed = ::SetDrillLayerSide(side, host);
    if (changed && refresh) {
        RebuildObjectList();
        UpdateAllObjectViews();
    }
    return changed;
}

bool TFormCNC::HasVectorData(const CNCObj* item) const {
    return item && item->Layer() && DrillOfSource(item->Layer()->Drill());
}

void TFormCNC::DrillonTopLayer1Click() {
    SetDrillLayerSide(kTopSide, true);
}

void TFormCNC::DrillonBottomLayer1Click() {
    SetDrillLayerSide(kBottomSide, true);
}

void TFormCNC::PopupMenuDrillLayerPopup() {
    const int side = ProgramMainSettings().defDrillLayer;
    if (QAction* top = findChild<QAction*>("DrillonTopLayer1")) top->setChecked(side == 0);
    if (QAction* bottom = findChild<QAction*>("DrillonBottomLayer1")) bottom->setChecked(side == 1);
}

// The pop-up menu of the drill tool table button; it is attached to the
// button wherever that button exists.
void TFormCNC::CreateDrillLayerMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("PopupMenuDrillLayer");
    QAction* top = menu->addAction("Drill on Top Layer");
    top->setObjectName("DrillonTopLayer1");
    QAction* bottom = menu->addAction("Drill on Bottom Layer");
    bottom->setObjectName("DrillonBottomLayer1");
    for (QAction* action : {top, bottom}) action->setCheckable(true);
    connect(top, &QAction::triggered, this, [this] { DrillonTopLayer1Click(); });
    connect(bottom, &QAction::triggered, this, [this] { DrillonBottomLayer1Click(); });
    connect(menu, &QMenu::aboutToShow, this, [this] { PopupMenuDrillLayerPopup(); });
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonDrillToolTable")) button->setMenu(menu);
}

CNCObj* TFormCNC::AddPickAndPlaceObject(const std::string& path, int mirror, const CNCObj* reference,
                                        std::string* note) {
    constexpr int kItemLimit = 8176;
    if (ObjectCount >= kItemLimit) return nullptr;
    std::string problem;
    std::unique_ptr<LayerSource> source = OpenPnpLayerSource(path, mirror & 3, &problem);
    if (!source) {
        DebugPrintf("%s\n", problem.c_str());
        // A refused workbook has had its own message box.
        if (note && !IsXlsxFileName(path)) *note = problem;
        return nullptr;
    }
    const TPickAndPlaceClass& list = *source->ComponentList();
    if (note && !list.Note.empty()) *note = std::filesystem::path(path).filename().string() + ": " + list.Note;
    auto item = std::make_unique<CNCObj>();
    item->SetLayer(reference ? reference->layerGroup : 0);
    // The frame is the list's extents, Y down as the records hold it; the
    // layer's origin puts the frame's corner on the item's place.
    item->textMinX = list.MinX;
    item->textMaxX = list.MaxX;
    item->textMinY = -list.MaxY;
    item->textMaxY = -list.MinY;
    const double dpi = view_.dotsPerInch;
    if (!item->ImportPickAndPlace(std::move(source), false, -item->textMinY * dpi, -item->textMinX * dpi))
        return nullptr;
    item->Layer()->CopperLayer()->Resolution = dpi;
    const CNCVector* theirs = reference && reference->Layer() ? reference->Layer()->CopperLayer() : nullptr;
    if (!theirs) {
        CNCObj* added = AddFittedItem(std::move(item));
        if (added) InvalidateItemRect(added);
        return added;
    }
    // On the set's reference: the list's file origin on the reference's, so
    // each component lies on its board.
    const CNCVector& mine = *item->Layer()->CopperLayer();
    item->SetPosition(false, reference->y + theirs->OriginY - mine.OriginY,
                      reference->x + theirs->OriginX - mine.OriginX);
    if (!AddObjectToTable(item.get())) return nullptr;
    CNCObj* added = item.release();
    InvalidateItemRect(added);
    return added;
}

// The fiducial transformation baked into the job: the job kept as a history
// copy, written as a layer set corrected by the transformation, emptied and
// imported again from the written files; the rub-out regions and breakout
// tabs go back at their corrected places, hidden layers stay hidden; the
// tool settings and the output origin are as they were; CNC mode and the
// selected program come back.  When the import fails the history copy is
// loaded back, so the job is never left empty.  Also the drill hits the
// fiducial grid probes.

#include "app/writers/DrillData.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
// clang-format on

#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/PathParts.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/WaitCursor.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/DrillLayerSource.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/FiducialCarryOver.h"
#include "app/mainwindow/FiducialGrid.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/OriginMode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/DrillHits.h"
#include "app/writers/GerberWriter.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

// The shown drill items, their layers placed where the items lie (as the
// layer set writes them).
std::vector<LayerSetItem> ShownDrillItems(double deskHeightIn) {
    std::vector<LayerSetItem> out;
    for (LayerSetItem& item : LayerSetItemsOfTable(nullptr, deskHeightIn)) {
        if (!item.visible || !item.drill || !item.drill->Holes() || !item.firstVector) continue;
        bool known = false;
        for (const LayerSetItem& d : out) known = known || d.drill == item.drill;
        if (!known) out.push_back(std::move(item));
    }
    return out;
}

// The hits of one drill in hole order, board inches.
std::vector<DrillHole> HitsOf(const LayerSetItem& d, int side) {
    if (d.place) d.place();
    Tarray hits(sizeof(DrillHole), 1, 1000);
    const bool bottom = d.firstVector->BottomSide;
    CollectDrillHits(*d.firstVector, d.drill, side == 1, hits, false);
    d.firstVector->BottomSide = bottom;
    std::vector<DrillHole> out(static_cast<size_t>(hits.Count()));
    for (int i = 0; i < hits.Count(); ++i) hits.GetAt(i, &out[static_cast<size_t>(i)]);
    return out;
}

// The lowest X and Y of the hits; false without hits.
bool HitsCorner(const std::vector<FiducialHit>& hits, double& x, double& y) {
    if (hits.empty()) return false;
    x = hits[0].x, y = hits[0].y;
    for (const FiducialHit& h : hits) x = std::min(x, h.x), y = std::min(y, h.y);
    return true;
}

bool IsDrillItem(const CNCObj& item) {
    return item.Layer() && DrillOfSource(item.Layer()->Drill()) != nullptr;
}

// Puts a re-imported Gerber item on its file's frame: the layer it was
// written from (its copper, else its first tool layer) is mapped to the
// board as the Gerber writer maps it, and the item moves until that map
// puts the layer's point 0, the file's origin, on board point 0.  The item's
// views are brought up to date, so that drawing and writers see the new
// place.  False for an item without a Gerber layer.
bool PlaceGerberItemOnFileFrame(CNCObj& item, double deskHeightIn) {
    CNCObject* layers = item.Layer();
    if (!layers || IsDrillItem(item)) return false;
    CNCVector* written = layers->CopperLayer() ? layers->CopperLayer() : layers->GetToolLayer(0);
    if (!written || !(written->Resolution > 0)) return false;
    auto origin = [&] {
        item.UpdateView(nullptr);
        PlaceLayerOnBoard(*written, deskHeightIn);
        GerberApertureTable apertures;
        return GerberWriter(*written, apertures, GerberExportPlacement{}).LayerToBoard(0, 0);
    };
    // Layer X adds to the item's X; layer Y, down the desk, takes from
    // board Y (Y up).
    const BoardPoint at = origin();
    item.SetPosition(false, item.y + at.y * written->Resolution, item.x - at.x * written->Resolution);
    const BoardPoint placed = origin();
    if (std::fabs(placed.x) > 1e-6 || std::fabs(placed.y) > 1e-6)
        DebugPrintf("Fiducial transformation: an item lies %.6f, %.6f in off its file's frame\r\n", placed.x, placed.y);
    return true;
}

// The layer set writes hidden items too, but counts per file only the shown
// ones: an item read back from a file whose layer showed nothing is hidden
// again.  Drill items keep their state (the drill files hold only shown
// holes).  The object tree is rebuilt afterwards in any case.
void HideItemsOfHiddenLayers(const LayerSetOutput& output) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled || IsDrillItem(*item)) continue;
        for (size_t slot = 0; slot < LayerSetOutput::kSlots; ++slot)
            if (output.itemCounts[slot] == 0 && !output.paths[slot].empty() && item->name == output.paths[slot]) {
                item->enabled = 0;
                break;
            }
    }
}

// The output origin while the job is written and read back: the export
// frame (origin and scales) and the programs' extra shift are neutral, and
// as they were afterwards.
class NeutralOutputOrigin {
public:
    NeutralOutputOrigin()
        : frame_(LayerSetSettings().frame),
          shiftX_(WriterGlobals.Output.GlobalShiftX),
          shiftY_(WriterGlobals.Output.GlobalShiftY) {
        LayerSetSettings().frame = GerberExportPlacement{};
        WriterGlobals.Output.GlobalShiftX = WriterGlobals.Output.GlobalShiftY = 0;
    }
    ~NeutralOutputOrigin() {
        LayerSetSettings().frame = frame_;
        WriterGlobals.Output.GlobalShiftX = shiftX_;
        WriterGlobals.Output.GlobalShiftY = shiftY_;
    }
    NeutralOutputOrigin(const NeutralOutputOrigin&) = delete;
    NeutralOutputOrigin& operator=(const NeutralOutputOrigin&) = delete;

private:
    GerberExportPlacement frame_;
    double shiftX_, shiftY_;
};

std::function<bool(TFormCNC&, LayerImportRequest&)>& ImportOverride() {
    static std::function<bool(TFormCNC&, LayerImportRequest&)> hook;
    return hook;
}

}  // namespace

std::vector<FiducialHit> TFormCNC::CollectSelectedDrillHits(int side) {
    RefreshCurrentViewRecord();
    std::vector<FiducialHit> out;
    for (const LayerSetItem& d : ShownDrillItems(view_.deskHeightIn))
        for (const DrillHole& hole : HitsOf(d, side))
            if (!hole.Deleted) out.push_back({hole.X, hole.Y, hole.Diameter});
    return out;
}

void TFormCNC::MarkFiducialHoles(int side, const std::vector<int>& chosen) {
    int base = 0;
    for (const LayerSetItem& d : ShownDrillItems(view_.deskHeightIn)) {
        Tarray& holes = *d.drill->Holes();
        std::vector<int> kept;  // hole indices of the hits handed out
        const std::vector<DrillHole> hits = HitsOf(d, side);
        for (int i = 0; i < static_cast<int>(hits.size()); ++i)
            if (!hits[static_cast<size_t>(i)].Deleted) kept.push_back(i);
        holes.Lock();
        for (int index : chosen) {
            const int local = index - base;
            if (local < 0 || local >= static_cast<int>(kept.size())) continue;
            DrillHole hole{};
            const int at = kept[static_cast<size_t>(local)];
            if (!holes.GetAt(at, &hole)) continue;
            hole.Selected = 1;
            holes.SetAt(at, &hole);
        }
        holes.Unlock();
        base += static_cast<int>(kept.size());
    }
}

// The import placed the new items to fit the desk; each goes back where its
// file puts it.  A Gerber item lies on its file's frame: the Gerber reader
// keeps file coordinates as layer dots (Y negated), and the layer set wrote
// board inches, so the layer's point 0 must land on board point 0.  Drill
// items move so that the corner of their holes lies where the corrected
// holes of the old job lay (target: that corner, board inches).
void TFormCNC::PlaceImportedJobOnFileFrame(bool haveCorner, double targetX, double targetY) {
    RefreshCurrentViewRecord();
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCObj* item = ObjectTable[i]) PlaceGerberItemOnFileFrame(*item, view_.deskHeightIn);
    if (haveCorner) PlaceDrillItemsOnCorner(targetX, targetY);
    // Every layer drawn and written from the items' new places.
    RefreshCurrentViewRecord();
    UpdateAllObjectViews();
}

// How one inch of item place moves the holes on the board, per axis (the
// side and the desk decide the signs), then the drill items moved by what
// the corner lacks.
void TFormCNC::PlaceDrillItemsOnCorner(double targetX, double targetY) {
    const double dpi = view_.dotsPerInch;
    auto shift = [](double dx, double dy) {
        for (int i = 0; i < ObjectCount; ++i)
            if (CNCObj* item = ObjectTable[i]; item && IsDrillItem(*item))
                item->SetPosition(false, item->y + dy, item->x + dx);
    };
    auto corner = [this](double& x, double& y) { return HitsCorner(CollectSelectedDrillHits(0), x, y); };
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!corner(x0, y0)) return;
    shift(dpi, dpi);
    const bool moved = corner(x1, y1);
    shift(-dpi, -dpi);
    if (moved && x1 != x0 && y1 != y0) shift((targetX - x0) / (x1 - x0) * dpi, (targetY - y0) / (y1 - y0) * dpi);
}

void TFormCNC::ConnectFiducialWindowMenu(QMenu* cam) {
    QAction* show = new QAction("Show 2D Fiducial Transformation Window", cam);
    show->setObjectName("ShowFiducialTransformation1");
    cam->insertAction(cam->findChild<QAction*>("RotateMoveSelected1"), show);
    connect(show, &QAction::triggered, this, [this] { ShowFiducialTransformation1Click(); });
}

void TFormCNC::ShowFiducialTransformation1Click() {
    ShowFiducialTransformWindow(this);
}

TSurfaceTrans& TFormCNC::SurfaceTransform() {
    if (!CurrentSurfaceTransform()) CreateSurfaceTransform();
    return *CurrentSurfaceTransform();
}

void TFormCNC::SetFiducialImportForTesting(std::function<bool(TFormCNC&, LayerImportRequest&)> import) {
    ImportOverride() = std::move(import);
}

// ---- the transformation baked into the job -----------------------------------------------

bool TFormCNC::ApplyFiducialTransformation() {
    const int32_t selectedCode =
        ComboBoxCNCProcess && ComboBoxCNCProcess->currentIndex() >= 0 ? ComboBoxCNCProcess->currentData().toInt() : 0;
    BeginWaitCursor();
    // The emptied and re-imported job would otherwise get the default tools.
    BackupToolSettings();
    std::optional<NeutralOutputOrigin> neutralOrigin(std::in_place);
    TSurfaceTrans& surface = SurfaceTransform();
    const std::vector<TSurfaceTrans::Pair> pairs = surface.Pairs();
    const bool wasCnc = cncMode_;
    if (wasCnc) {
        TntSpeedButtonCNCMachineClick();
        UpdateCaptions(true);
    }
    bool imported = false;
    char folder[1100];
    if (!CreateSessionTempFolder(folder, sizeof folder)) {
        DebugPrintf("Fiducial transformation: no work folder\r\n");
    } else {
        std::string name = currentProjectPath_.empty() ? std::string("Mivra")
                                                       : std::filesystem::path(currentProjectPath_).stem().string();
        if (name.empty()) name = "Mivra";
        // A job opened from a history copy is copied under its project's
        // name again, not under a name with one more time tag.
        std::string stem = name;
        const char* project = CutAtTimestampTag(stem.data());
        char history[1100];
        const bool kept =
            MakeProjectHistoryPath(history, sizeof history, project) && WriteProjectFile(history, false, false);
        historyCopy_ = kept ? history : "";
        LayerSetOutput output;
        const TSurfaceTrans* savedCorrection = WriterGlobals.SurfaceCorrection;
        surface.Active = !pairs.empty();
        WriterGlobals.SurfaceCorrection = &surface;
        LayerSetSettings().transformationMode = true;
        const bool written = ExportLayerSet(folder, name, &output, 0);
        LayerSetSettings().transformationMode = false;
        WriterGlobals.SurfaceCorrection = savedCorrection;
        surface.Active = false;
        if (written) {
            // The pairs beside the corrected files, mirrored for a bottom-side process.
            TSurfaceTrans kept = surface;
            int side = 0;
            if (GetSelectedProcessKinds(static_cast<uint32_t>(selectedCode), side) && side == 1)
                kept.MirrorY(GetDeskTop(view_, ProgramMainSettings().centralLineOffsetYInch));
            kept.SaveToFile(std::string(folder) + "/" + name + ".MVFT");
        }
        if (!written) {
            DebugPrintf("Fiducial transformation: the layer set was not written\r\n");
        } else {
            LayerImportRequest request;
            request.showProgress = true;
            request.topCopper = output.paths[0];
            request.bottomCopper = output.paths[1];
            request.stencilTop = output.paths[2];
            request.stencilBottom = output.paths[3];
            request.drills[0] = output.paths[4];
            request.drills[1] = output.paths[5];
            request.mechanical1 = output.paths[7];
            request.mechanical2 = output.paths[6];
            // Silk, mask and info layers into the extra slots of their kinds.
            for (const LayerSetMember& member : kLayerSetMembers)
                if (member.gerber && IsImportedLayerKind(member.filter))
                    request.extras[static_cast<size_t>(LayerKindNumber(member.filter) -
                                                       LayerKindNumber(LayerKind::kTopRubOutRegions))] =
                        output.paths[static_cast<size_t>(member.slot)];
            // Where the corrected holes will lie.
            std::vector<FiducialHit> corrected = CollectSelectedDrillHits(0);
            for (FiducialHit& h : corrected) surface.Correct(h.x, h.y);
            double cornerX = 0, cornerY = 0;
            const bool haveCorner = HitsCorner(corrected, cornerX, cornerY);
            const FiducialCarryOver carried = CollectFiducialCarryOver(
                [&surface](double& x, double& y) { surface.Correct(x, y); }, view_.deskHeightIn);
            // The emptying and the import are the transformation's inner
            // steps: its own step alone takes the job back.
            const UndoSuspendedScope innerSteps;
            ResetProject(true);
            // The corrected layers go back onto the job's frame, not to the origin.
            const OriginModeScope origin;
            imported = ImportOverride() ? ImportOverride()(*this, request) : ImportLayerFile(request);
            if (imported) {
                PlaceImportedJobOnFileFrame(haveCorner, cornerX, cornerY);
                if (RestoreFiducialCarryOver(carried, view_.deskHeightIn) > 0) CountObjectChange();
                HideItemsOfHiddenLayers(output);
            } else {
                // The job as it was, from its history copy.
                DebugPrintf("Fiducial transformation: the import failed; the job is loaded from %s\r\n",
                            historyCopy_.c_str());
                if (!historyCopy_.empty()) ReadProjectIntoJob(historyCopy_, false);
                ShowInfoTip(13003, 5000, "The corrected layers could not be imported; the job was loaded back.");
            }
        }
    }
    UpdateViewButtons();
    UpdateAllObjectViews();
    RebuildObjectTree();
    CountObjectChange();
    neutralOrigin.reset();
    RestoreToolSettings();
    UpdateToolSummaries();
    // CNC mode may already be back (the import can rebuild it); the
    // program chosen before is selected again either way.
    if (wasCnc) {
        if (!cncMode_) TntSpeedButtonCNCMachineClick();
        if (cncMode_) SelectProcess(selectedCode);
    }
    // The pairs stay, each without offset, and nothing is left to apply.
    if (!pairs.empty()) {
        CreateSurfaceTransform();
        for (const TSurfaceTrans::Pair& pair : pairs) SurfaceTransform().AddPair(pair.Xp, pair.Yp, pair.Xp, pair.Yp);
        ResetSurfaceTransformChanges();
    }
    // Undo reloads the job from the history copy written before the change.
    if (!historyCopy_.empty()) {
        SetPendingUndoFile(historyCopy_);
        RecordUndoStep(UndoOperation::k2DFiducial);
    }
    UpdateUndoMenu();
    EndWaitCursor();
    InvalidateBoardView();
    return imported;
}

// Filling a job layer from its source and recalculating it when settings
// change: which layers are stale, which isolation layers to build again, and
// the jobs to start, in their fixed order.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/PathParts.h"
#include "app/core/Tarray.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/PbmFile.h"
#include "app/geometry/PncProgram.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/InsulationWidthRange.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/joblayer/VectorProgramHandOver.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/StencilPaths.h"
#include "app/toolpath/ToolpathComputation.h"
#include "platform/Thread.h"

namespace {

// Growth of the copper layer's render (dots): the nominal copper width.
constexpr double kCopperGrowth = 0.1;

bool Cancelled() {
    return IsComputationCancelled();
}

// Counts a load or a computation for the scope's lifetime.
class CountedScope {
public:
    CountedScope(void (*begin)(), void (*end)()) : end_(end) { begin(); }
    ~CountedScope() { end_(); }
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;

private:
    void (*end_)();
};

std::string DisplayNameOf(const std::string& path) {
    std::string name = path.substr(NamePartStart(path));
    if (name.size() >= CNCObject::kDisplayNameBytes) name.resize(CNCObject::kDisplayNameBytes - 1);
    return name;
}

// The position that centres an extent (dots) on the usable desk; never
// negative.
void FitToDesk(const JobLayerSettings& s, double width, double height, double& x, double& y) {
    x = std::max(0.0, (s.deskWidthInch * s.jobResolution - width) / 2);
    y = std::max(0.0, (s.deskHeightInch * s.jobResolution - height) / 2 + s.jobResolution * s.deskMarginInch);
}

GerberLayerInfo InfoOf(const CNCGerber& reader) {
    const Gerber& g = *reader.Layer();
    return {g.minX, g.maxX, g.minY, g.maxY, g.dotsPerInch, static_cast<uint8_t>(reader.GetRenderOption() ? 1 : 0)};
}

// A tool layer's elements: the copper's, but for the records its growth
// changes (grown flash sizes) and those with outline blocks (its Gerber
// layer's own).  Those it keeps; the rest it reads from the copper list's
// shared records, so an item holds one copy of its elements, not one per
// tool.  A change to either list copies the record it touches first.  A
// layer whose records mostly carry a size (tracks drawn with an aperture)
// keeps the list it read: nearly every record differs by the growth.
Tarray* ShareCopperRecords(const CNCVector* copper, Tarray* parsed) {
    if (!copper || !copper->ArrayVectorInfo || !parsed) return parsed;
    Tarray* shared = Tarray::CloneSharing(*copper->ArrayVectorInfo, *parsed);
    if (!shared) return parsed;
    delete parsed;
    return shared;
}

// A tool diameter as dots of the layer resolution.
double DotsOf(Length width, const JobLayerSettings& s) {
    return width.Dots(s.layerResolution);
}

}  // namespace

// ---- loading ----------------------------------------------------------------

void CNCObject::ReleaseSourceLayers() {
    ReleaseCopperGerber();
    ReleaseT1Gerber();
    ClearSize();
    ReleaseCopperVector();
    ReleaseT1Vector();
    ReleasePreview();
    LoadFailure.clear();
}

bool CNCObject::LoadGerber(const std::string& path, int previewSize, LayerKind kind, uint8_t firstGerberOption,
                           uint8_t stencil, int32_t importTag, uint8_t gerberOption, uint8_t secondGerberOption) {
    SecondGerberOption = secondGerberOption;
    const int32_t generation = LoadGeneration.load();
    const int32_t previous = LoadGenerationSeen;
    LoadGenerationSeen = generation;
    if (generation == previous) return true;
    CountedScope load(joblayer::BeginLoad, joblayer::EndLoad);

    DisplayName = DisplayNameOf(path);
    GerberOption = gerberOption;
    FirstGerberOption = firstGerberOption;
    StencilFlag = stencil;
    ImportTag = importTag;
    ReleaseSourceLayers();

    const JobLayerSettings settings = CurrentJobLayerSettings();
    View.ViewResolution = settings.layerResolution;
    bool result = false;
    try {
        copperGerber_ = std::make_unique<CNCGerber>(path, importTag != 0, IsHoleLayerKind(kind));
    } catch (const EConvertError& e) {
        LoadFailure = e.what();
    }
    Raster1 bitmap;
    if (copperGerber_ &&
        copperGerber_->LoadAndRender(settings.layerResolution, stencil ? 0.0 : kCopperGrowth, bitmap, false, false, 0,
                                     false) &&
        copperGerber_->Layer()) {
        WidthDots = bitmap.Width();
        HeightDots = bitmap.Height();
        double x, y;
        FitToDesk(settings, WidthDots, HeightDots, x, y);
        SetOrigin(x, y);
        const GerberLayerInfo info = InfoOf(*copperGerber_);
        // The elements move to the vector layer, as the tool layers' do: the
        // copper Gerber layer keeps its sizes, offsets and outline blocks.
        // The layer traces and draws the rendered raster itself (keeping no
        // source, which nothing would read).
        copperVector_ = std::make_unique<CNCVector>(0, nullptr, &info, this, path.c_str(), nullptr, 0.0, 0.0,
                                                    copperGerber_->offsetX, copperGerber_->offsetY);
        copperVector_->TakeRaster(std::move(bitmap));
        copperVector_->ArrayVectorInfo = copperGerber_->Layer()->TakeShapes();
        // The tool layers read the records they have in common with the
        // copper from its list (ShareCopperRecords).
        if (copperVector_->ArrayVectorInfo) copperVector_->ArrayVectorInfo->ShareRecords();
        copperVector_->SetJobContext(info.renderOption != stencil, 1, stencil, apertureUsage_.get(),
                                     stencil ? 0.0 : kCopperGrowth);
        CopperStale = 1;
        copperVector_->Photoplot(nullptr, &ProgressCells[kCellCopperBuild], nullptr);
        if (IsHoleLayerKind(kind)) ComputeToolpath(*copperVector_, &ProgressCells[2], JobLayerProgress());
        MakePreview(*copperVector_, previewSize, 1.0, 1.0);
        SourceName = path.substr(0, kSourceNameBytes - 1);
        result = true;
    } else {
        if (LoadFailure.empty()) {
            LoadFailure = "cannot read " + path;
            if (copperGerber_ && !copperGerber_->failureText.empty()) LoadFailure += ": " + copperGerber_->failureText;
        }
        copperGerber_.reset();
    }
    Kind = kind;
    if (result) result = Recalculate(false);
    LoadGenerationSeen = LoadGeneration.load();
    return result;
}

void CNCObject::MakePreview(const CNCVector& layer, int previewSize, double scaleX, double scaleY) {
    if (previewSize <= 0 || !(View.PreviewReference > 0)) return;
    const double scale = previewSize / View.PreviewReference;
    PreviewWidth = static_cast<int32_t>(WidthDots * scale * scaleX);
    PreviewHeight = static_cast<int32_t>(HeightDots * scale * scaleY);
    Preview = layer.MakePreviewBitmap(PreviewWidth, PreviewHeight);
    if (!Preview) PreviewWidth = PreviewHeight = 0;
}

bool CNCObject::LoadImage(const std::string& path, int previewSize, const ImageDescription* description,
                          LayerKind kind) {
    DisplayName = DisplayNameOf(path);
    ReleaseSourceLayers();

    const JobLayerSettings settings = CurrentJobLayerSettings();
    Raster1 raster;
    double dpiX = settings.layerResolution, dpiY = settings.layerResolution;
    if (description) {
        if (description->width <= 0 || description->height <= 0 || !description->bits ||
            description->rowBytes < (description->width + 7) / 8 || !(description->dpiX > 0) ||
            !(description->dpiY > 0) || !raster.Create(description->width, description->height)) {
            LoadFailure = "the stored image of " + path + " is damaged";
        } else {
            for (int y = 0; y < description->height; ++y)
                std::copy_n(description->bits + static_cast<size_t>(y) * description->rowBytes,
                            (description->width + 7) / 8, raster.Row(y));
            dpiX = description->dpiX;
            dpiY = description->dpiY;
        }
    } else {
        std::string problem;
        if (ReadPbmFile(path, &raster, &problem)) {
            // Black is the drawing: clear pixels of the layer.
            InvertBytes(raster.Bits(), raster.ImageBytes());
        } else {
            LoadFailure = "cannot read " + path + ": " + problem;
            raster.Reset();
        }
    }
    bool result = false;
    if (!raster.IsNull()) {
        WidthDots = raster.Width();
        HeightDots = raster.Height();
        const double scaleX = description ? settings.layerResolution / dpiX : 1.0;
        const double scaleY = description ? settings.layerResolution / dpiY : 1.0;
        double x, y;
        FitToDesk(settings, WidthDots * scaleX, HeightDots * scaleY, x, y);
        SetOrigin(x, y);
        auto layer = std::make_unique<CNCVector>(2, nullptr, nullptr, this, path.c_str(), nullptr, 0.0, 0.0, 0.0, 0.0);
        if (layer->AttachRaster(std::move(raster)) && layer->AllocPointBuffer()) {
            layer->RasterScaleBaseX = dpiX;
            layer->RasterScaleBaseY = dpiY;
            layer->RasterScaleX = settings.jobResolution / dpiX;
            layer->RasterScaleY = settings.jobResolution / dpiY;
            layer->RasterScaled = 1;
            layer->Photoplot(nullptr, &ProgressCells[kCellT1Build], nullptr);
            ReleaseToolTables(0);
            toolVector_[0] = std::move(layer);
            MakePreview(*toolVector_[0], previewSize, toolVector_[0]->RasterScaleX, toolVector_[0]->RasterScaleY);
            SourceName = path.substr(0, kSourceNameBytes - 1);
            result = true;
        } else {
            LoadFailure = "not enough memory for the image " + path;
            ClearSize();
        }
    }
    Kind = kind;
    return result;
}

bool CNCObject::ImportSource(std::unique_ptr<LayerSource>& slot, std::unique_ptr<LayerSource> source, LayerKind kind,
                             double x, double y) {
    if (!source) return false;
    ReleaseCopperVector();
    copperVector_ = std::make_unique<CNCVector>(0, nullptr, nullptr, this, nullptr, nullptr, 0.0, 0.0, x, y);
    AttachSource(slot, std::move(source));
    Kind = kind;
    return true;
}

bool CNCObject::ImportDrill(std::unique_ptr<LayerSource> drill, double x, double y) {
    return ImportSource(drill_, std::move(drill), LayerKind::kDrill, x, y);
}

int CNCObject::ImportGCode(std::unique_ptr<TGCode> program, double x, double y) {
    if (!program) return 0;
    TGCode* loaded = program.get();
    DetachLoadedProgram();
    ImportSource(gcode_, std::make_unique<LoadedGCodeSource>(std::move(program)), LayerKind::kGCode, x, y);
    copperVector_->LoadedProgram = loaded;
    copperVector_->ProgramLoaded = 1;
    return 0;
}

bool CNCObject::ImportPickAndPlace(std::unique_ptr<LayerSource> list, double x, double y) {
    const TPickAndPlaceClass* components = list ? list->ComponentList() : nullptr;
    if (!ImportSource(pickAndPlace_, std::move(list), LayerKind::kPickAndPlace, x, y)) return false;
    copperVector_->PickAndPlaceList = components;
    return true;
}

bool CNCObject::ImportVectorText(std::unique_ptr<LayerSource> text, double x, double y) {
    // The text's source lives in this object, not in the layer, so it
    // survives the layer's replacement; the program read with it goes to the
    // new layer, which draws and cuts it.
    if (!ImportSource(vectorText_, std::move(text), LayerKind::kVectorText, x, y)) return false;
    if (std::unique_ptr<TPNCClass> program = TakeVectorProgram(*vectorText_))
        copperVector_->PncProgram = std::move(program);
    return true;
}

// ---- layer builds -----------------------------------------------------------

bool CNCObject::BuildToolLayer(int t, double growth, int vectorMode, int cell) {
    CountedScope computation(joblayer::BeginComputation, joblayer::EndComputation);
    toolGerber_[t].reset();
    ReleaseToolTables(t);
    toolVector_[t].reset();
    const JobLayerSettings settings = CurrentJobLayerSettings();
    try {
        toolGerber_[t] = std::make_unique<CNCGerber>(SourceName, ImportTag != 0, false);
    } catch (const EConvertError& e) {
        DebugPrintf("tool layer T%i of %s: %s\n", t + 1, DisplayName.c_str(), e.what());
        return false;
    }
    Raster1 bitmap;
    if (!toolGerber_[t]->LoadAndRender(settings.layerResolution, growth, bitmap, false, false, 0, false) ||
        !toolGerber_[t]->Layer()) {
        toolGerber_[t].reset();
        return false;
    }
    const int width = bitmap.Width(), height = bitmap.Height();
    const GerberLayerInfo info = InfoOf(*toolGerber_[t]);
    // The tool paths come from the Gerber elements, which lie at the raster
    // offset from the raster's first dot.  The layer keeps that offset as
    // its origin, so that with the relative offset as path origin every
    // tool layer writes and draws in the copper raster's frame
    // (WholeLayerRegion reads it back).
    const double offsetX = copperGerber_->offsetX - toolGerber_[t]->offsetX;
    const double offsetY = copperGerber_->offsetY - toolGerber_[t]->offsetY;
    // The layer's elements move to the vector layer, whose tool paths are
    // made from them; the tool's Gerber layer keeps only its sizes and
    // offsets, so each layer holds one element list per tool, not two.
    toolVector_[t] = std::make_unique<CNCVector>(vectorMode, nullptr, &info, this, SourceName.c_str(), nullptr, 0.0,
                                                 0.0, toolGerber_[t]->offsetX, toolGerber_[t]->offsetY);
    toolVector_[t]->TakeRaster(std::move(bitmap));  // traced and drawn as rendered, no source kept
    toolVector_[t]->ArrayVectorInfo = ShareCopperRecords(copperVector_.get(), toolGerber_[t]->Layer()->TakeShapes());
    toolVector_[t]->SetRelativeOffset(offsetX, offsetY);
    toolVector_[t]->SetJobContext(info.renderOption != StencilFlag, t + 2, StencilFlag, apertureUsage_.get(), growth);
    // An outline's paths are cut by its router: tabs are placed for that width.
    if (Kind == LayerKind::kMechanical && t == 0) toolVector_[t]->CutToolWidth = growth;
    toolVector_[t]->Photoplot(nullptr, &ProgressCells[cell], nullptr);
    if (t == 0) {
        WidthDots = static_cast<int32_t>(width + growth);
        HeightDots = static_cast<int32_t>(height + growth);
    }
    return true;
}

void CNCObject::PrepareToolBuild(int t) {
    ToolStale[t] = 1;
    ToolTraced[t] = 0;
    if (t < kPairs) PairDone[t] = 0;
    if (t == 0) JoinedDone = 0;
}

void CNCObject::RunToolBuilds(const std::vector<ToolBuild>& builds) {
    if (builds.size() == 1) {
        BuildToolLayer(builds[0].tool, builds[0].growth, builds[0].vectorMode, builds[0].cell);
        return;
    }
    // Each build renders and traces its own layer; several run at once, each
    // admitted as a worker before its thread starts, so that no more threads
    // exist than the limit lets compute.
    std::vector<mivra::platform::Thread> threads(builds.size());
    for (size_t b = 0; b < builds.size(); ++b) {
        const ToolBuild build = builds[b];
        auto body = [this, build] { BuildToolLayer(build.tool, build.growth, build.vectorMode, build.cell); };
        joblayer::AdmitWorker();
        const bool started = threads[b].Start([body] {
            body();
            mivra::platform::MarkThreadEnding();
            joblayer::ReleaseWorker();
        });
        if (!started) {
            body();
            joblayer::ReleaseWorker();
        }
    }
    for (auto& thread : threads)
        if (thread.Joinable()) thread.Join();
}

// ---- recalculation ----------------------------------------------------------

void CNCObject::CellsFromFlags(bool postProcessing, const JobLayerSettings& settings) {
    auto put = [&](int cell, bool done) { ProgressCells[cell].store(done ? 100 : 0, std::memory_order_relaxed); };
    if (copperVector_) {
        put(2, CopperTraced.load());
        put(kCellCopperBuild, !CopperStale.load());
    }
    if (toolVector_[0]) {
        put(3, ToolTraced[0].load());
        put(kCellT1Build, !ToolStale[0].load());
    }
    for (int k = 1; k < kTools; ++k) {
        if (!toolVector_[k]) continue;
        put(5 + k, ToolTraced[k].load());
        put(12 + k, !ToolStale[k].load());
    }
    for (int k = 0; k < kPairs; ++k) put(kCellFirstPair + k, PairDone[k].load());
    put(4, JoinedDone.load());
    for (int c = kCellFirstIpd; c < kCells; ++c)
        ProgressCells[c].store(!settings.ipdOption ? 100
                               : postProcessing    ? 0
                                                   : ProgressCells[c].load(),
                               std::memory_order_relaxed);
}

bool CNCObject::Recalculate(const JobToolWidths& tools, bool checkOnly) {
    const bool insulates = (Kind == LayerKind::kCopper && !StencilFlag) || Kind == LayerKind::kRasterImage ||
                           Kind == LayerKind::kVectorText;
    if (insulates && !InsulationWidthComputable(tools.insulation[0])) {
        if (checkOnly) return false;
        const ToolpathProgress* host = JobLayerProgress();
        LoadFailure = InsulationWidthRefusal(tools.insulation[0], host && host->MetricDisplay());
        return false;
    }
    if (!checkOnly) SetOperationTools(tools);
    const JobLayerSettings settings = CurrentJobLayerSettings();
    const double arcPrecision = ArcTolerance.load();
    const bool arcChanged = std::abs(StoredArcPrecision - arcPrecision) > 0.0001;
    const bool ipdChanged = settings.ipdOption && !(StoredIpdSettings == settings.ipd);
    const Length d1 = tools.insulation[0];
    int n = 0;
    double growth = 0;  // K, dots
    int t1Mode = 1;
    auto cell = [&](int c) { ProgressCells[c].store(0, std::memory_order_relaxed); };

    // An item that changed sides after its paths were made: they are made
    // again, since each side's contours run their own way round.
    const int32_t turned = ContourSide.load();
    if ((Kind == LayerKind::kCopper || Kind == LayerKind::kMechanical) && turned >= 0 && turned != LayerGroup) {
        if (!checkOnly) {
            for (auto& traced : ToolTraced) traced = 0;
            for (auto& done : PairDone) done = 0;
            JoinedDone = 0;
        }
        ++n;
    }

    if (Kind == LayerKind::kCopper && StencilFlag) {
        const double first = settings.stencilFirstValue, second = settings.stencilSecondValue;
        if (!NearlyEqual(View.StencilValue1, first) || arcChanged) {
            if (!checkOnly) {
                View.StencilValue1 = first;
                View.StencilValue2 = second;
                ToolTraced[0] = 0;
            }
            cell(kCellStencil);
            ++n;
        }
        if (!NearlyEqual(View.StencilValue3, settings.stencilOffsetMil) || arcChanged) {
            if (!checkOnly) {
                View.StencilValue3 = settings.stencilOffsetMil;
                ToolTraced[0] = 0;
            }
            cell(kCellStencil);
            ++n;
        }
        if (!ToolTraced[0].load()) {
            cell(kCellT1Build);
            ++n;
        }
        growth = (2 * View.StencilValue3 + View.StencilValue2) * 0.001 * settings.layerResolution;
    } else if (Kind == LayerKind::kCopper) {
        if (!copperVector_) ++n;
        if (!CopperTraced.load()) ++n;
        CNCVector* t1 = toolVector_[0].get();
        if (t1 && (!NearlyEqual(t1->ToolWidth + 0.001, DotsOf(d1, settings)) || arcChanged)) {
            if (!checkOnly) ToolTraced[0] = 0;
            ++n;
        }
        if (!ToolTraced[0].load()) {
            cell(kCellT1Build);
            cell(4);
            ++n;
        }
        for (int k = 1; k < kTools; ++k) {
            CNCVector* layer = toolVector_[k].get();
            if (tools.enabled[k]) {
                if (layer &&
                    (!NearlyEqual(layer->ToolWidth + 0.001, DotsOf(tools.insulation[k], settings)) || arcChanged)) {
                    if (!checkOnly) {
                        for (int j = k; j < kTools; ++j) {
                            ToolTraced[j] = 0;
                            PairDone[j - 1] = 0;
                        }
                    }
                    ++n;
                }
                if (!ToolTraced[k].load()) {
                    cell(12 + k);
                    ++n;
                }
                if (!PairDone[k - 1].load()) {
                    cell(19 + k);
                    ++n;
                }
            } else if (layer) {
                if (k == 1 && PairDone[0].load() && ToolTraced[0].load() && !checkOnly)
                    ContoursToPaths(*toolVector_[0], toolVector_[0]->PolyVector.PolyPaths, ContoursForBottom());
                if (!checkOnly) {
                    PairDone[k - 1] = 0;
                    ProgressCells[19 + k].store(0, std::memory_order_relaxed);
                    ReleaseToolGerber(k - 1);
                    ReleaseToolVector(k - 1);
                }
                ++n;
            }
        }
        if (!JoinedDone.load()) {
            cell(4);
            ++n;
        }
        growth = DotsOf(d1, settings);
    } else if (Kind == LayerKind::kRasterImage || Kind == LayerKind::kVectorText) {
        growth = DotsOf(d1, settings);
    } else if (Kind == LayerKind::kMechanical) {
        if (!NearlyEqual(View.OutlineWidthMil, tools.cut.Mil()) || arcChanged) {
            if (!checkOnly) {
                View.OutlineWidthMil = tools.cut.Mil();
                ToolTraced[0] = 0;
            }
            ++n;
        }
        if (!ToolTraced[0].load()) {
            cell(kCellT1Build);
            ++n;
        }
        if (!checkOnly) {
            growth = DotsOf(Length::FromMil(View.OutlineWidthMil), settings);
            t1Mode = 2;
            HoldCounter = 0;
        }
    }

    if (checkOnly) {
        if (n > 0 && RubOutRegionCount > 0) RubOutRegionChangeCount.fetch_add(1);
        if (ipdChanged) ++n;
        return n > 0;
    }

    ClearJobTable();
    const bool postProcessing = ipdChanged || n > 0;

    if (HoldCounter == 0 && CopperTraced.load() && ToolTraced[0].load() && AllToolsTraced() && AllPairsDone() &&
        (StencilFlag || JoinedDone.load())) {
        SetAllCells(100);
        if (StencilFlag || !postProcessing) return true;
    } else if (SourceKind == kScaledBitmapSource) {
        SetAllCells(100);
        return true;
    }

    if (StencilFlag) {
        if (!CopperStale.load() && !ToolStale[0].load() && CopperTraced.load() && ToolTraced[0].load()) {
            SetAllCells(100);
            return true;
        }
        const bool result = StencilBuild(HoldCounter, growth, settings);
        if (HoldCounter > 0) --HoldCounter;
        SetAllCells(100);
        return result;
    }

    CellsFromFlags(postProcessing, settings);
    // Every job starts on layers mapped through the object's view record: a
    // layer built just now gets its offset against the copper layer, the
    // origin of the paths it writes, before it computes.
    auto start = [&](int job) {
        RefreshView();
        if (RubOutRegionCount > 0) RubOutRegionChangeCount.fetch_add(1);
        StartJob(job);
    };

    // The copper job needs no isolation layer: it starts first and runs
    // while they are built.  Job starts keep their order.
    const bool computing = HoldCounter != 2;
    if (Kind != LayerKind::kMechanical && computing && !Cancelled() && copperVector_ &&
        (CopperStale.load() || !CopperTraced.load()))
        start(kJobTraceCopper);

    // The outline's tabs, to be put back into contours traced anew.
    const std::vector<BreakoutTab> keptTabs =
        toolVector_[0] ? toolVector_[0]->BreakoutTabs : std::vector<BreakoutTab>{};
    // Tool paths are built for what a program mills: copper and pictures are
    // isolated, an outline is cut.  Information, silkscreen, mask and
    // rub-out region layers are only drawn.
    const bool milled = IsIsolatedKind(Kind) || Kind == LayerKind::kMechanical || Kind == LayerKind::kVectorText;
    std::vector<ToolBuild> builds;
    if (milled && computing && copperGerber_ && (!ToolTraced[0].load() || !toolGerber_[0] || !toolVector_[0])) {
        PrepareToolBuild(0);
        builds.push_back({0, growth, Kind == LayerKind::kMechanical ? 2 : t1Mode, kCellT1Build});
    }
    if (milled && Kind != LayerKind::kMechanical && computing && !Cancelled() && copperGerber_) {
        for (int k = 1; k < kTools; ++k) {
            if (tools.enabled[k]) {
                if (!ToolTraced[k].load() || !toolGerber_[k] || !toolVector_[k]) {
                    PrepareToolBuild(k);
                    builds.push_back({k, DotsOf(tools.insulation[k], settings), 1, kCellFirstToolBuild + k - 1});
                }
                continue;
            }
            if (ToolStale[k].load() || ToolTraced[k].load() || PairDone[k - 1].load()) {
                for (int j = 1; j < kTools; ++j) {
                    ToolStale[j] = 0;
                    ToolTraced[j] = 0;
                    PairDone[j - 1] = 0;
                }
                break;
            }
        }
    }
    RunToolBuilds(builds);

    if (Kind == LayerKind::kMechanical) {
        const bool retrace = toolVector_[0] && (ToolStale[0].load() || !ToolTraced[0].load());
        if (computing && !Cancelled() && retrace) TraceT1();
        // Traced contours carry no tabs, and the tab-free copy of the old
        // ones no longer matches them: the kept tabs go in again.  Without a
        // tab-free copy no tab was ever cut in: the tabs hold stored points
        // only (a loaded project), which go in the same way.
        const bool uncut = toolVector_[0] && !toolVector_[0]->ContourBackup;
        if ((retrace || uncut) && toolVector_[0] && ToolTraced[0].load() && !keptTabs.empty()) {
            toolVector_[0]->FreeIsolationList();
            toolVector_[0]->BreakoutTabs.clear();
            toolVector_[0]->ApplyBreakoutTabs(&keptTabs);
        }
    } else {
        if (computing && !Cancelled()) {
            if (toolVector_[0] && (ToolStale[0].load() || !ToolTraced[0].load())) start(kJobTraceT1);
            for (int k = kTools - 1; k >= 1; --k)
                if (toolVector_[k] && (ToolStale[k].load() || !ToolTraced[k].load())) start(kJobFirstTool + k - 1);
            WaitForJobs();
            for (int i = kPairs - 1; i >= 0; --i) {
                if (toolVector_[i + 1] && toolVector_[0] && ToolTraced[0].load() && ToolTraced[i + 1].load() &&
                    !PairDone[i].load())
                    start(kJobFirstPair + i);
            }
            // Where the first tool leaves copper joined is always looked for.
            if (copperVector_ && toolVector_[0] && CopperTraced.load() && ToolTraced[0].load() && !JoinedDone.load())
                start(kJobJoined);
        }

        // Isolation post-processing, once the jobs above have ended.
        if (HoldCounter != 2 && !Cancelled() && postProcessing) {
            if (settings.ipdOption) {
                const auto started = std::chrono::steady_clock::now();
                WaitForJobs();
                RefreshView();
                for (int t = kTools - 1; t >= 0; --t)
                    if (toolVector_[t]) toolVector_[t]->FreeRuboutList();
                for (int t = kTools - 1; t >= 0; --t) start(kJobFirstIpd + t);
                WaitForJobs();
                if (!Cancelled()) StoredIpdSettings = settings.ipd;
                const auto elapsed = std::chrono::steady_clock::now() - started;
                DebugPrintf("IPD = %ims\n",
                            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
            } else {
                StoredIpdSettings = IpdSettings{0, 0, 0, 0};
            }
        }
    }

    // Cells of the jobs that did not start show nothing pending.
    for (int c : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26}) {
        const int job = c == 2 ? 0 : c == 3 ? 1 : c == 4 ? 2 : c <= 12 ? c - 3 : c - 10;
        if (!jobs_[job].started.load()) ProgressCells[c].store(100, std::memory_order_relaxed);
    }
    WaitForJobs();
    if (HoldCounter > 0) --HoldCounter;
    if (!Cancelled()) StoredArcPrecision = arcPrecision;
    SetAllCells(100);
    return true;
}

bool CNCObject::StencilBuild(int holdCounter, double growth, const JobLayerSettings& settings) {
    CountedScope computation(joblayer::BeginComputation, joblayer::EndComputation);
    SetAllCells(100);
    ProgressCells[2].store(0);
    ProgressCells[kCellStencil].store(0);
    View.StencilValue1 = growth;
    View.StencilValue2 = settings.stencilSecondValue;
    View.StencilValue3 = settings.stencilOffsetMil;
    if (holdCounter == 2) {
        ReleaseT1Gerber();
        ReleaseT1Vector();
        for (int i = 0; i < kTools - 1; ++i) {
            ReleaseToolGerber(i);
            ReleaseToolVector(i);
        }
    }
    // A layer that was never held has no T1 layer yet either: without one
    // its stencil paths would have nowhere to go.
    if (holdCounter == 2 || !toolVector_[0]) {
        if (copperGerber_ && copperVector_ && !copperVector_->RasterBits.IsNull()) {
            auto raster = std::make_unique<Raster1>(copperVector_->RasterBits.Clone());
            const GerberLayerInfo info = InfoOf(*copperGerber_);
            ReleaseToolTables(0);
            toolVector_[0] = std::make_unique<CNCVector>(1, std::move(raster), &info, this, SourceName.c_str(),
                                                         copperVector_->ArrayVectorInfo, 0.0, 0.0,
                                                         copperGerber_->offsetX, copperGerber_->offsetY);
            toolVector_[0]->SetJobContext(info.renderOption, 2, 1, apertureUsage_.get(), growth);
            ToolStale[0] = 1;
            ToolTraced[0] = 0;
            WidthDots = copperGerber_->width;
            HeightDots = copperGerber_->height;
        }
    }
    if (holdCounter != 2 && !Cancelled() && !ToolTraced[0].load()) {
        RefreshView();
        TraceCopper();
        if (CopperTraced.load() && !Cancelled() && toolVector_[0]) {
            ToolTraced[0] = 0;
            const double offset =
                -((View.StencilValue3 + 0.1) * 2 + View.StencilValue2) * 0.001 * settings.layerResolution * 0.5;
            CNCVector& t1 = *toolVector_[0];
            // The stencil program names the tool by this width.
            t1.PathToolWidth = View.StencilValue2 * 0.001 * settings.layerResolution;
            ComputeStencilPaths(t1, copperVector_->PolyVector.PolyPaths, t1.PolyVector.PolyPaths,
                                &ProgressCells[kCellStencil], JobLayerProgress(), offset);
            ContoursToPaths(t1, t1.PolyVector.PolyPaths, ContoursForBottom());
            if (!Cancelled()) {
                ToolStale[0] = 0;
                ToolTraced[0] = 1;
            }
        }
    }
    if (!Cancelled()) StoredArcPrecision = ArcTolerance.load();
    return true;
}

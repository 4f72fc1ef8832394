// Lifecycle, release operations, sources and small queries of the job layer.

#include "app/joblayer/CNCObject.h"

#include <algorithm>

#include "app/core/Tarray.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/PathLists.h"
#include "platform/SystemTicks.h"

namespace {

// Creates, empties and takes apart a layer object, and answers small questions about its state.
// Construction clears every listed field and then marks all vector layers stale, so that they
// count as not yet computed. Each owned part has its own release step, which first cuts what
// depends on the part and then deletes it; the destructor runs them all once the jobs have ended.
// The queries read the T1 and copper layers, the atomic flags and a locked copy of the tool
// widths, and give zero or null where a layer is absent.
constexpr int kApertureUsageGrowth = 50000;

// 0 means that no number has been given out yet.
std::atomic<int32_t> lastLayerNumber{0};

}  // namespace

// Clear must come first: it sets the stale flags and the three -1 markers to 0, which would undo
// the values given here.
CNCObject::CNCObject() {
    Clear();
    CopperStale = 1;
    for (auto& flag : ToolStale) flag = 1;
    HoldCounter = HoldNewLayers.load() ? 2 : 0;
    LayerNumber = NewLayerNumber();
    LastRubOutParameter = -1;
    LoadGenerationSeen = -1;
    WorkerThreadLimit = -1;
    PositionX = 200.0;
    PositionY = 100.0;
    apertureUsage_ = std::make_unique<Tarray>(static_cast<int>(sizeof(ArcSourceRecord)), 1, kApertureUsageGrowth);
}

CNCObject::~CNCObject() {
    // Workers write into the layers released below, so none may still be running.
    WaitForJobs();
    ReleaseCopperGerber();
    ReleaseT1Gerber();
    ReleaseCopperVector();
    ReleaseT1Vector();
    for (int i = 0; i < kTools - 1; ++i) {
        ReleaseToolGerber(i);
        ReleaseToolVector(i);
    }
    ReleaseApertureList();
    ReleasePreview();
    ReleaseDrill();
    ReleasePickAndPlace();
    ReleaseGCode();
    ReleaseVectorText();
}

// Resets values only: the owned layers and sources stay, and so does Preview although its width
// and height become 0. The stale flags end at 0, so a caller that needs a rebuild sets them
// afterwards.
void CNCObject::Clear() {
    HoldCounter = 0;
    GerberOption = SecondGerberOption = FirstGerberOption = StencilFlag = 0;
    SavedValue = 0;
    ImportTag = 0;
    PositionX = PositionY = 0;
    WidthDots = HeightDots = 0;
    SourceName.clear();
    DisplayName.clear();
    View = ViewRecord{};
    PreviewWidth = PreviewHeight = 0;
    LayerGroup = 0;
    std::fill(std::begin(PathLengthInch), std::end(PathLengthInch), 0.0);
    Kind = LayerKind::kNone;
    SourceKind = UserCount = 0;
    BottomUp = 0;
    ScreenX = ScreenY = ScreenYMirrored = 0;
    RubOutRegionCount = 0;
    std::fill(std::begin(RubOutRegions), std::end(RubOutRegions), RubOutRegion{});
    LastRubOutParameter = RotationParameter1 = RotationParameter2 = 0;
    LoadGenerationSeen = WorkerThreadLimit = 0;
    LayerNumber = PassStamp = RoundStamp = 0;
    ObjectDepthInch = 0;
    Computing = 0;
    FinishedNotReported = 0;
    ProgressRecord = nullptr;
    CopperStale = CopperTraced = JoinedDone = 0;
    for (int t = 0; t < kTools; ++t) ToolStale[t] = ToolTraced[t] = 0;
    for (auto& flag : PairDone) flag = 0;
    SetAllCells(0);
    ClearJobTable();
    for (auto& paths : RubOutSlotPaths) paths.clear();
    std::fill(std::begin(IsolationSources), std::end(IsolationSources), IsolationSource{});
    MaxIsolationWidth = MaxRubOutDiameter = RubOutBandWidth = 0;
    LastSourceIndex = 0;
    Pass0Done = 0;
    StoredArcPrecision = 0;
    StoredIpdSettings = IpdSettings{0, 0, 0, 0};
    SavedStencilValue = 0;
}

// ---- release operations ---------------------------------------------------

namespace {

template <typename T>
bool ReleaseOwned(std::unique_ptr<T>& part) {
    if (!part) return false;
    part.reset();
    return true;
}

}  // namespace

bool CNCObject::ReleaseCopperGerber() {
    return ReleaseOwned(copperGerber_);
}

bool CNCObject::ReleaseT1Gerber() {
    return ReleaseOwned(toolGerber_[0]);
}

// i runs from 0 to 6 for tool indexes 1 to 7; index 0 belongs to ReleaseT1Gerber.
bool CNCObject::ReleaseToolGerber(int i) {
    if (i < 0 || i >= kTools - 1) return false;
    return ReleaseOwned(toolGerber_[i + 1]);
}

// The layer is marked stale even when there was none to delete; the result tells only whether one
// was deleted. The contour tables are freed while the layer that holds them still exists.
bool CNCObject::ReleaseToolVector(int i) {
    if (i < 0 || i >= kTools - 1) return false;
    ToolStale[i + 1] = 1;
    ReleaseToolTables(i + 1);
    return ReleaseOwned(toolVector_[i + 1]);
}

bool CNCObject::ReleaseCopperVector() {
    CopperStale = 1;
    return ReleaseOwned(copperVector_);
}

// Does nothing without a layer. t is not checked here, so the caller must pass 0 to 7.
void CNCObject::ReleaseToolTables(int t) {
    if (toolVector_[t]) FreeRuboutData(*toolVector_[t]);
}

bool CNCObject::ReleaseT1Vector() {
    ToolStale[0] = 1;
    ReleaseToolTables(0);
    return ReleaseOwned(toolVector_[0]);
}

void CNCObject::ReleasePreview() {
    Preview.reset();
    PreviewWidth = PreviewHeight = 0;
}

void CNCObject::ReleaseApertureList() {
    apertureUsage_.reset();
}

bool CNCObject::ReleaseDrill() {
    return ReleaseOwned(drill_);
}
bool CNCObject::ReleasePickAndPlace() {
    // The copper layer only borrows the component list. Its pointer is cleared before the list's
    // owner goes, or it would dangle, and only if it points to this very list.
    if (copperVector_ && pickAndPlace_ && copperVector_->PickAndPlaceList == pickAndPlace_->ComponentList())
        copperVector_->PickAndPlaceList = nullptr;
    return ReleaseOwned(pickAndPlace_);
}
bool CNCObject::ReleaseGCode() {
    // Must precede the deletion, since the comparison in DetachLoadedProgram needs the source that
    // is still attached.
    DetachLoadedProgram();
    return ReleaseOwned(gcode_);
}
bool CNCObject::ReleaseVectorText() {
    return ReleaseOwned(vectorText_);
}

// ---- sources --------------------------------------------------------------

void CNCObject::AttachSource(std::unique_ptr<LayerSource>& slot, std::unique_ptr<LayerSource> source) {
    // The source held before is deleted by the assignment. A null source empties the slot and
    // leaves SourceName as it was.
    slot = std::move(source);
    if (slot) {
        SourceName = slot->SourceName();
        // A name of 1,040 bytes or more is cut to its first 1,039.
        if (SourceName.size() >= kSourceNameBytes) SourceName.resize(kSourceNameBytes - 1);
    }
}

TGCode* CNCObject::GCodeProgram() const {
    // Gives null both for an empty slot and for a source of another type.
    const auto* loaded = dynamic_cast<const LoadedGCodeSource*>(gcode_.get());
    return loaded ? loaded->Program() : nullptr;
}

void CNCObject::DetachLoadedProgram() {
    // A program that did not come from this object's G-code source stays attached.
    if (!copperVector_ || !copperVector_->LoadedProgram || copperVector_->LoadedProgram != GCodeProgram()) return;
    copperVector_->LoadedProgram = nullptr;
    copperVector_->ProgramLoaded = 0;
}

// ---- accessors ------------------------------------------------------------

CNCVector* CNCObject::GetToolLayer(int t) const {
    return t >= 0 && t < kTools ? toolVector_[t].get() : nullptr;
}

int CNCObject::SetProgressSlot(std::atomic<int32_t>* record) {
    ProgressRecord = record;
    return 1;
}

double CNCObject::GetToolDiameter(int slot) const {
    if (!toolVector_[0] || slot < 0 || slot >= kRubOutSlots) return 0.0;
    return toolVector_[0]->PolyVector.Rubout[slot].Diameter;
}

int CNCObject::GetToolPathCount(int slot) const {
    if (!toolVector_[0] || slot < 0 || slot >= kRubOutSlots) return 0;
    return toolVector_[0]->PolyVector.Rubout[slot].ContourCount;
}

bool CNCObject::AllToolsTraced() const {
    // Starts at 1 because T1 has a trace job of its own; a single untraced tool of the other seven
    // gives false.
    for (int t = 1; t < kTools; ++t)
        if (!ToolTraced[t].load()) return false;
    return true;
}

bool CNCObject::AllPairsDone() const {
    for (const auto& flag : PairDone)
        if (!flag.load()) return false;
    return true;
}

Length CNCObject::LargestToolDiameter() const {
    return OperationTools().WidestInsulation();
}

JobToolWidths CNCObject::OperationTools() const {
    // The widths are copied as a whole under the lock, so a job never sees a set that
    // SetOperationTools has half written.
    std::lock_guard<std::mutex> hold(toolsLock_);
    return operationTools_;
}

void CNCObject::SetOperationTools(const JobToolWidths& tools) {
    std::lock_guard<std::mutex> hold(toolsLock_);
    operationTools_ = tools;
}

int32_t CNCObject::NewLayerNumber() {
    int32_t expected = 0;
    // The low 24 bits of the tick count plus 1 give a start between 1 and 16,777,216, never the 0
    // that means unset. With low bits of 5 the first layer gets 6 and the next 7.
    const int32_t first = static_cast<int32_t>(mivra::platform::SystemTickCount() & 0xFFFFFF) + 1;
    // Only one thread can replace the 0; a thread that loses the race takes the next number below.
    if (lastLayerNumber.compare_exchange_strong(expected, first)) return first;
    return lastLayerNumber.fetch_add(1) + 1;
}

// A coarser tolerance gives wider steps: for x = 20 a tolerance of 2.0 mil gives 3.0, and one of
// 1.0 mil gives 2.0.
double CNCObject::RubOutStepFactor(double x) {
    const double tolerance = CurrentJobLayerSettings().rubOutToleranceMil;
    if (tolerance >= 2.6) return x * 0.25;
    if (tolerance >= 1.8) return x * 0.15;
    return x * 0.1;
}

double CNCObject::ArcLimit() {
    // With an ArcTolerance of 0.2 the first value is 0.5, so an arcLimit of 0.4 wins and one of
    // 0.8 does not.
    return std::min(ArcTolerance.load() * 2.5, CurrentJobLayerSettings().arcLimit);
}

double CNCObject::IpdSizeFactor(double size) {
    if (size == 1) return 2.0;
    if (size == 2) return 3.0;
    return 1.0;
}

// Path units (25,400 per dot at 1,000 dots per inch) of the corner
// precision times the insulation width.
double CNCObject::CornerDistance() const {
    // A precision of 0.1 and a width of 8 mil give 0.8 * 25,400 = 20,320 path units.
    return CurrentJobLayerSettings().cornerPrecision * OperationTools().insulation[0].Mil() * 25400.0;
}

int32_t CNCObject::GetSourceElementCount() const {
    // The copper layer is asked first; when it is absent or its list is empty, T1 is tried.
    for (const CNCVector* layer : {copperVector_.get(), toolVector_[0].get()}) {
        if (layer && layer->ArrayVectorInfo && layer->ArrayVectorInfo->Count() != 0)
            return layer->ArrayVectorInfo->Count();
    }
    return 0;
}

// Clears the traced flags of T2 to T8 and all pair flags, whether or not a tool is in use. True
// means that at least one of these tools is enabled and has a layer to trace again; stencils and
// layers that are not copper are refused unchanged.
bool CNCObject::ResetToolPasses() {
    if (StencilFlag || Kind != LayerKind::kCopper) return false;
    const JobToolWidths tools = OperationTools();
    int counted = 0;
    for (int j = 1; j < kTools; ++j) {
        ToolTraced[j] = 0;
        // Pair j - 1 joins tool indexes j - 1 and j, so j from 1 to 7 covers all seven pairs.
        PairDone[j - 1] = 0;
        if (toolVector_[j] && tools.enabled[j]) ++counted;
    }
    return counted > 0;
}

void CNCObject::SetAllCells(uint8_t value) {
    // Relaxed stores keep each cell whole for a reader on another thread but order no other data
    // with it.
    for (auto& cell : ProgressCells) cell.store(value, std::memory_order_relaxed);
}

#pragma once
// One layer of the job as the tool-path computation sees it: the board data
// that one imported file gives (a Gerber layer, a monochrome image, or a
// source without raster such as a drill file), rendered and made into vector
// layers for the copper and for each isolation tool T1 to T8, plus the
// results of the numbered jobs that compute them on worker threads.
//
// Tool index 0 is T1, 1 to 7 are T2 to T8.  Lengths are in dots of the layer
// resolution unless a name says otherwise; tool diameters are in mil.
//
// What always holds: every owned part is null or owned by this object alone;
// a layer's stale flag is 1 whenever its vector layer was built, rebuilt or
// released since its job last finished; the progress cells hold 100 whenever
// nothing is pending.
//
// Threads: the object is shared by the thread that recalculates it and the
// job workers.  A worker writes only its own layer, its own flags, its own
// progress cells and its job record; flags, cells and records are atomic, so
// the main window may read them at any time.  Layers are created and released
// only while no job of the object runs.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/core/LayerKind.h"
#include "app/core/RubOutToolList.h"
#include "app/core/TRect.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/ViewRecord.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/LayerSources.h"
#include "app/machine/TGCode.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "platform/Thread.h"

class CNCGerber;
class CNCObject;
class CNCProjectClass;
class Tarray;

// The sibling layers of the group that shape the rub-out area: the
// mechanical layer's outline paths and the rub-out regions layer's paths
// (path units of this object's T1 layer); null when the group has none.
// Given as layers, their paths are read while the area is built, under the
// lock that keeps other layers' area building away from them.
struct RubOutSiblings {
    const MvVCalcBIB::Paths* mechanicalOutline = nullptr;
    const MvVCalcBIB::Paths* regionPaths = nullptr;
    const CNCObject* mechanicalLayer = nullptr;  // its T1 layer's enabled contours
    const CNCObject* regionsLayer = nullptr;     // its copper layer's paths
};

class CNCObject {
public:
    static constexpr int kTools = 8;
    static constexpr int kPairs = 7;
    static constexpr int kJobs = 103;  // job numbers 0 to 92 run something
    static constexpr int kCells = 103;
    static constexpr int kRubOutSlots = 17;
    static constexpr int kMaxRubOutRegions = 256;
    static constexpr int kSourceNameBytes = 1040;
    static constexpr int kDisplayNameBytes = 256;
    // The source kind of a bitmap scaled onto the layer raster (the bitmap
    // and printer-page imports): its sizes count in the raster's scale.
    static constexpr int32_t kScaledBitmapSource = 1;

    // Job numbers and the progress cells they write.
    static constexpr int kJobTraceCopper = 0;
    static constexpr int kJobTraceT1 = 1;
    static constexpr int kJobJoined = 2;
    static constexpr int kJobFirstTool = 3;     // 3 to 9: tool index 1 to 7
    static constexpr int kJobFirstPair = 10;    // 10 to 16: pair of tool indexes (i, i + 1)
    static constexpr int kJobFirstRubOut = 17;  // 17 to 84: four families of 17 slots
    static constexpr int kJobFirstIpd = 85;     // 85 to 92: tool index 0 to 7
    static constexpr int kLastKnownJob = 92;
    static constexpr int kCellCopperBuild = 0;
    static constexpr int kCellT1Build = 1;
    static constexpr int kCellStencil = 5;
    static constexpr int kCellFirstToolJob = 6;     // 6 to 12: jobs 3 to 9
    static constexpr int kCellFirstToolBuild = 13;  // 13 to 19: builds of T2 to T8
    static constexpr int kCellFirstPair = 20;       // 20 to 26: jobs 10 to 16
    static constexpr int kCellFirstIpd = 95;        // 95 to 102: jobs 85 to 92

    // One job of the table.  started and finished are the start hand-shake
    // and the end mark (release stores, acquire loads).
    struct JobRecord {
        CNCObject* owner = nullptr;
        std::atomic<int32_t> running{0};
        int32_t jobNumber = 0;
        int32_t threadHandle = -1;  // 1 once a worker thread runs the job
        std::atomic<uint8_t> started{0};
        std::atomic<uint8_t> finished{0};
        std::atomic<uint8_t> completed{0};  // the number was known and its function ran
    };

    struct RubOutRegion {
        double left, top, right, bottom;  // board coordinates
    };

    struct IsolationSource {
        const MvVCalcBIB::Paths* Contours = nullptr;
        const MvVCalcBIB::Paths* SecondContours = nullptr;
        double Width = 0;  // mil
    };

    // ---- construction -------------------------------------------------
    CNCObject();
    ~CNCObject();
    CNCObject(const CNCObject&) = delete;
    CNCObject& operator=(const CNCObject&) = delete;

    // Every field to its empty value; frees and builds nothing.
    void Clear();

    // ---- release operations -------------------------------------------
    // Each deletes one owned part, if present, and leaves null; releasing a
    // vector layer marks that layer stale.  True when something was deleted.
    bool ReleaseCopperGerber();
    bool ReleaseT1Gerber();
    bool ReleaseToolGerber(int i);  // tool index i + 1
    bool ReleaseToolVector(int i);  // tool index i + 1
    bool ReleaseCopperVector();
    bool ReleaseT1Vector();
    void ReleasePreview();
    void ReleaseApertureList();
    bool ReleaseDrill();
    bool ReleasePickAndPlace();
    bool ReleaseGCode();
    bool ReleaseVectorText();

    // ---- sources without raster ---------------------------------------
    const LayerSource* Drill() const { return drill_.get(); }
    const LayerSource* PickAndPlace() const { return pickAndPlace_.get(); }
    const LayerSource* GCode() const { return gcode_.get(); }
    // The loaded program of a G-code layer, or null.
    TGCode* GCodeProgram() const;
    const LayerSource* VectorText() const { return vectorText_.get(); }

    // ---- loading and recalculation --------------------------------------
    // Renders a Gerber file into the copper layer and recalculates.  False,
    // with the reason in LoadFailure, when the file does not render.
    bool LoadGerber(const std::string& path, int previewSize, LayerKind kind, uint8_t firstGerberOption,
                    uint8_t stencil, int32_t importTag, uint8_t gerberOption, uint8_t secondGerberOption);
    // A monochrome image (binary PBM) as the T1 layer.
    struct ImageDescription {
        int32_t width, height, rowBytes;
        const uint8_t* bits;  // rows of rowBytes, most significant bit first, 1 = set (background)
        double dpiX, dpiY;
    };
    bool LoadImage(const std::string& path, int previewSize, const ImageDescription* description, LayerKind kind);
    // A layer without raster for an opened source; false without a source.
    bool ImportDrill(std::unique_ptr<LayerSource> drill, double x, double y);
    // The loaded program becomes the copper layer's LoadedProgram; nothing
    // is done for null.  0.
    int ImportGCode(std::unique_ptr<TGCode> program, double x, double y);
    bool ImportPickAndPlace(std::unique_ptr<LayerSource> list, double x, double y);
    bool ImportVectorText(std::unique_ptr<LayerSource> text, double x, double y);
    // With checkOnly, whether anything would be done (only the stored tool
    // settings change); otherwise does it, blocking until the jobs end.  On
    // the thread that owns the job's tools, with their widths now; a
    // computation on another thread gets the widths its request took.  A
    // layer that would isolate its copper refuses (false, the reason in
    // LoadFailure) an insulation width it is not computed for.
    bool Recalculate(bool checkOnly) { return Recalculate(CurrentJobToolWidths(), checkOnly); }
    bool Recalculate(const JobToolWidths& tools, bool checkOnly);
    // The tool widths of the layer's last computation: its paths were made
    // with them, and its jobs and its rub-out compute with them.  Recalculate
    // sets them from its request.
    JobToolWidths OperationTools() const;
    void SetOperationTools(const JobToolWidths& tools);

    // ---- project records ---------------------------------------------------
    // The records only the layer can restore: an image layer's raster with its
    // resolution, then the T1 layer's own records (image and outline layers).
    // False without a T1 layer.
    bool SaveToProject(CNCProjectClass& container);
    // Rebuilds an image layer from those records; false, leaving no layer,
    // when the raster record is missing or damaged or its sizes do not fit
    // the raster.  previewSize as for LoadImage.
    bool LoadFromProject(CNCProjectClass& container, int previewSize);
    // The T1 layer's own records; 0 without a T1 layer.  The vector layer
    // keeps no records of its own yet, so these write and read nothing.
    int SaveVectorRecords(CNCProjectClass& container);
    int LoadVectorRecords(CNCProjectClass& container);

    // ---- jobs -----------------------------------------------------------
    // Starts job n on a worker once the worker limit allows, and returns when
    // the worker has taken it: its started flag (0 when no thread started).
    uint8_t StartJob(int n);
    // Returns when no job of the object is started and unfinished.
    void WaitForJobs();
    void ClearJobTable();
    const JobRecord& Job(int n) const { return jobs_[n]; }

    void TraceCopper();
    void TraceT1();
    void JoinCopperAndT1();
    void TraceTool(int i);  // tool index i + 1
    void PairTools(int i);  // tool indexes i and i + 1
    void PostProcessTool(int t);
    bool ExportToolPaths(int t);
    // Rub-out pass families 1 to 4 (jobs 17 to 84), slot 0 to 16.
    void RubOutPass(int family, int slot);

    // ---- rub-out ----------------------------------------------------------
    // The whole rub-out computation for the usable rub-out tools (at most
    // the first 17): true at once when `request` was computed last; false
    // without a traced T1 layer; true after the four pass families, also when
    // cancelled.  Blocks until every rub-out job has ended.
    bool BuildRubOut(int32_t request, const RubOutSiblings& siblings = {});
    // Empties every rub-out result; false without a T1 layer.
    bool ResetRubOutResults();
    void FreeRubOutSlotPaths();
    void RubOutPass1(int a);
    void RubOutPass2(int a);
    void RubOutPass3(int a);
    void RubOutPass4(int a);
    // Fills slot a from its start paths (overwritten by the conical fill);
    // always true.
    bool FillRubOutSlot(int a, bool wider, double largest, MvVCalcBIB::Paths& start, double d);
    // What lies within reach of the current shell but outside the next
    // shell's reach, holes kept.
    void ShellGapPaths(int k, const MvVCalcBIB::Paths& current, const std::string& label, CNCVector& t1, double d,
                       MvVCalcBIB::Paths& out, const MvVCalcBIB::Paths& next);
    static MvVCalcBIB::Paths HatchSegments(bool alongX, const MvVCalcBIB::Paths& area, double d, double step);
    static MvVCalcBIB::Paths HatchInStrips(const MvVCalcBIB::Paths& area, const MvVCalcBIB::Paths& lines,
                                           const std::vector<int32_t>& borders);
    // Insulation rub-out: a copper layer while the rub-out type is not full.
    bool InsulationRubOut() const;
    // The usable rub-out tools the running computation took at its start.
    int RubOutToolCount() const;
    bool RubOutTool(int i, double& diameterInch) const;
    // The progress cell of job j (17 to 92).
    std::atomic<uint8_t>& RubOutCell(int j) { return ProgressCells[j + 10]; }
    // Forced insulation of the joined result (job 2's last step): the
    // centre lines between copper outlines, kept in the copper layer.
    void ProcessForcedInsulation(CNCVector& copper);

    // ---- accessors and small helpers ------------------------------------
    int AddUser() { return ++UserCount; }
    int ReleaseUser() { return --UserCount; }
    void ClearSize() { WidthDots = HeightDots = 0; }
    int GetRuboutRegionCount() const { return RubOutRegionCount; }
    // The whole T1 raster as one rub-out region, in board inches: a region
    // point less the T1 layer's position is an element coordinate, and the
    // raster's first dot lies at minus the layer's origin (the Gerber raster
    // offset) in the elements' frame.
    RubOutRegion WholeLayerRegion() const {
        const double R = View.ViewResolution;
        const CNCVector* t1 = GetToolLayer(0);
        const double x = t1 ? t1->PositionX - t1->BaseOriginX : 0, y = t1 ? t1->PositionY - t1->BaseOriginY : 0;
        return {x / R, y / R, (x + WidthDots) / R, (y + HeightDots) / R};
    }
    CNCVector* GetToolLayer(int t) const;  // 0 T1, 1 to 7 tool index t, else null
    CNCVector* CopperLayer() const { return copperVector_.get(); }
    CNCGerber* CopperGerber() const { return copperGerber_.get(); }
    int SetProgressSlot(std::atomic<int32_t>* record);
    double GetToolDiameter(int slot) const;
    int GetToolPathCount(int slot) const;
    bool AllToolsTraced() const;
    bool AllPairsDone() const;
    // Of the last computation's enabled insulation tools.
    Length LargestToolDiameter() const;
    static int32_t NewLayerNumber();
    static double RubOutStepFactor(double x);
    static double ArcLimit();
    static double IpdSizeFactor(double size);
    double CornerDistance() const;
    static bool NearlyEqual(double a, double b) { return std::abs(a - b) <= 0.0015; }
    int32_t GetSourceElementCount() const;
    bool ResetToolPasses();

    // ---- placement and drawing (CNCObjectPlacement.cpp) -------------------
    // Stores the position (job dots), sets the bottom-up flag and maps every
    // layer again: UpdateView's result.
    bool SetOrigin(double x, double y);
    // Copies a given view record (null keeps the object's own) and maps the
    // tool layers and the copper layer through it; true when the
    // pick-and-place window shows the bottom side.
    bool UpdateView(const ViewRecord* view);
    bool RefreshView();
    // Both drawing passes of every layer, the region markers and the rub-out
    // paths; clip is in canvas pixels (null: no clipping).  True.
    bool Draw(const TRect* clip, int32_t passArgument);
    // A canvas rectangle as the layers' clip rectangle (layer dots), widened
    // by the layer shift and the largest tool.
    TRect ClipToLayer(const TRect& clip) const;
    // The position rounded to whole dots, with the T1 layer's origin shift.
    double LayerX() const;
    double LayerY() const;
    int32_t GetWidthDots() const;
    int32_t GetHeightDots() const;
    // Length of a layer's paths in inches (0: T1, 1 to 7: tool index), cached
    // until recompute asks again.
    double GetPathLength(int i, bool recompute);
    bool SetRotation(double angle, double centreX, double centreY);

    // ---- rub-out regions (board rectangles, inches) ------------------------
    // False for the 257th region.
    bool AddRuboutRegion(const RubOutRegion& region);
    bool GetRuboutRegion(int i, RubOutRegion& out) const;
    // The region's bounding box in T1 raster pixels.
    bool GetRuboutRegionRect(int i, TRect& out) const;
    // Closes the gap; deleting the last region releases the rub-out results.
    bool DeleteRuboutRegion(int i);
    // Releases the rub-out results; true when there were regions.
    bool DeleteAllRuboutRegions();
    // One region's marker through the T1 layer's mapping; 0 without it.
    int DrawRuboutRegionMarker(const RubOutRegion& region);
    // The rub-out computation, counted as a running load; 1 when it ran.
    int ComputeRubOut(int32_t parameter, const RubOutSiblings& siblings = {});
    // Writes the rub-out paths of one tool slot (the T1 layer's, from the
    // last computation) as its G-code block, mirrored for the bottom side;
    // what the writer returns, 0 without a T1 layer or paths in that slot.
    int32_t WriteRuboutProgram(int32_t slot, bool mirror, int32_t passArgument);

    // Why the last load failed; empty after a success.
    std::string LoadFailure;

    // ---- data -----------------------------------------------------------
    // Fields the item layer, the drawing and the project records read and
    // write directly, in the order of their roles.
    int32_t HoldCounter = 0;  // 2: the next recalculation builds only the copper
    uint8_t GerberOption = 0;
    double SavedValue = 0;
    int32_t ImportTag = 0;
    double PositionX = 0;  // job dots
    double PositionY = 0;
    int32_t WidthDots = 0;
    int32_t HeightDots = 0;
    uint8_t SecondGerberOption = 0;
    std::string SourceName;  // UTF-8, at most 1,040 bytes
    ViewRecord View;
    int32_t PreviewWidth = 0;
    int32_t PreviewHeight = 0;
    std::optional<PreviewBitmap> Preview;
    int32_t LayerGroup = 0;  // 1: bottom group, converted mirrored
    double PathLengthInch[kTools] = {};
    LayerKind Kind = LayerKind::kNone;
    int32_t SourceKind = 0;  // kScaledBitmapSource, a stored raster scale, or the import marker
    int32_t UserCount = 0;
    uint8_t BottomUp = 0;
    double ScreenX = 0, ScreenY = 0, ScreenYMirrored = 0;
    int32_t RubOutRegionCount = 0;
    RubOutRegion RubOutRegions[kMaxRubOutRegions + 1] = {};
    int32_t LastRubOutParameter = 0;
    int32_t RotationParameter1 = 0;
    int32_t RotationParameter2 = 0;
    int32_t LoadGenerationSeen = 0;
    int32_t WorkerThreadLimit = 0;
    uint8_t FirstGerberOption = 0;
    uint8_t StencilFlag = 0;
    int32_t LayerNumber = 0;
    int32_t PassStamp = 0;
    int32_t RoundStamp = 0;
    // The design-rule warnings found on the copper, and the stamp of the
    // last information text that listed them (an object shared by several
    // items is listed once).
    int32_t WarningCount = 0;
    int32_t InfoStamp = 0;
    // The design clearance (inches) that a design tool's request gave the
    // import that made the item; 0 otherwise.
    double DesignClearance = 0;
    std::atomic<uint8_t> Computing{0};
    std::atomic<uint8_t> FinishedNotReported{0};
    std::atomic<int32_t>* ProgressRecord = nullptr;  // not owned
    std::string DisplayName;                         // at most 255 bytes

    // State flags.
    std::atomic<uint8_t> CopperStale{0};
    std::atomic<uint8_t> ToolStale[kTools] = {};
    std::atomic<uint8_t> CopperTraced{0};
    std::atomic<uint8_t> ToolTraced[kTools] = {};
    std::atomic<uint8_t> PairDone[kPairs] = {};
    std::atomic<uint8_t> JoinedDone{0};
    // The side (LayerGroup) the tool paths' contours were last turned for,
    // each side milling its own way round; -1 before the first.
    std::atomic<int32_t> ContourSide{-1};
    std::atomic<uint8_t> ProgressCells[kCells] = {};

    // Rub-out state.
    MvVCalcBIB::Paths RubOutSlotPaths[kRubOutSlots];
    IsolationSource IsolationSources[kRubOutSlots] = {};
    double MaxIsolationWidth = 0;
    int32_t LastSourceIndex = 0;
    double MaxRubOutDiameter = 0;
    uint8_t Pass0Done = 0;
    double RubOutBandWidth = 0;
    // The rub-out area the last computation filled (T1 path units); the T1
    // layer's own list is released when the computation ends.
    MvVCalcBIB::Paths LastRubOutArea;

    double StoredArcPrecision = 0;
    IpdSettings StoredIpdSettings{0, 0, 0, 0};
    double SavedStencilValue = 0;
    // The object's own milling depth (inches, positive down); 0: the tools'
    // depths apply.  The milling programs group objects by it.
    double ObjectDepthInch = 0;

private:
    static void JobThreadProc(JobRecord& record);
    void RunJob(int n);
    // The tool-path job of one layer: copper (t = -1) or tool index t.
    void TraceLayer(int t);
    // Whether contours are turned for the bottom side now; records the side.
    bool ContoursForBottom();
    // Builds the isolation layer of tool index t from the source file with
    // growth in dots; true when the layer exists afterwards.
    bool BuildToolLayer(int t, double growth, int vectorMode, int cell);
    struct ToolBuild {
        int tool;
        double growth;
        int vectorMode;
        int cell;
    };
    // The flags of a layer about to be built: stale, not traced, its pair and
    // (for T1) the joined result not done.
    void PrepareToolBuild(int t);
    void RunToolBuilds(const std::vector<ToolBuild>& builds);
    bool StencilBuild(int holdCounter, double growth, const JobLayerSettings& settings);
    // Both Gerber and vector layers, the size and the preview, before a load.
    void ReleaseSourceLayers();
    void MakePreview(const CNCVector& layer, int previewSize, double scaleX, double scaleY);
    void AttachSource(std::unique_ptr<LayerSource>& slot, std::unique_ptr<LayerSource> source);
    // The copper layer forgets the loaded program before it goes.
    void DetachLoadedProgram();
    bool ImportSource(std::unique_ptr<LayerSource>& slot, std::unique_ptr<LayerSource> source, LayerKind kind, double x,
                      double y);
    void SetAllCells(uint8_t value);
    // Frees the rub-out contour tables of tool layer t before it goes.
    void ReleaseToolTables(int t);
    void BuildRubOutArea(CNCVector& t1, const RubOutSiblings& siblings);
    void NarrowToInsulationBand(CNCVector& t1);
    // The settings the running rub-out computation took at its start.
    JobLayerSettings rubOutSettings_;
    // Written at a computation's start, read by its jobs on their threads.
    mutable std::mutex toolsLock_;
    JobToolWidths operationTools_ = CurrentJobToolWidths();
    std::shared_ptr<const UsableRubOutTools> rubOutTools_ = std::make_shared<const UsableRubOutTools>();
    void CellsFromFlags(bool postProcessing, const JobLayerSettings& settings);
    int32_t SizeDots(bool height) const;

    std::unique_ptr<CNCVector> copperVector_;
    std::unique_ptr<CNCGerber> copperGerber_;
    std::unique_ptr<CNCVector> toolVector_[kTools];
    std::unique_ptr<CNCGerber> toolGerber_[kTools];
    std::unique_ptr<Tarray> apertureUsage_;
    std::unique_ptr<LayerSource> drill_;
    std::unique_ptr<LayerSource> pickAndPlace_;
    std::unique_ptr<LayerSource> gcode_;
    std::unique_ptr<LayerSource> vectorText_;

    JobRecord jobs_[kJobs];
    mivra::platform::Thread jobThreads_[kJobs];
    // Wakes WaitForJobs and the start hand-shake; guards nothing else.
    std::mutex jobLock_;
    std::condition_variable jobChanged_;
};

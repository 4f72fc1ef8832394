#pragma once
// One item of the object table: a placement record around one job layer.  It
// holds where the layer lies on the board (dots), how it is turned
// (radians), whether it is selected and checked, its depth in the group tree
// and the job record through which its computations start on a thread of
// their own.
//
// What always holds: an item holds one use of its layer (or has none); the
// layer is deleted with its last user.  Every operation tolerates an item
// without a layer (it then gives 0, false or null; setters set only the
// item's own field).  Items belong to the GUI thread, except that an item's
// worker works on the layer while the job record says busy.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/JobToolWidths.h"
#include "app/geometry/ViewRecord.h"
#include "app/joblayer/CNCObject.h"
#include "platform/Thread.h"

class CNCProjectClass;
class Tarray;

class CNCObj {
public:
    static constexpr int kNameBytes = 1040;

    // What an item's computation request asks of its layer.
    enum class JobCode : int32_t { kNone = 0, kRecalculate = 1, kRubOut = 2 };

    // The computation request of an item.  busy, started, finished and result
    // are written by the worker and polled by the GUI thread.
    struct JobRecord {
        CNCObj* owner = nullptr;
        std::atomic<uint8_t> busy{0};
        JobCode code = JobCode::kNone;
        int32_t thread = -1;  // 1 once the worker thread started
        std::atomic<uint8_t> started{0};
        std::atomic<uint8_t> finished{0};
        std::atomic<uint8_t> result{0};
        int32_t request = 0;
        RubOutSiblings siblings;  // of a rub-out request: the group's layers
        JobToolWidths tools;      // of a recalculation: the job's tool widths when it was asked for
    };

    // Placement snapshot of the undo journal.
    struct UndoRecord {
        uint8_t valid = 0;
        double x = 0, y = 0, angle = 0, pivotX = 0, pivotY = 0;
        uint32_t id = 0;
        int32_t layerNumber = 0;
        uint8_t enabled = 0;
    };

    // ---- construction ---------------------------------------------------
    // Shares the source's layer (copying its placement) or makes a new layer.
    explicit CNCObj(const CNCObj* source = nullptr);
    ~CNCObj();
    CNCObj(const CNCObj&) = delete;
    CNCObj& operator=(const CNCObj&) = delete;

    // ---- the layer ------------------------------------------------------
    CNCObject* Layer() const { return layer_; }
    bool IsUnshared() const;
    bool GetUserCount(int& count) const;
    double GetWidthDots() const;
    double GetHeightDots() const;
    double GetViewWidthDots() const;
    double GetViewHeightDots() const;
    int32_t UpdateName();
    void CopyFrom(const CNCObj& source);
    void SetLayer(int32_t group);
    void SetKind(LayerKind kind);
    void SetSourceKind(int32_t kind);
    void SetImportTag(int32_t tag);
    void SetGeneration(int32_t generation);
    int32_t GetGeneration() const;
    void SetThreadLimit(int32_t limit);
    int32_t GetThreadLimit() const;
    bool IsStencilLayer() const;
    double GetArea(int layerIndex, bool recompute);
    const LayerSource* GetPickAndPlace() const { return layer_ ? layer_->PickAndPlace() : nullptr; }
    double GetToolDiameter(int slot) const;
    int GetToolPathCount(int slot) const;
    void RecomputeToolpaths();

    // ---- loading --------------------------------------------------------
    bool LoadGerber(const std::string& path, uint8_t firstGerberOption, uint8_t stencil, int32_t importTag,
                    uint8_t gerberOption, uint8_t secondGerberOption, bool keepName, LayerKind kind);
    bool LoadImage(const std::string& path, const CNCObject::ImageDescription* description);
    bool ImportDrill(std::unique_ptr<LayerSource> drill, bool keepName, double y, double x);
    bool ImportPickAndPlace(std::unique_ptr<LayerSource> list, bool keepName, double y, double x);
    bool ImportGCode(std::unique_ptr<TGCode> program, bool refreshName, double y, double x);
    bool ImportVectorText(std::unique_ptr<LayerSource> text, bool refreshName, double y, double x);
    // Restores the item's fields and its layer from an item record; see
    // ObjectRecords.h.
    bool LoadFromProject(CNCProjectClass& record, Tarray* pathMap, int& loadedCount);

    // ---- rub-out regions (board rectangles in inches) ---------------------
    bool AddRuboutRegion(const CNCObject::RubOutRegion& region);
    int GetRuboutRegionCount() const;
    bool GetRuboutRegion(int index, CNCObject::RubOutRegion& out) const;
    bool DeleteRuboutRegion(int index);
    void DeleteAllRuboutRegions();

    // ---- placement --------------------------------------------------------
    int UpdateView(const ViewRecord* view);
    void SetPosition(bool centre, double y, double x);
    double GetOriginX() const;
    double GetOriginY() const;
    void RotateAbout(double cy, double cx, double angle);
    void RotateCoords(double& outX, double& outY, double y, double x) const;
    void CommitPlacement();
    void ApplyToolWidth();
    // The item's board extent in dots, rotation included; false without layer.
    bool ComputeExtent(double& minX, double& minY, double& maxX, double& maxY, bool clampToOrigin) const;
    // The board extent in dots of what the item draws of its Gerber layer
    // (the copper or outline itself, turned with the item), without the
    // frame an import shares or its margins; false without a drawn layer
    // of some extent.
    bool ComputeDrawnExtent(double& minX, double& minY, double& maxX, double& maxY) const;
    // The width and height in inches of that drawing, unturned.
    bool GetDrawnSize(double& widthIn, double& heightIn) const;
    // Where the centre of the item's frame is drawn, board dots, for an
    // unturned item; false without a frame or a drawn layer.
    bool GetFrameCentre(double& cx, double& cy) const;
    // That extent in view pixels: left, top, right, bottom.
    bool GetBoundsRect(int32_t rect[4], int32_t xMargin, bool clampToOrigin, int32_t yMargin) const;
    void GetUndoRecord(UndoRecord& out) const;
    bool RestoreUndoRecord(const UndoRecord& record, bool repaint);
    bool CanDraw() const;

    // ---- computations on a thread of their own ----------------------------
    // 0 without a layer; 1 at once when the item's job is busy or its layer
    // computes; else the started flag of the new worker.
    int Calculate();
    int ProcessRubout(int32_t request);
    // Waits until the item's worker thread, if any, has ended.
    void JoinWorker();

    // ---- data (field order of the item record) ----------------------------
    uint32_t id = 0;
    double x = 0, y = 0;
    std::string name;  // UTF-8, at most kNameBytes - 1 bytes
    // The file the user chose (UTF-8), which `name` may be the program's
    // copy of (a project's layers load from extracted copies).
    std::string userFileName;
    // The file the user chose, or `name` when none was recorded.
    const std::string& ChosenFileName() const { return userFileName.empty() ? name : userFileName; }
    ViewRecord view;
    uint8_t enabled = 1;
    int32_t layerGroup = 0;
    double area = 0;
    LayerKind kind = LayerKind::kUnset;
    int32_t sourceKind = 0;
    uint8_t selected = 0;
    int32_t depth = 0;
    double angle = 0;
    double pivotX = 0, pivotY = 0;
    double originX = 0, originY = 0;
    double widthDots = 0, heightDots = 0;
    double textMinX = 0, textMaxX = 0, textMinY = 0, textMaxY = 0;  // inches
    JobRecord job;
    double textOffsetX = 0, textOffsetY = 0;
    double committedAngle = 0;
    double centreX = 0, centreY = 0;
    double committedCentreX = 0, committedCentreY = 0;
    uint8_t fresh = 1;
    int32_t placeListNumber = 0;

private:
    friend int StartItemWorker(CNCObj& item);
    void RefreshCaches();
    // A box relative to the item's origin (dots), turned with the item and
    // put on the board: its extent.
    void PlaceLocalBox(double x0, double y0, double x1, double y1, double& minX, double& minY, double& maxX,
                       double& maxY) const;
    void SetName(const std::string& text);
    int StartRequest(JobCode code, int32_t request, const RubOutSiblings& siblings = {});

    CNCObject* layer_ = nullptr;
    mivra::platform::Thread worker_;
};

// The rotation of (x, y) by angle about (cx, cy), Y first as the callers pass
// points: x' = cx + cos·(x − cx) + sin·(y − cy), y' = cy + cos·(y − cy) − sin·(x − cx).
void RotatePoint(double& outX, double& outY, double cy, double cx, double y, double x, double angle);

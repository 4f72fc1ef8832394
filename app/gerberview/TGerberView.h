#pragma once
// One layer file shown in a preview outside the board: a Gerber layer, an
// Excellon drill file or a pick-and-place list, loaded into a private vector
// layer and drawn on any canvas, fitted into a rectangle (Paint) or with the
// caller's drawing set-up (PaintWithSetup, PaintAt).
//
// Units: layer coordinates are dots of DotsPerInch (100 unless the caller
// changes it before loading), Y downward; Gerber coordinates are the file's
// with Y negated, drill and pick-and-place positions inches x DotsPerInch.
// Views painted with the same common extents (or origin) share one scale and
// origin, so that the layers of a board line up.
//
// What always holds: every paint leaves the process-wide view record
// (CurrentViewRecord) exactly as it found it; a failed fit clears the loaded
// flag but keeps the layer.  GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/geometry/ViewRecord.h"
#include "app/gerberview/PreviewColour.h"
#include "app/writers/RegionDelete.h"

class CanvasDevice;
class CNCGerber;
class CNCVector;
class QWidget;
class TDrill;
class TPickAndPlaceClass;
struct TRect;

// Minimum and maximum X and Y (dots, Y downward).
struct LayerBounds {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;

    bool HasArea() const { return maxX > minX && maxY > minY; }
};

class TGerberView {
public:
    static constexpr double kDefaultDotsPerInch = 100.0;

    TGerberView();
    ~TGerberView();
    TGerberView(const TGerberView&) = delete;
    TGerberView& operator=(const TGerberView&) = delete;

    // ---- loading --------------------------------------------------------
    // Each load clears the view first; the loaded flag is the result.
    // mirrorBits: LayerMirror bits (1 mirror X, 2 mirror Y).
    bool LoadGerber(const std::string& path, int mirrorBits, bool negative);
    // A given drill (taken over, deleted when not kept; may be null) must
    // hold holes and tools and is read again with the mirror bits; without
    // one the file is read strictly, then leniently.
    bool LoadDrill(const std::string& path, TDrill* drill, int mirrorBits);
    // A given list (taken over, may be null) must hold components; without
    // one the file is read through the pick-and-place reader.
    bool LoadPickAndPlace(const std::string& path, TPickAndPlaceClass* list, int mirrorBits);
    // No renderer, no layer, empty path, drawing set-up cleared.
    void Clear();
    void Reset() { Clear(); }

    // ---- drawing ----------------------------------------------------------
    // Fits the layer (or the common extents, widened by 5 %) into width x
    // height pixels; false without a layer or when a span is not positive
    // (the view is then marked unloaded).
    bool Paint(CanvasDevice* canvas, int width, uint32_t drawMode, const LayerBounds* common, PreviewColour colour,
               int height);
    // Draws with the caller's scale and scroll; the origin (or the layer's own
    // extents) gives the layer coordinate drawn at the record's origin.
    // clip: the rectangle to draw in layer dots, or null.  Only these draws
    // give a layer of the import's further roles its kind's own colour.
    bool PaintWithSetup(CanvasDevice* canvas, const ViewRecord& setup, uint32_t drawMode, const LayerBounds* origin,
                        PreviewColour colour, const TRect* clip);
    // Draws at dotsPerPixel with the layer shifted by (offsetX, offsetY)
    // dots.
    bool PaintAt(CanvasDevice* canvas, const ViewRecord& setup, double dotsPerPixel, double offsetY, double offsetX,
                 uint32_t drawMode, const LayerBounds* origin, PreviewColour colour, const TRect* clip);

    // "copper: %.1f cm2", or "tools: %i, holes: %i"; false (empty text) when
    // not loaded or nothing is known.
    bool GetInfoText(std::string& text) const;

    // ---- state ----------------------------------------------------------
    bool Loaded() const { return loaded_; }
    bool IsDrillLayer() const { return drillLayer_; }
    bool IsPickAndPlace() const { return pickAndPlace_; }
    // A drill layer whose tool list is missing or has a tool without a diameter.
    bool MissingToolTable() const { return missingToolTable_; }
    const std::string& Path() const { return path_; }
    const LayerBounds& Extents() const { return extents_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The colour last passed to a paint.
    PreviewColour Colour() const { return colour_; }
    // The drawing set-up of the last paint (scale, offsets).
    const ViewRecord& Setup() const { return setup_; }

    CNCVector* Vector() const { return vector_.get(); }
    CNCGerber* Renderer() const { return renderer_.get(); }
    TDrill* Drill() const { return drill_.get(); }
    TPickAndPlaceClass* PickAndPlace() const { return pnp_.get(); }
    // Hands the drill data or the list to the caller (for a reload in
    // another view); the view keeps its layer until the next load.
    std::unique_ptr<TDrill> TakeDrill();
    std::unique_ptr<TPickAndPlaceClass> TakePickAndPlace();

    // The region-delete steps of this layer (the preview window's undo).
    RegionDeleteHistory& History() { return history_; }
    const RegionDeleteHistory& History() const { return history_; }

    // Dots per inch of the next load.
    double DotsPerInch = kDefaultDotsPerInch;

private:
    bool FinishPointLayer(const std::string& path, const LayerBounds& extents, const LayerBounds& holes);
    // Installs the set-up with the layer's origin, draws, restores; with
    // kindColour a layer of a further role takes its kind's colour.
    bool DrawWithSetup(const LayerBounds& origin, PreviewColour colour, bool kindColour, const TRect* clip);

    std::unique_ptr<CNCGerber> renderer_;
    std::unique_ptr<CNCVector> vector_;
    std::unique_ptr<TDrill> drill_;
    std::unique_ptr<TPickAndPlaceClass> pnp_;
    RegionDeleteHistory history_;
    std::string path_;
    ViewRecord setup_;
    int width_ = 0;
    int height_ = 0;
    LayerBounds extents_;
    LayerBounds holeExtents_;
    PreviewColour colour_;
    bool loaded_ = false;
    bool drillLayer_ = false;
    bool pickAndPlace_ = false;
    bool missingToolTable_ = false;
};

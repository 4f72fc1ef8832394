/*
 * Holds one preview layer, read from a Gerber file, a drill file or a pick-and-place list, and
 * draws it on a canvas. Each load first clears the view, then builds a CNCVector: a Gerber brings
 * its rendered bitmap and shapes, while the other two get a vector without a bitmap and keep their
 * list in the view. The paint methods differ in how they fill setup_, the view's own record, and
 * then meet in DrawWithSetup, which copies it into the process-wide CurrentViewRecord. They
 * restore that record afterwards, so two layers cannot draw at the same time.
 */
#include "app/gerberview/TGerberView.h"

#include <algorithm>
#include <cstdio>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/core/ColorMap.h"
#include "app/core/EConvertError.h"
#include "app/core/LayerKind.h"
#include "app/core/TRect.h"
#include "app/core/qt/WaitCursor.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerberview/PickAndPlaceReading.h"
#include "app/gerberview/PreviewColour.h"
#include "app/objects/ObjectGlobals.h"
#include "app/writers/DrillData.h"
#include "app/writers/PickAndPlaceList.h"

namespace {

constexpr char kNoToolTable[] = "no drill tool table!";
constexpr int kWarningTextHeight = 14;
constexpr double kFitGrowth = 1.05;
// Applied to the span already grown: 1000 dots become 1050, and 0.025 of that is 26.25, about half
// of the added 50.
constexpr double kFitMargin = 0.025;

// Puts the process-wide view record back however the drawing ends.
class SavedViewRecord {
public:
    SavedViewRecord() : saved_(CurrentViewRecord) {}
    ~SavedViewRecord() { CurrentViewRecord = saved_; }
    SavedViewRecord(const SavedViewRecord&) = delete;
    SavedViewRecord& operator=(const SavedViewRecord&) = delete;

private:
    ViewRecord saved_;
};

// The layer palette of a colour: bottom copper and stencil bottom in the
// bottom colours, the mechanical layer highlighted, the rest as the top.
int32_t PaletteOf(PreviewColour colour) {
    switch (colour.role) {
        case PreviewRole::kBottom:
        case PreviewRole::kStencilBottom:
            return 1;
        case PreviewRole::kMechanical:
            return 2;
        case PreviewRole::kTop:
        case PreviewRole::kStencilTop:
        case PreviewRole::kImported:
            return 0;
    }
    return 0;
}

// A record of the board view with this view's resolution and no per-layer values.
ViewRecord FreshSetup(double dotsPerInch) {
    // Fields not reset below keep what the board view had at load time. A null ViewCanvas makes
    // DrawWithSetup stay on the current BoardCanvas.
    ViewRecord setup = CurrentViewRecord;
    setup.ViewResolution = dotsPerInch;
    setup.ViewItemX = setup.ViewItemY = 0;
    setup.ViewScrollX = setup.ViewScrollY = 0;
    setup.ViewScreenOriginX = setup.ViewScreenOriginY = 0;
    setup.ViewCanvas = nullptr;
    return setup;
}

// pixelsPerDot must not be zero, as its reciprocal is stored too: 0.25 pixels per dot gives 4 dots
// per pixel.
void SetScale(ViewRecord& setup, double pixelsPerDot) {
    setup.ViewScaleX = setup.ViewScaleY = setup.ViewPenScale = pixelsPerDot;
    setup.ViewInverseScale = 1 / pixelsPerDot;
}

// One tool under 0.001 is enough for true; an entry that cannot be read ends the search with
// false.
bool ToolListLacksDiameters(const TDrill& drill) {
    const Tarray* tools = drill.Tools();
    unsigned char bytes[kDrillToolEntrySize];
    for (int i = 0; i < tools->Count(); ++i) {
        if (!tools->GetAt(i, bytes)) break;
        if (LoadDrillToolEntry(bytes).HoleDiameter < 0.001) return true;
    }
    return false;
}

bool HasList(const Tarray* list) {
    return list && list->Count() > 0;
}

}  // namespace

TGerberView::TGerberView() = default;

TGerberView::~TGerberView() {
    Clear();
}

void TGerberView::Clear() {
    history_.ClearEditHistory();
    // The vector holds a plain pointer to the list owned by pnp_, so it is detached before either
    // is destroyed.
    if (vector_) vector_->PickAndPlaceList = nullptr;
    vector_.reset();
    renderer_.reset();
    drill_.reset();
    pnp_.reset();
    path_.clear();
    setup_ = ViewRecord{};
    width_ = height_ = 0;
    extents_ = holeExtents_ = LayerBounds{};
    loaded_ = drillLayer_ = pickAndPlace_ = missingToolTable_ = false;
}

// Hands the drill data to the caller. The layer stays loaded, but DrawWithSetup then draws no hits
// and GetInfoText has no counts to report.
std::unique_ptr<TDrill> TGerberView::TakeDrill() {
    return std::move(drill_);
}

std::unique_ptr<TPickAndPlaceClass> TGerberView::TakePickAndPlace() {
    // The caller may free the list, so the vector must not keep pointing at it.
    if (vector_) vector_->PickAndPlaceList = nullptr;
    return std::move(pnp_);
}

// ---- loading ------------------------------------------------------------------

bool TGerberView::LoadGerber(const std::string& path, int mirrorBits, bool negative) {
    BeginWaitCursor();
    // Cleared before reading, so a failed load leaves an empty view and not the earlier layer.
    Clear();
    try {
        renderer_ = std::make_unique<CNCGerber>(path, false, false);
    } catch (const EConvertError&) {
        renderer_.reset();
    }
    setup_ = FreshSetup(DotsPerInch);
    Raster1 bitmap;
    if (renderer_ && renderer_->LoadAndRender(DotsPerInch, 0, bitmap, false, false, mirrorBits, negative) &&
        renderer_->Layer()) {
        const Gerber& layer = *renderer_->Layer();
        // The size is read here because the bitmap is moved into the vector below.
        width_ = bitmap.Width();
        height_ = bitmap.Height();
        extents_ = {renderer_->minX, renderer_->maxX, renderer_->minY, renderer_->maxY};
        const uint8_t positive = renderer_->GetRenderOption() ? 1 : 0;
        const GerberLayerInfo info{layer.minX, layer.maxX, layer.minY, layer.maxY, layer.dotsPerInch, positive};
        vector_ = std::make_unique<CNCVector>(0, std::make_unique<Raster1>(std::move(bitmap)), &info, nullptr,
                                              path.c_str(), layer.shapes, 0.0, 0.0, renderer_->offsetX,
                                              renderer_->offsetY);
        vector_->Resolution = DotsPerInch;
        vector_->ToolFlag = positive;
        SetupLayerDrawContext(*vector_, LayerKind::kUnset, setup_);
        path_ = path;
        loaded_ = true;
    } else {
        renderer_.reset();
    }
    EndWaitCursor();
    return loaded_;
}

bool TGerberView::LoadDrill(const std::string& path, TDrill* given, int mirrorBits) {
    // Ownership passes at once, so a given drill is freed on failure too. This view's own drill
    // must come out through TakeDrill first, since Clear frees drill_.
    std::unique_ptr<TDrill> drill(given);
    Clear();
    // Stays true unless a non-empty tool list passes ToolListLacksDiameters; Paint turns it into
    // the warning text.
    missingToolTable_ = true;
    bool read = false;
    if (drill) {
        read = drill->HasHolesAndTools() && drill->ReadWithFlags(mirrorBits);
    } else {
        try {
            drill = std::make_unique<TDrill>(path.c_str(), mirrorBits);
        } catch (const EConvertError&) {
            drill.reset();
        }
        if (drill) {
            // The first read has to give both holes and tools. Otherwise ReadLenient is tried, and
            // after it holes alone are enough.
            read = drill->Read() && drill->HasHolesAndTools();
            if (!read) read = drill->ReadLenient();
        }
    }
    if (!read || !drill->HasHoles()) return false;
    if (HasList(drill->Tools())) missingToolTable_ = ToolListLacksDiameters(*drill);
    const double r = DotsPerInch;
    // Y is negated, so the limits swap to keep minY the lower one: at 1000 dots per inch, drill Y
    // from 1 to 3 becomes -3000 to -1000.
    const LayerBounds extents{drill->MinX * r, drill->MaxX * r, -drill->MaxY * r, -drill->MinY * r};
    const LayerBounds holes{drill->CentreMinX * r, drill->CentreMaxX * r, -drill->CentreMaxY * r,
                            -drill->CentreMinY * r};
    drill_ = std::move(drill);
    if (!FinishPointLayer(path, extents, holes)) return false;
    drillLayer_ = true;
    return true;
}

bool TGerberView::LoadPickAndPlace(const std::string& path, TPickAndPlaceClass* given, int mirrorBits) {
    std::unique_ptr<TPickAndPlaceClass> list(given);
    Clear();
    bool read = false;
    if (list) {
        read = HasComponents(*list);
    } else {
        list = ReadPickAndPlaceList(path, mirrorBits);
        read = list && HasComponents(*list);
        if (!read && !IsXlsxFileName(path)) {
            list = ReadPickAndPlaceList(path, mirrorBits);
            read = list && HasComponents(*list);
        }
    }
    double minX, maxX, minY, maxY;
    // read is tested first because list can be null, and the four limits are not used when the
    // extents fail.
    if (!read || !PickAndPlaceExtents(*list, &minX, &maxX, &minY, &maxY)) return false;
    const double r = DotsPerInch;
    // Scaled but not negated in Y, unlike the drill bounds.
    const LayerBounds extents{minX * r, maxX * r, minY * r, maxY * r};
    pnp_ = std::move(list);
    if (!FinishPointLayer(path, extents, extents)) return false;
    // Has to follow FinishPointLayer, which creates the vector. pnp_ remains the owner.
    vector_->PickAndPlaceList = pnp_.get();
    pickAndPlace_ = true;
    return true;
}

// Gives drill and pick-and-place layers a vector without bitmap or shapes, passing the negated
// minimum as its offset. width_ and height_ keep the 0 that Clear left.
bool TGerberView::FinishPointLayer(const std::string& path, const LayerBounds& extents, const LayerBounds& holes) {
    extents_ = extents;
    holeExtents_ = holes;
    setup_ = FreshSetup(DotsPerInch);
    vector_ = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, path.c_str(), nullptr, 0.0, 0.0,
                                          -extents.minX, -extents.minY);
    vector_->Resolution = DotsPerInch;
    SetupLayerDrawContext(*vector_, LayerKind::kUnset, setup_);
    path_ = path;
    loaded_ = true;
    return true;
}

// ---- drawing ------------------------------------------------------------------

bool TGerberView::DrawWithSetup(const LayerBounds& origin, PreviewColour colour, bool kindColour, const TRect* clip) {
    CNCVector& layer = *vector_;
    // Moves the origin's minimum to 0: with minX = 200, a dot at 500 falls at 300. Layers drawn
    // with the same origin therefore line up.
    layer.BaseOriginX = -origin.minX;
    layer.BaseOriginY = -origin.minY;
    colour_ = colour;
    setup_.PaletteIndex = PaletteOf(colour);
    CurrentViewRecord = setup_;
    const bool ownColour =
        kindColour && colour.role == PreviewRole::kImported && IsImportedLayerKind(colour.importedKind);
    SetupLayerDrawContext(layer, ownColour ? colour.importedKind : LayerKind::kUnset, setup_);
    CanvasDevice* const savedCanvas = BoardCanvas;
    if (setup_.ViewCanvas) BoardCanvas = setup_.ViewCanvas;
    if (layer.ArrayVectorInfo || layer.PickAndPlaceList) layer.Draw(setup_.ViewFlags, clip, 0, 0);
    // Drawn last, so the hits lie over whatever Draw put down.
    if (drill_) layer.DrawDrillHits(drill_.get(), 0, false, false);
    BoardCanvas = savedCanvas;
    return true;
}

// Fits the layer, or the common bounds when given, into width by height. The scale and margins
// stay in setup_ after the call, unlike in PaintAt.
bool TGerberView::Paint(CanvasDevice* canvas, int width, uint32_t drawMode, const LayerBounds* common,
                        PreviewColour colour, int height) {
    if (!vector_) return false;
    const SavedViewRecord saved;
    setup_.ViewCanvas = canvas;
    setup_.ViewFlags = drawMode;
    const LayerBounds& e = common ? *common : extents_;
    const double spanX = (e.maxX - e.minX) * kFitGrowth;
    const double spanY = (e.maxY - e.minY) * kFitGrowth;
    // The negated tests make NaN fail as well. Bounds without width or height, such as those of a
    // single point, also mark the layer as not loaded, so GetInfoText fails from then on.
    if (!(spanX > 0) || !(spanY > 0)) {
        loaded_ = false;
        return false;
    }
    // The smaller ratio lets both axes fit: 10000 by 5000 dots grow to 10500 by 5250, and on 800
    // by 600 pixels the ratios are 0.076 and 0.114, so 0.076 is used.
    SetScale(setup_, std::min(width / spanX, height / spanY));
    setup_.ViewItemX = kFitMargin * spanX;
    setup_.ViewItemY = kFitMargin * spanY;
    setup_.ViewScrollX = setup_.ViewScrollY = 0;
    setup_.ViewScreenOriginX = setup_.ViewScreenOriginY = 0;
    DrawWithSetup(e, colour, false, nullptr);
    if (drillLayer_ && missingToolTable_ && canvas) {
        const int32_t w = canvas->TextWidth(kNoToolTable, kWarningTextHeight);
        const int32_t h = canvas->TextHeight(kWarningTextHeight);
        // Centres the text: 120 pixels of text on a 300 pixel canvas start at x = 90. The same box
        // is filled first, so the layer does not show through the words.
        const int32_t x = (width - w) / 2, y = (height - h) / 2;
        canvas->SetBrushColor(MapColor(kColorDesktop));
        canvas->FillRect(TRect{x, y, x + w, y + h});
        canvas->Text(x, y, kNoToolTable, kWarningTextHeight, 0, MapColor(kColorDrill));
    }
    return true;
}

bool TGerberView::PaintWithSetup(CanvasDevice* canvas, const ViewRecord& setup, uint32_t drawMode,
                                 const LayerBounds* origin, PreviewColour colour, const TRect* clip) {
    if (!vector_) return false;
    const SavedViewRecord saved;
    // Scale and scroll come from the caller's record as they stand and remain in setup_, while
    // DrawWithSetup overwrites the palette index. This is the one paint method that lets an
    // imported layer use the colours of its own kind.
    setup_ = setup;
    setup_.ViewCanvas = canvas;
    setup_.ViewFlags = drawMode;
    setup_.ViewItemX = setup_.ViewItemY = 0;
    return DrawWithSetup(origin ? *origin : extents_, colour, true, clip);
}

// offsetY comes before offsetX in the argument list. Both go into the record unscaled, and a
// dotsPerPixel of zero, below zero or NaN is refused.
bool TGerberView::PaintAt(CanvasDevice* canvas, const ViewRecord& setup, double dotsPerPixel, double offsetY,
                          double offsetX, uint32_t drawMode, const LayerBounds* origin, PreviewColour colour,
                          const TRect* clip) {
    if (!vector_ || !(dotsPerPixel > 0)) return false;
    const SavedViewRecord saved;
    // Kept aside so that this drawing leaves no scale, offset or canvas behind in setup_.
    const ViewRecord ownSetup = setup_;
    setup_ = setup;
    setup_.ViewCanvas = canvas;
    setup_.ViewFlags = drawMode;
    SetScale(setup_, 1 / dotsPerPixel);
    setup_.ViewItemX = offsetX;
    setup_.ViewItemY = offsetY;
    DrawWithSetup(origin ? *origin : extents_, colour, false, clip);
    setup_ = ownSetup;
    return true;
}

// A rendered Gerber reports its copper area; a drill layer gives, for example, "tools: 3, holes:
// 120", or the holes alone when it has no tool list.
bool TGerberView::GetInfoText(std::string& text) const {
    text.clear();
    if (!loaded_) return false;
    char line[96];
    if (renderer_) {
        std::snprintf(line, sizeof line, "copper: %.1f cm2", renderer_->totalAreaCm2);
        text = line;
        return true;
    }
    // Pick-and-place layers end here as well, with an empty text and false.
    if (!drill_) return false;
    if (HasList(drill_->Tools())) {
        std::snprintf(line, sizeof line, "tools: %i", drill_->Tools()->Count());
        text = line;
    }
    if (drill_->Holes()) {
        if (!text.empty()) text += ", ";
        std::snprintf(line, sizeof line, "holes: %i", drill_->Holes()->Count());
        text += line;
    }
    return true;
}
